// @vitest-environment node
// The page's build reads no stack while the main chunk runs its top level: two libraries' reads are taken out.
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import * as Atom from "@effect-atom/atom/Atom";
import { internalCall } from "effect/Utils";
import { STACK_READS, libraryStackReads, stackReadOf, withoutStackReads } from "./libraryStackReads.ts";

const esm = (specifier: string) => fileURLToPath(import.meta.resolve(specifier)).replace(/[\\/]cjs[\\/]/, "/esm/");
const effectUtils = esm("effect/Utils");
const atomModule = esm("@effect-atom/atom/Atom");
const transform = libraryStackReads().transform as (code: string, id: string) => { code: string } | null;

describe("the libraries' stack reads", () => {
  it.each([
    ["the effect library's frame probe", effectUtils],
    ["the atom library's label", atomModule],
  ])("%s is taken out of the installed library, and nothing else changes", (name, file) => {
    const code = readFileSync(file, "utf8");
    const entry = STACK_READS[name]!;
    expect(stackReadOf(file)).toBe(entry);
    const changed = withoutStackReads(entry, code);
    expect(changed).not.toMatch(/new Error\(\)\.stack/);
    expect(changed.split("\n")).toHaveLength(code.split("\n").length);
    // every other line is the library's own
    const differing = code.split("\n").filter((line, index) => line !== changed.split("\n")[index]);
    expect(differing).toHaveLength(entry.count);
  });

  it("answers the effect library's probe as the script engine does", () => {
    // the module as installed ran its own probe here: it picked the plain wrapper, not the one whose try/finally keeps
    // an optimising compiler from inlining it away
    expect(String(internalCall)).not.toContain("finally");
    expect(withoutStackReads(STACK_READS["the effect library's frame probe"]!, readFileSync(effectUtils, "utf8"))).toContain("const isNotOptimizedAway = true;");
  });

  it("leaves an atom's label its name", () => {
    // what the label keeps in the page's build; the library's own adds the place it was made
    const labelled = Atom.make(1).pipe(Atom.withLabel("counter"));
    expect(labelled.label?.[0]).toBe("counter");
    expect(withoutStackReads(STACK_READS["the atom library's label"]!, readFileSync(atomModule, "utf8"))).toContain('label: [name, ""]');
  });

  it.each([
    ["the effect library's module", effectUtils, true],
    ["the module with a query", `${effectUtils}?v=1`, true],
    ["the atom library's module", atomModule, true],
    ["effect's common-JS build", effectUtils.replace(/[\\/]esm[\\/]/, "/cjs/"), false],
    ["another module of the library", effectUtils.replace(/Utils\.js$/, "Effect.js"), false],
    ["a module of ours with the same name", fileURLToPath(new URL("../src/Utils.js", import.meta.url)), false],
  ])("%s is transformed: %s", (_name, id, transformed) => {
    const code = transformed ? readFileSync(id.split("?")[0]!, "utf8") : "export {};";
    expect(transform(code, id) !== null).toBe(transformed);
  });

  it("stops the build when a read is no longer what it was", () => {
    expect(() => transform("export const internalCall = (body) => body();", effectUtils)).toThrow(/stack read has changed \(0 of 1 found\)/);
  });
});
