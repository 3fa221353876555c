// @vitest-environment node
// Which chunk a module of the first load goes to.
import type { ManualChunkMeta, ModuleInfo } from "rollup";
import { describe, expect, it } from "vitest";
import { firstLoadChunk } from "./firstLoadChunks.ts";

const root = "/repo";
const at = {
  entry: `${root}/apps/web/src/main.tsx`,
  sidebar: `${root}/apps/web/src/features/sidebar/ThreadSidebar.tsx`,
  effect: `${root}/node_modules/effect/dist/esm/Schema.js`,
  platform: `${root}/node_modules/@effect/platform/dist/esm/HttpClient.js`,
  atom: `${root}/node_modules/@effect-atom/atom/dist/esm/Atom.js`,
  solid: `${root}/node_modules/solid-js/dist/solid.js`,
  preload: "\0vite/preload-helper.js",
  contracts: `${root}/packages/contracts/src/settings.ts`,
  runtime: `${root}/packages/client-runtime/src/state/shellState.ts`,
  timeline: `${root}/apps/web/src/features/timeline/TimelineRows.tsx`,
  markdown: `${root}/node_modules/micromark/index.js`,
  lazyPackage: `${root}/packages/shared/src/diffText.ts`,
};

// entry -> sidebar -> (effect, platform, atom, solid, preload, contracts -> runtime); the sidebar loads the
// timeline with import(), which alone reaches markdown and a package module
const graph: Record<string, { imports: string[]; dynamic?: string[] }> = {
  [at.entry]: { imports: [at.sidebar, at.solid, at.preload] },
  [at.sidebar]: { imports: [at.effect, at.platform, at.atom, at.contracts], dynamic: [at.timeline] },
  [at.contracts]: { imports: [at.runtime, at.effect] },
  [at.timeline]: { imports: [at.markdown, at.lazyPackage, at.effect] },
};
const meta = {
  getModuleIds: () => Object.values(at)[Symbol.iterator](),
  getModuleInfo: (id: string) =>
    ({ id, isEntry: id === at.entry, importedIds: graph[id]?.imports ?? [], dynamicallyImportedIds: graph[id]?.dynamic ?? [] }) as unknown as ModuleInfo,
} as unknown as ManualChunkMeta;

describe("the first load's chunks", () => {
  it.each([
    ["the effect library", at.effect, "first-effect"],
    ["an @effect package", at.platform, "first-effect"],
    ["the atom library", at.atom, "first-effect"],
    ["another library", at.solid, "first-libraries"],
    ["vite's preload helper", at.preload, "first-libraries"],
    ["a workspace package", at.contracts, "first-packages"],
    ["a package module the first load reaches through another", at.runtime, "first-packages"],
    ["the entry", at.entry, undefined],
    ["an interface module", at.sidebar, undefined],
    ["a lazily loaded module", at.timeline, undefined],
    ["a library only a lazy chunk reaches", at.markdown, undefined],
    ["a package module only a lazy chunk reaches", at.lazyPackage, undefined],
  ])("%s goes to %s", (_name, id, chunk) => {
    expect(firstLoadChunk(id, meta)).toBe(chunk);
  });
});
