import { Atom, Result } from "@effect-atom/atom";
import type { ProjectSearchEntriesResult } from "@kavri/contracts";
import { createRoot, createSignal } from "solid-js";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { createProjectFileSearch } from "./createProjectFileSearch.ts";

let dispose: (() => void) | undefined;
beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  dispose?.();
  dispose = undefined;
  vi.useRealTimers();
});

const setup = (target: { environmentId: string; cwd: string } | null = { environmentId: "env", cwd: "/repo" }) => {
  const asked: Array<{ environmentId: string; input: unknown }> = [];
  const [text, setText] = createSignal("");
  const search = createRoot((release) => {
    dispose = release;
    return createProjectFileSearch(
      { target: () => target, text },
      {
        debounceMs: 120,
        search: (request) => {
          asked.push(request);
          return Atom.make(Result.success<ProjectSearchEntriesResult, unknown>({ entries: [], truncated: false }));
        },
      },
    );
  });
  return { asked, search, setText };
};

describe("createProjectFileSearch", () => {
  test("keys faster than the pause send one search, for the final text without its mention prefix", () => {
    const { asked, search, setText } = setup();
    // the empty query lists the workspace's files as the picker opens
    expect(asked).toEqual([{ environmentId: "env", input: { cwd: "/repo", query: "", limit: 200, kind: "file" } }]);
    let typed = "";
    for (const key of "@./src/App") {
      typed += key;
      setText(typed);
      expect(search.typing()).toBe(typed !== "@" && typed !== "@." && typed !== "@./");
      vi.advanceTimersByTime(119);
    }
    expect(asked).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(asked.slice(1)).toEqual([{ environmentId: "env", input: { cwd: "/repo", query: "src/App", limit: 200, kind: "file" } }]);
    expect(search.typing()).toBe(false);
    // a pause between keys sends what was typed by then
    setText("@./src/Ap");
    vi.advanceTimersByTime(120);
    setText("@./src/A");
    vi.advanceTimersByTime(120);
    expect(asked.slice(2).map((request) => (request.input as { query: string }).query)).toEqual(["src/Ap", "src/A"]);
  });

  test("without a project nothing is sent", () => {
    const { asked, search, setText } = setup(null);
    setText("app");
    vi.advanceTimersByTime(500);
    expect(asked).toEqual([]);
    expect(search.queryAtom()).toBeNull();
  });
});
