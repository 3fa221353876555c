import { Either, Schema } from "effect";
import { describe, expect, it } from "vitest";
import { KAVRI_PROJECT_FILE_NAME, KavriProjectFile } from "./kavriProjectFile.ts";

const decode = Schema.decodeUnknownEither(KavriProjectFile);

describe("project file", () => {
  it("lives at the workspace root under a fixed name", () => {
    expect(KAVRI_PROJECT_FILE_NAME).toBe("kavricode.json");
  });

  it.each([
    [{}, true],
    [{ iconPath: " assets/logo.svg " }, true],
    [{ iconPath: "" }, false],
    [{ iconPath: "   " }, false],
    // The length limit applies to the text as written, blanks included.
    [{ iconPath: ` ${"a".repeat(511)}` }, true],
    [{ iconPath: `  ${"a".repeat(511)}` }, false],
    [{ scripts: [{ name: "Dev", command: "  " }] }, false],
    [{ scripts: [{ name: "Dev", command: "x", previewUrl: " " }] }, false],
    [{ scripts: "none" }, false],
  ])("%j decodes: %s", (file, ok) => {
    expect(Either.isRight(decode(file))).toBe(ok);
  });

  it("trims the icon path it reads", () => {
    const file = Schema.decodeUnknownSync(KavriProjectFile)({ iconPath: " assets/logo.svg " });
    expect(file.iconPath).toBe("assets/logo.svg");
  });
});
