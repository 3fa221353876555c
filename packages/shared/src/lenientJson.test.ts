import { Schema } from "effect";
import { describe, expect, it } from "vitest";
import { KavriProjectFileFromJson, stripLenientJson } from "./lenientJson.ts";

describe("lenient JSON", () => {
  it("reads a project file with comments and trailing commas like the strict one", () => {
    const lenient = `{
      "iconPath": "icon.png", /* the team icon */
      // scripts the team shares
      "scripts": [
        { "name": "dev", "command": "npm run dev -- --x=a,]" },
      ],
    }`;
    const strict = `{"iconPath":"icon.png","scripts":[{"name":"dev","command":"npm run dev -- --x=a,]"}]}`;
    const decode = Schema.decodeUnknownSync(KavriProjectFileFromJson);
    expect(decode(lenient)).toEqual(decode(strict));
    expect(Schema.encodeSync(KavriProjectFileFromJson)(decode(lenient))).toBe(strict);
  });

  it.each([
    ['{"a": "// not a comment", "b": "/* nor this */"}', '{"a": "// not a comment", "b": "/* nor this */"}'],
    ['["x\\" ,]", 1 , ]', '["x\\" ,]", 1  ]'],
  ])("leaves strings alone: %s", (text, expected) => {
    expect(stripLenientJson(text)).toBe(expected);
  });

  it("fails on text that is not JSON even after cleaning", () => {
    expect(() => Schema.decodeUnknownSync(KavriProjectFileFromJson)("{ scripts: [] }")).toThrow();
  });
});
