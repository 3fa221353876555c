import { describe, expect, it } from "vitest";
import { fileTreeMenuPosition, runFileTreeMenuAction, type FileTreeMenuDeps } from "./fileTreeMenu.logic.ts";
import { composerMentionFromTreePath } from "../composer/index.ts";

const row = { left: 40, bottom: 300 };

describe("fileTreeMenuPosition", () => {
  it.each([
    ["a right click 999 ms ago opens at the click", { at: 1_000, point: { x: 5, y: 6 } }, 1_999, { x: 5, y: 6 }],
    ["a right click 1000 ms ago is stale: under the row", { at: 1_000, point: { x: 5, y: 6 } }, 2_000, { x: 40, y: 300 }],
    ["no right click (menu key): under the row", null, 2_000, { x: 40, y: 300 }],
    ["a click stamped after now (clock moved back) is not trusted", { at: 3_000, point: { x: 5, y: 6 } }, 2_000, { x: 40, y: 300 }],
  ] as const)("%s", (_name, last, now, expected) => {
    expect(fileTreeMenuPosition(last, now, row)).toEqual(expected);
  });
});

describe("the mention of a tree path", () => {
  it.each([
    ["src/lib/helpers.ts", "[helpers.ts](src/lib/helpers.ts)"],
    ["src/lib/", "[lib](src/lib)"],
    ["docs/a (b).md", "[a (b).md](docs/a%20%28b%29.md)"],
    ["", null],
  ])("%s → %s", (path, mention) => expect(composerMentionFromTreePath(path)).toBe(mention));
});

function harness(options: { copy?: (text: string) => Promise<unknown>; composer?: FileTreeMenuDeps["composer"] } = {}) {
  const toasts: unknown[] = [];
  const copied: string[] = [];
  const deps: FileTreeMenuDeps = {
    copy: options.copy ?? (async (text) => void copied.push(text)),
    composer: options.composer ?? (() => null),
    toast: (toast) => void toasts.push(toast),
  };
  return { deps, toasts, copied };
}

describe("runFileTreeMenuAction", () => {
  it("copies the mention and says so with the path", async () => {
    const { deps, toasts, copied } = harness();
    await runFileTreeMenuAction("copy-mention", "src/App.tsx", deps);
    expect(copied).toEqual(["[App.tsx](src/App.tsx)"]);
    expect(toasts).toEqual([{ type: "success", title: "Mention copied", description: "src/App.tsx" }]);
  });

  it("a refused clipboard shows its error", async () => {
    const { deps, toasts } = harness({ copy: async () => Promise.reject(new Error("Clipboard API is unavailable while copying mention.")) });
    await runFileTreeMenuAction("copy-mention", "src/App.tsx", deps);
    expect(toasts).toEqual([{ type: "error", title: "Failed to copy mention", description: "Clipboard API is unavailable while copying mention." }]);
  });

  it("adds the mention and a blank at the end of the prompt, after a word boundary", async () => {
    const inserted: unknown[] = [];
    const { deps, toasts } = harness({ composer: () => ({ insertTextAtEnd: (text, options) => (inserted.push([text, options]), true) }) });
    await runFileTreeMenuAction("add-to-chat", "src/lib/", deps);
    expect(inserted).toEqual([["[lib](src/lib) ", { ensureLeadingBoundary: true }]]);
    expect(toasts).toEqual([]);
  });

  const cases: ReadonlyArray<readonly [string, FileTreeMenuDeps["composer"], string]> = [
    ["no composer", () => null, "Open a chat for this project and try again."],
    ["a composer refusing input", () => ({ insertTextAtEnd: () => false }), "The chat isn't ready to accept input right now."],
  ];
  it.each(cases)("%s: says why the mention was not added", async (_name, composer, description) => {
    const { deps, toasts } = harness({ composer });
    await runFileTreeMenuAction("add-to-chat", "src/App.tsx", deps);
    expect(toasts).toEqual([{ type: "error", title: "Unable to add to chat", description }]);
  });

  it("a dismissed menu does nothing", async () => {
    const { deps, toasts, copied } = harness({ composer: () => ({ insertTextAtEnd: () => expect.unreachable() as never }) });
    await runFileTreeMenuAction(null, "src/App.tsx", deps);
    expect([toasts, copied]).toEqual([[], []]);
  });
});
