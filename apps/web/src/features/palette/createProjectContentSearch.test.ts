import { Atom, Registry, Result } from "@effect-atom/atom";
import type { ProjectSearchContentsResult } from "@kavri/contracts";
import { createRoot, createSignal } from "solid-js";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { createProjectContentSearch } from "./createProjectContentSearch.ts";

let dispose: (() => void) | undefined;
beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  dispose?.();
  dispose = undefined;
  vi.useRealTimers();
});

const answer = (result: Partial<ProjectSearchContentsResult> = {}) =>
  Atom.make(
    Result.success<ProjectSearchContentsResult, unknown>({
      matches: [{ path: "src/a.ts" as never, lineNumber: 3 as never, lineContent: "let x", matchRanges: [{ start: 4 as never, end: 5 as never }] }],
      truncated: false,
      ...result,
    }),
  );

const setup = (atom: Atom.Atom<Result.Result<ProjectSearchContentsResult, unknown>> = answer()) => {
  const asked: unknown[] = [];
  const [query, setQuery] = createSignal("");
  const [useRegex, setUseRegex] = createSignal(false);
  const search = createRoot((release) => {
    dispose = release;
    return createProjectContentSearch(
      { environmentId: () => "env", cwd: () => "/repo", query, caseSensitive: () => true, wholeWord: () => false, useRegex },
      {
        registry: Registry.make(),
        search: (target) => {
          asked.push(target);
          return atom;
        },
      },
    );
  });
  return { asked, search, setQuery, setUseRegex };
};

describe("createProjectContentSearch", () => {
  test("blanks alone send nothing; the settled query goes out untrimmed after 120 ms with the options and limit 500", () => {
    const { asked, search, setQuery } = setup();
    setQuery("   ");
    vi.advanceTimersByTime(500);
    expect(asked).toEqual([]);
    expect(search.hasQuery()).toBe(false);
    expect(search.isPending()).toBe(false);
    expect(search.matches()).toEqual([]);

    setQuery(" le");
    vi.advanceTimersByTime(60);
    setQuery(" let");
    expect(search.isPending()).toBe(true);
    vi.advanceTimersByTime(119);
    expect(asked).toEqual([]);
    expect(search.isPending()).toBe(true);
    vi.advanceTimersByTime(1);
    expect(asked).toEqual([
      { environmentId: "env", input: { cwd: "/repo", query: " let", limit: 500, caseSensitive: true, wholeWord: false, useRegex: false } },
    ]);
    expect(search.isPending()).toBe(false);
    expect(search.matches().map((match) => match.path)).toEqual(["src/a.ts"]);

    // Typing again: the listed matches answer the previous query until the new one settles.
    setQuery(" lets");
    expect(search.isPending()).toBe(true);
  });

  test("a rejected expression is invalid only with the option on; its fallback matches are still listed", () => {
    const { search, setQuery, setUseRegex } = setup(answer({ regexFallbackError: "unclosed group" }));
    setQuery("(a");
    vi.advanceTimersByTime(120);
    expect(search.isRegexInvalid()).toBe(false);
    setUseRegex(true);
    vi.advanceTimersByTime(120);
    expect(search.isRegexInvalid()).toBe(true);
    expect(search.matches()).toHaveLength(1);
  });

  test.each([
    [new Error("git grep failed"), "git grep failed"],
    [{ _tag: "RpcError" }, "The environment request failed."],
  ])("a failed search shows its error (%o) and no matches", (error, text) => {
    const { search, setQuery } = setup(Atom.make(Result.fail<unknown, ProjectSearchContentsResult>(error)));
    setQuery("x");
    vi.advanceTimersByTime(120);
    expect(search.error()).toBe(text);
    expect(search.matches()).toEqual([]);
    expect(search.isPending()).toBe(false);
  });
});
