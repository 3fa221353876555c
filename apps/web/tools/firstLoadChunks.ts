// The first load's script is parsed off the main thread while it arrives, one script to one background thread: as
// one 1.3 MB chunk that parse took about 65 ms on an unloaded machine, and the page waited for it with its main
// thread idle. What the entry reaches through static imports is cut into chunks that parse side by side: the effect
// libraries, the other libraries, and our workspace packages, each imported by the entry. Only code that never
// imports the interface's own moves, so no chunk imports the entry back; the interface's modules stay in the entry in
// their order. A module that only a lazily loaded chunk reaches is left where it was.
import type { GetManualChunk, ManualChunkMeta } from "rollup";

const EFFECT_LIBRARIES = /[\\/]node_modules[\\/](effect|@effect|@effect-atom)[\\/]/;
// vite's own helpers (the preload of a lazy chunk's files) with them: a package's import() then needs no entry import
const LIBRARIES = /[\\/]node_modules[\\/]|^\0vite\//;
const WORKSPACE_PACKAGES = /[\\/]packages[\\/][^\\/]+[\\/]src[\\/]/;

/** Every module the build's entries reach through static imports (computed once for a build's module graph). */
const reachedByEntries = new WeakMap<ManualChunkMeta["getModuleInfo"], ReadonlySet<string>>();
const staticallyReached = (meta: ManualChunkMeta): ReadonlySet<string> => {
  const known = reachedByEntries.get(meta.getModuleInfo);
  if (known) return known;
  const queue = [...meta.getModuleIds()].filter((id) => meta.getModuleInfo(id)?.isEntry);
  const reached = new Set(queue);
  while (queue.length > 0) {
    for (const next of meta.getModuleInfo(queue.pop()!)?.importedIds ?? []) {
      if (reached.has(next)) continue;
      reached.add(next);
      queue.push(next);
    }
  }
  reachedByEntries.set(meta.getModuleInfo, reached);
  return reached;
};

export const firstLoadChunk: GetManualChunk = (id, meta) => {
  if (!staticallyReached(meta).has(id)) return undefined;
  if (EFFECT_LIBRARIES.test(id)) return "first-effect";
  if (LIBRARIES.test(id)) return "first-libraries";
  if (WORKSPACE_PACKAGES.test(id)) return "first-packages";
  return undefined;
};
