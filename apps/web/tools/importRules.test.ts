// @vitest-environment node
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { checkImports, describeReport, findCircles, heavyRootImports, importedNames, judgeImport, refusedSolidImports, runImportCheck } from "./importRules.mjs";

const fixture = (name: string) => fileURLToPath(new URL(`./fixtures/${name}/`, import.meta.url));
const brief = (root: string) => {
  const report = checkImports(root);
  return { findings: report.findings.map((finding) => `${finding.kind} ${finding.from} -> ${finding.to}`), circles: report.circles };
};

describe("the import rules over a tree", () => {
  it("hold for a tree whose imports run down through every layer, with features reached through their index", () => {
    const report = checkImports(fixture("layered"));
    expect(report.findings).toEqual([]);
    expect(report.circles).toEqual([]);
    // type-only, extensionless, dynamic, CSS and re-exported imports are all read
    expect(report.imports).toBe(21);
    expect(describeReport(report).at(-1)).toBe("import rules hold: 17 files, 21 imports, no upward import, no circle");
  });

  it("find two files that import each other, one of them for a type only", () => {
    expect(brief(fixture("circle"))).toEqual({
      findings: [],
      circles: [["features/composer/drafts/persistence.ts", "features/composer/drafts/store.ts"]],
    });
  });

  it("find a lower layer importing a higher one", () => {
    const report = checkImports(fixture("upward"));
    expect(report.findings).toEqual([
      { kind: "upward", from: "lib/format.ts", to: "ui/Button.tsx", message: "lib may not import ui, which stands above it" },
    ]);
  });

  it("find a feature reaching past another's index, a file in no layer, an import of nothing, a heavy package root and a Suspense", () => {
    // the test file beside Marks.tsx imports both too, which tests may
    expect(brief(fixture("misplaced")).findings).toEqual([
      "unresolved features/sidebar/Row.tsx -> ./missing.ts",
      "root features/sidebar/Marks.tsx -> lucide-solid",
      "suspense features/sidebar/Marks.tsx -> solid-js Suspense",
      "unplaced components/Old.tsx -> ",
      "unplaced features/helpers.ts -> ",
      "deep features/sidebar/Row.tsx -> features/thread/send.ts",
    ]);
  });
});

describe("one import", () => {
  it.each([
    ["routes/AppRoot.tsx", "app/Shell.tsx", null],
    ["app/Shell.tsx", "features/palette/Dialog.tsx", null],
    ["features/thread/View.tsx", "features/thread/parts/Pill.tsx", null],
    ["features/thread/View.tsx", "features/composer/index.ts", null],
    ["features/thread/View.test.tsx", "features/composer/fixture.ts", null],
    ["features/thread/View.tsx", "features/composer/drafts/store.ts", "deep"],
    ["features/thread/View.tsx", "app/Shell.tsx", "upward"],
    ["ui/Button.tsx", "state/settings.ts", "upward"],
    ["platform/host.ts", "ui/Button.tsx", "upward"],
    ["lib/cn.ts", "platform/host.ts", "upward"],
    ["lib/cn.ts", "main.tsx", "upward"],
  ])("%s -> %s breaks %s", (from, to, kind) => {
    expect(judgeImport(from, to)?.kind ?? null).toBe(kind);
  });

  it("reads every relative module name a file imports, and no package", () => {
    const text = [
      'import type { A } from "./a.ts";',
      'export { b } from "../b";',
      'import "./c.css";',
      'const d = () => import("./d.tsx");',
      'import { e } from "@kavri/contracts";',
      '// import { f } from "./f.ts";',
      'const g = "./g.ts";',
    ].join("\n");
    expect(importedNames(text)).toEqual(["./a.ts", "../b", "./c.css", "./d.tsx"]);
  });
});

describe("heavy package roots", () => {
  it.each([
    ['import { PinIcon } from "lucide-solid";', ["lucide-solid"]],
    ["import * as Platform from '@effect/platform';", ["@effect/platform"]],
    ['export { HttpClient } from "@effect/platform";', ["@effect/platform"]],
    ['const icons = () => import("lucide-solid");', ["lucide-solid"]],
    // with verbatim module syntax this still loads the module
    ['import { type LucideProps } from "lucide-solid";', ["lucide-solid"]],
    ['import type { LucideProps } from "lucide-solid";', []],
    ['export type { HttpApi } from "@effect/platform";', []],
    ['import PlusIcon from "lucide-solid/icons/plus";', []],
    ['import * as HttpClient from "@effect/platform/HttpClient";', []],
    ['const name = "lucide-solid"; // a string, not an import', []],
  ])("%s", (text, roots) => {
    expect(heavyRootImports(text)).toEqual(roots);
  });
});

describe("Solid's Suspense", () => {
  it.each([
    ['import { Show, Suspense } from "solid-js";', ["Suspense"]],
    ['import { Suspense as Wait, SuspenseList } from "solid-js";', ["Suspense", "SuspenseList"]],
    ['export { Suspense } from "solid-js";', ["Suspense"]],
    ['import { Portal, Suspense } from "solid-js/web";', ["Suspense"]],
    ['import type { Suspense } from "solid-js";', []],
    ['import { type Suspense } from "solid-js";', []],
    ['import { Suspense } from "./boundary.ts";', []],
    ['import { Show } from "solid-js"; // no Suspense here', []],
  ])("%s", (text, names) => {
    expect(refusedSolidImports(text)).toEqual(names);
  });
});

describe("circles", () => {
  it("name each group of files that reach each other once, and a file that imports itself", () => {
    const files = ["a", "b", "c", "d", "e"];
    const edges = [
      { from: "a", to: "b" },
      { from: "b", to: "c" },
      { from: "c", to: "a" },
      { from: "c", to: "d" },
      { from: "e", to: "e" },
    ];
    expect(findCircles(files, edges)).toEqual([["a", "b", "c"], ["e"]]);
  });

  it("walk a long chain without running out of stack", () => {
    // deeper than a recursive walk could go on Node's default stack
    const files = Array.from({ length: 10_000 }, (_, index) => `f${index}`);
    const edges = files.slice(1).map((file, index) => ({ from: files[index]!, to: file }));
    expect(findCircles(files, edges)).toEqual([]);
    expect(findCircles(files, [...edges, { from: files.at(-1)!, to: files[0]! }])[0]).toHaveLength(10_000);
  });
});

describe("the check as a command", () => {
  const run = (name: string) => {
    const lines: string[] = [];
    const status = runImportCheck(fixture(name), name, (line) => lines.push(line));
    return { status, lines };
  };

  it("prints what is broken and fails", () => {
    expect(run("upward")).toEqual({
      status: 1,
      lines: [
        "upward: upward/lib/format.ts -> ui/Button.tsx: lib may not import ui, which stands above it",
        "import rules broken: 1 import(s), 0 circle(s) in 2 files",
      ],
    });
    expect(run("circle").lines[0]).toBe(
      "circle: circle/features/composer/drafts/persistence.ts, circle/features/composer/drafts/store.ts import each other",
    );
  });

  it("passes a tree that keeps the rules", () => {
    expect(run("layered")).toEqual({ status: 0, lines: ["import rules hold: 17 files, 21 imports, no upward import, no circle"] });
  });
});
