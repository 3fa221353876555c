// @vitest-environment node
// The page's build gives out scripts in ASCII alone, and fails on a character it could not escape.
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { build, type Rollup } from "vite";
import { describe, expect, it } from "vitest";
import { asciiScripts, firstNonAscii } from "./asciiScripts.ts";

const buildOf = async (source: string): Promise<string> => {
  const root = mkdtempSync(join(tmpdir(), "kavri-ascii-"));
  writeFileSync(join(root, "entry.js"), source);
  const output = (await build({
    configFile: false,
    root,
    logLevel: "silent",
    esbuild: { charset: "ascii" },
    plugins: [asciiScripts()],
    build: { write: false, minify: true, lib: { entry: join(root, "entry.js"), formats: ["es"], fileName: "entry" } },
  })) as Rollup.RollupOutput[];
  return output[0]!.output.map((file) => (file.type === "chunk" ? file.code : "")).join("");
};

describe("ASCII scripts", () => {
  it("escapes what strings, templates, names and comments hold", async () => {
    const code = await buildOf('export const label = (n) => `Downloading… ${n} · ${"→"}`;\nexport const café = "⌘";\n');
    expect(firstNonAscii(code)).toBeNull();
    // the same text comes out of the escapes
    expect(code).toContain("\\u2026");
  });

  it("fails the build on a character in a regular expression literal, naming the chunk and the character", async () => {
    await expect(buildOf('export const trim = (value) => value.replace(/…$/, "");\n')).rejects.toThrow(/entry\.m?js holds "…" \(U\+2026\)/);
  });

  it.each([
    ["plain ASCII", "const a = 1;", null],
    ["a character past ASCII", "x = '\u00e9';", "\u00e9"],
    ["one past the Basic Multilingual Plane", "/* \ud83d\ude42 */", "\ud83d"],
  ])("finds %s", (_name, code, character) => {
    expect(firstNonAscii(code)?.character ?? null).toBe(character);
  });
});
