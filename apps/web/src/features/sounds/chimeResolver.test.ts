import type { TurnCompletionChimeSound } from "@kavri/contracts";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createChimeSoundResolver, resolveChimePlayback, type ChimeResolverStore } from "./chimeResolver.ts";
import type { StoredCustomSound } from "./customSoundStore.ts";

const stored: StoredCustomSound = {
  id: "custom-1",
  name: "bell.wav",
  mimeType: "audio/wav",
  durationMs: 900,
  sizeBytes: 3,
  sha256: "ab",
  updatedAt: 1,
  bytes: new Uint8Array([1, 2, 3]),
};
const custom = (selection = "custom"): TurnCompletionChimeSound => ({
  selection,
  custom: { id: "custom-1", name: "bell.wav", mimeType: "audio/wav", durationMs: 900, sizeBytes: 3, sha256: "ab", updatedAt: 1 },
});

let created: string[] = [];
let revoked: string[] = [];
beforeEach(() => {
  created = [];
  revoked = [];
  let next = 0;
  vi.spyOn(URL, "createObjectURL").mockImplementation(() => {
    const url = `blob:test/${(next += 1)}`;
    created.push(url);
    return url;
  });
  vi.spyOn(URL, "revokeObjectURL").mockImplementation((url) => void revoked.push(url));
});
afterEach(() => void vi.restoreAllMocks());

/** A device slot the test fills, with the page's change signal. */
const slot = (initial: StoredCustomSound | null) => {
  let record = initial;
  let revision = 0;
  const listeners = new Set<() => void>();
  const store: ChimeResolverStore = {
    read: async () => record,
    subscribe: (listener) => (listeners.add(listener), () => listeners.delete(listener)),
    revision: () => revision,
  };
  return {
    store,
    write: (next: StoredCustomSound | null) => {
      record = next;
      revision += 1;
      for (const listener of [...listeners]) listener();
    },
  };
};
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("resolveChimePlayback", () => {
  it.each([
    ["a built-in", { selection: "chord", custom: null }, "chord"],
    ["an id from a newer release", { selection: "whistle", custom: null }, "cycle-end"],
    ["custom without a usable descriptor", { selection: "custom", custom: null }, "cycle-end"],
  ])("plays %s as %s", (_name, sound, id) => {
    expect(resolveChimePlayback({ sound, stored: null, customUrl: null })?.id).toBe(id);
  });

  it("plays the user's clip only from the slot holding its bytes, and never a built-in in its place", () => {
    expect(resolveChimePlayback({ sound: custom(), stored, customUrl: "blob:clip" })).toEqual({ id: "custom-1", durationMs: 900, url: "blob:clip" });
    expect(resolveChimePlayback({ sound: custom(), stored: null, customUrl: null })).toBeNull();
    expect(resolveChimePlayback({ sound: custom(), stored: { ...stored, sha256: "cd" }, customUrl: "blob:clip" })).toBeNull();
  });
});

describe("createChimeSoundResolver", () => {
  it("stays silent until the clip's bytes arrive, then tells its listener and plays them", async () => {
    const device = slot(null);
    const resolver = createChimeSoundResolver(custom(), device.store);
    const heard: Array<string | null> = [];
    const off = resolver.subscribe(() => heard.push(resolver.getResolved()?.url ?? null));
    await settle();
    expect(resolver.getResolved()).toBeNull();
    device.write(stored);
    await settle();
    expect(resolver.getResolved()).toEqual({ id: "custom-1", durationMs: 900, url: "blob:test/1" });
    // told once the record arrived and again once its URL exists; never before the bytes
    expect(heard).toEqual([null, "blob:test/1"]);
    off();
    expect(revoked).toEqual(["blob:test/1"]);
    expect(resolver.getResolved()).toBeNull();
  });

  it("revokes the clip's URL when the user picks a built-in, and makes a fresh one when they pick the clip again", async () => {
    const device = slot(stored);
    const resolver = createChimeSoundResolver(custom(), device.store);
    const off = resolver.subscribe(() => undefined);
    await settle();
    expect(resolver.getResolved()?.url).toBe("blob:test/1");
    resolver.setSound(custom("ping"));
    await settle();
    expect(resolver.getResolved()?.id).toBe("ping");
    expect(revoked).toContain("blob:test/1");
    resolver.setSound(custom());
    await settle();
    expect(resolver.getResolved()?.url).toMatch(/^blob:test\//u);
    expect(resolver.getResolved()?.url).not.toBe("blob:test/1");
    off();
  });

  it("gives every resolver of the page a clip that arrived in the same turn, under one URL", async () => {
    const device = slot(null);
    // each read takes its own time, as reads of the slot on their own connections do
    let latency = 0;
    let readsDone = 0;
    const store: ChimeResolverStore = {
      ...device.store,
      read: () =>
        new Promise((resolve) =>
          setTimeout(
            () =>
              void device.store.read().then((record) => {
                readsDone += 1;
                resolve(record);
              }),
            (latency += 10),
          ),
        ),
    };
    const watcher = createChimeSoundResolver(custom(), store);
    const row = createChimeSoundResolver(custom(), store);
    // what the row holds by the time anything else on the page can run after the watcher got the clip
    let rowOnceWatcherPlays: Promise<string | null> | null = null;
    const offWatcher = watcher.subscribe(() => {
      if (!watcher.getResolved() || rowOnceWatcherPlays) return;
      rowOnceWatcherPlays = new Promise((resolve) => setTimeout(() => resolve(row.getResolved()?.url ?? null), 0));
    });
    const offRow = row.subscribe(() => undefined);
    // the empty slot's read is back before the clip arrives; then the watcher gets the clip
    await vi.waitFor(() => expect(readsDone).toBeGreaterThan(0));
    device.write(stored);
    await vi.waitFor(() => expect(rowOnceWatcherPlays).not.toBeNull());
    expect(await rowOnceWatcherPlays).toBe(watcher.getResolved()?.url);
    expect(created).toEqual(["blob:test/1"]);
    // the URL outlives either one alone
    offWatcher();
    expect(revoked).toEqual([]);
    expect(row.getResolved()?.url).toBe("blob:test/1");
    offRow();
    expect(revoked).toEqual(["blob:test/1"]);
  });
});
