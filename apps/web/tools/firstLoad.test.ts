// @vitest-environment node
// What the first load of the interface parses: everything main.tsx reaches through static imports. The
// Markdown parser, the syntax highlighter, the diff renderer and the terminal core load in chunks of their own
// when first shown; one stray value import pulls a whole parser into every cold start.
import { build } from "esbuild";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

const webRoot = fileURLToPath(new URL("..", import.meta.url));

async function readFirstLoad(): Promise<{ sources: string[]; packages: string[] }> {
  // esbuild (vite's own) resolves the graph in a couple of seconds; packages stay external and are listed by name.
  const result = await build({
    absWorkingDir: webRoot,
    entryPoints: ["src/main.tsx"],
    bundle: true,
    splitting: true,
    format: "esm",
    outdir: "first-load-check",
    write: false,
    metafile: true,
    jsx: "preserve",
    loader: { ".css": "empty" },
    logLevel: "error",
    packages: "external",
  });
  const outputs = result.metafile.outputs;
  // a chunk loaded with import() carries an entry point of its own: the first load is main.tsx's output
  const entry = Object.keys(outputs).find((name) => outputs[name]?.entryPoint === "src/main.tsx");
  if (entry === undefined) throw new Error("no entry output");
  const reached = new Set([entry]);
  const queue = [entry];
  const packages = new Set<string>();
  while (queue.length > 0) {
    for (const imported of outputs[queue.pop()!]!.imports) {
      if (imported.kind !== "import-statement") continue;
      if (imported.external) {
        const parts = imported.path.split("/");
        packages.add(parts.slice(0, imported.path.startsWith("@") ? 2 : 1).join("/"));
      } else if (!reached.has(imported.path)) {
        reached.add(imported.path);
        queue.push(imported.path);
      }
    }
  }
  return { sources: [...reached].flatMap((name) => Object.keys(outputs[name]!.inputs)), packages: [...packages] };
}

describe("the interface's first load", () => {
  it("holds neither the thread views nor the parsers and renderers that load on demand", { timeout: 60_000 }, async () => {
    const { sources, packages } = await readFirstLoad();
    expect(sources.filter((file) => /features\/thread\/ChatView\.tsx|features\/agents\/AgentThreadView\.tsx/.test(file))).toEqual([]);
    expect(sources).toContain("src/features/sidebar/ThreadSidebar.tsx");
    expect(sources.filter((file) => /markdownPipeline|chatMarkdown\.logic|markdownRender/.test(file))).toEqual([]);
    const lazyPackages = ["remark-parse", "remark-gfm", "unified", "micromark", "shiki", "@pierre/diffs", "ghostty-web"];
    expect(packages.filter((name) => lazyPackages.includes(name))).toEqual([]);
    expect(packages).toContain("solid-js");
  });

  it("leaves the prompt editor and Lexical to the editor's chunk", { timeout: 60_000 }, async () => {
    const { sources, packages } = await readFirstLoad();
    expect(sources).toContain("src/features/composer/ChatComposer.tsx");
    expect(sources.filter((file) => /ComposerPromptEditor\.tsx|ui\/editorHost\//.test(file))).toEqual([]);
    expect(packages.filter((name) => name === "lexical" || name.startsWith("@lexical/"))).toEqual([]);
  });
});
