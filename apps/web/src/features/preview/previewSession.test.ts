import { scopedThreadKey } from "@kavri/client-runtime";
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { acquirePreviewSessionSync, PREVIEW_SESSION_SYNC_LINGER_MS, type PreviewAtoms } from "./previewSession.ts";

beforeEach(() => vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] }));
afterEach(() => vi.useRealTimers());

/** A registry that only counts who listens to which atom. */
function fakes() {
  const listening = new Map<string, number>();
  const refreshed: string[] = [];
  const registry = {
    subscribe: (atom: string) => {
      listening.set(atom, (listening.get(atom) ?? 0) + 1);
      return () => listening.set(atom, (listening.get(atom) ?? 1) - 1);
    },
    refresh: (atom: string) => void refreshed.push(atom),
  };
  const atoms = {
    previewEnvironment: {
      list: ({ input }: { input: { threadId: string } }) => `list:${input.threadId}`,
      events: ({ environmentId }: { environmentId: string }) => `events:${environmentId}`,
    },
  };
  return { registry: registry as never, atoms: atoms as unknown as PreviewAtoms, listening, refreshed };
}

const KEY = scopedThreadKey({ environmentId: "env-1", threadId: "thread-1" } as never);

test("one sync per thread, kept 1 s after its last reader lets go and reused by a reader within that second", () => {
  const { registry, atoms, listening, refreshed } = fakes();
  const first = acquirePreviewSessionSync(registry, atoms, KEY);
  const second = acquirePreviewSessionSync(registry, atoms, KEY);
  expect(listening.get("list:thread-1")).toBe(1);
  expect(listening.get("events:env-1")).toBe(1);
  expect(refreshed).toEqual(["list:thread-1"]);

  first();
  second();
  vi.advanceTimersByTime(PREVIEW_SESSION_SYNC_LINGER_MS - 1);
  expect(listening.get("list:thread-1")).toBe(1);
  // A view that mounts again meanwhile takes the running sync over: nothing is fetched again.
  const again = acquirePreviewSessionSync(registry, atoms, KEY);
  vi.advanceTimersByTime(PREVIEW_SESSION_SYNC_LINGER_MS * 2);
  expect(listening.get("list:thread-1")).toBe(1);
  expect(refreshed).toEqual(["list:thread-1"]);

  again();
  again();  // a second release of the same reader changes nothing
  vi.advanceTimersByTime(PREVIEW_SESSION_SYNC_LINGER_MS);
  expect(listening.get("list:thread-1")).toBe(0);
  expect(listening.get("events:env-1")).toBe(0);
});

test("a key that names no thread is refused", () => {
  const { registry, atoms } = fakes();
  expect(() => acquirePreviewSessionSync(registry, atoms, "not a key")).toThrow("Invalid scoped preview thread key: not a key");
});
