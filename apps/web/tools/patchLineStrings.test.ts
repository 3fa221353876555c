// @vitest-environment node
// The page's build gives the view library's patch parser our string copy in place of its text-decoder one.
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import * as ours from "../src/lib/patchLineStrings.ts";
import { isLibraryStringCopy } from "./patchLineStrings.ts";

const dist = dirname(fileURLToPath(import.meta.resolve("@pierre/diffs")));
const libraryCopy = join(dist, "utils", "detachString.js");

describe("the library's string copy", () => {
  it.each([
    ["the parser's import", "./detachString.js", join(dist, "utils", "parsePatchFiles.js"), true],
    ["the index's re-export", "./utils/detachString.js", join(dist, "index.js"), true],
    ["an importer with a query", "./detachString.js", `${join(dist, "utils", "parsePatchFiles.js")}?v=1`, true],
    ["a module of the same name elsewhere", "./detachString.js", fileURLToPath(import.meta.url), false],
    ["a bare import", "detachString.js", join(dist, "utils", "parsePatchFiles.js"), false],
    ["no importer (an entry)", "./detachString.js", undefined, false],
  ] as const)("%s: taken over %s", (_name, source, importer, taken) => {
    expect(isLibraryStringCopy(source, importer)).toBe(taken);
  });

  it("is still what the parser copies its lines with, and ours offers what it does", async () => {
    // a library update that drops or renames it would leave the decoder's strings in place without a word
    expect(readFileSync(join(dist, "utils", "parsePatchFiles.js"), "utf8")).toMatch(/getParsedLineContent[\s\S]*detachString\(/);
    const library = (await import(/* @vite-ignore */ libraryCopy)) as Record<string, unknown>;
    expect(Object.keys(ours).sort()).toEqual(Object.keys(library).sort());
  });
});

describe("our copy", () => {
  it.each([
    ["plain code", '  const value = items.map((item) => item * 2); // double\n'],
    ["quotes, backslashes and a tab", 'say("hi") \\ "\t" \\n'],
    ["control characters", "\u0000\u0001\u001f\u007f\r\n"],
    ["characters past one byte", "é 中文 🙂 𝄞"],
    ["lone surrogates", "\ud800 a \udfff"],
    ["nothing", ""],
  ])("%s is the same string", (_name, value) => {
    expect(ours.detachString(value)).toBe(value);
  });
});
