import type { SyncClock, SyncDeviceId, SyncDocumentKey, SyncMutation, SyncMutationId } from "@kavri/contracts";
import { describe, expect, it } from "vitest";
import {
  advanceSyncClock,
  applySyncMutations,
  createSyncMutations,
  flattenSyncDocument,
  materializeSyncDocument,
  mergeSyncDocumentStates,
  syncRegisterOf,
  syncRegisterWins,
  type SyncDocumentState,
} from "./registers.ts";

const A = "dev-a" as SyncDeviceId;
const B = "dev-b" as SyncDeviceId;
const DOC: SyncDocumentKey = { kind: "client-settings", id: "default" };
const clock = (wallTimeMs: number, logical: number, nodeId: SyncDeviceId = A): SyncClock => ({ wallTimeMs, logical, nodeId });

const set = (id: string, path: string, value: unknown, at: SyncClock): SyncMutation => ({
  id: id as SyncMutationId,
  deviceId: at.nodeId,
  document: DOC,
  path,
  operation: "set",
  value,
  clock: at,
});
const del = (id: string, path: string, at: SyncClock): SyncMutation => ({
  id: id as SyncMutationId,
  deviceId: at.nodeId,
  document: DOC,
  path,
  operation: "delete",
  clock: at,
});

describe("advanceSyncClock", () => {
  it.each([
    { name: "time moved on", local: clock(100, 4), now: 200, remote: undefined, expected: clock(200, 0) },
    { name: "same millisecond", local: clock(100, 4), now: 100, remote: undefined, expected: clock(100, 5) },
    { name: "clock behind the local one", local: clock(100, 4), now: 50, remote: undefined, expected: clock(100, 5) },
    { name: "both at the wall time", local: clock(100, 4), now: 90, remote: clock(100, 9, B), expected: clock(100, 10) },
    { name: "remote ahead", local: clock(100, 4), now: 90, remote: clock(120, 2, B), expected: clock(120, 3) },
    { name: "now ahead of both", local: clock(100, 4), now: 130, remote: clock(120, 2, B), expected: clock(130, 0) },
    { name: "local ahead of remote", local: clock(100, 4), now: 90, remote: clock(80, 7, B), expected: clock(100, 5) },
    { name: "fractional time", local: clock(0, 0), now: 99.9, remote: undefined, expected: clock(99, 0) },
  ])("$name", ({ local, now, remote, expected }) => {
    expect(advanceSyncClock(local, now, remote)).toEqual(expected);
  });
});

describe("register precedence", () => {
  const reg = (id: string, at: SyncClock) => syncRegisterOf(set(id, "/x", 1, at));
  it.each([
    { name: "none held", incoming: reg("m", clock(1, 0)), current: undefined, wins: true },
    { name: "later wall time", incoming: reg("a", clock(2, 0)), current: reg("z", clock(1, 9)), wins: true },
    { name: "earlier logical", incoming: reg("z", clock(2, 0)), current: reg("a", clock(2, 1)), wins: false },
    { name: "equal times, greater node", incoming: reg("a", clock(2, 1, B)), current: reg("z", clock(2, 1, A)), wins: true },
    { name: "equal clocks, greater mutation id", incoming: reg("m2", clock(2, 1)), current: reg("m1", clock(2, 1)), wins: true },
    { name: "the same register", incoming: reg("m1", clock(2, 1)), current: reg("m1", clock(2, 1)), wins: false },
  ])("$name", ({ incoming, current, wins }) => {
    expect(syncRegisterWins(incoming, current)).toBe(wins);
  });
});

describe("applying and merging registers", () => {
  it("keeps the same object when nothing wins and copies on the first change", () => {
    const state = applySyncMutations({}, [set("m1", "/a", 1, clock(5, 0))]);
    expect(applySyncMutations(state, [set("m0", "/a", 2, clock(4, 0))])).toBe(state);
    const next = applySyncMutations(state, [set("m2", "/a", 2, clock(6, 0)), set("m3", "/a", 3, clock(5, 5))]);
    expect(next).not.toBe(state);
    expect(next["/a"]?.value).toBe(2);
    expect(state["/a"]?.value).toBe(1);
  });

  it("a delete with a newer clock beats an older set, whichever arrives first", () => {
    const setOld = set("m1", "/theme", "dark", clock(10, 0, B));
    const deleteNew = del("m2", "/theme", clock(11, 0, A));
    for (const order of [[setOld, deleteNew], [deleteNew, setOld]]) {
      const state = applySyncMutations({}, order);
      expect(state["/theme"]?.deleted).toBe(true);
      expect(materializeSyncDocument(state)).toEqual({});
    }
  });

  it("merging takes each winning register of the second state", () => {
    const first = applySyncMutations({}, [set("m1", "/a", 1, clock(5, 0)), set("m2", "/b", 1, clock(9, 0))]);
    const second = applySyncMutations({}, [set("m3", "/a", 2, clock(6, 0)), set("m4", "/b", 2, clock(8, 0))]);
    const merged = mergeSyncDocumentStates(first, second);
    expect(materializeSyncDocument(merged)).toEqual({ a: 2, b: 1 });
    expect(mergeSyncDocumentStates(merged, first)).toBe(merged);
  });
});

describe("flattening", () => {
  it.each([
    { name: "nested objects", doc: { a: { b: 1, c: "x" } }, paths: [["/a/b", 1], ["/a/c", "x"]] },
    { name: "arrays are leaves", doc: { list: [1, { a: 2 }] }, paths: [["/list", [1, { a: 2 }]]] },
    { name: "an empty object below the top", doc: { a: {} }, paths: [["/a", {}]] },
    { name: "an empty document", doc: {}, paths: [] },
    { name: "pointer escapes", doc: { "a/b": { "~c": null } }, paths: [["/a~1b/~0c", null]] },
  ])("$name", ({ doc, paths }) => {
    expect([...flattenSyncDocument(doc)]).toEqual(paths);
  });
});

describe("creating mutations", () => {
  const create = (previous: unknown, next: unknown, knownKeys?: string[]) =>
    createSyncMutations({
      previous,
      next,
      document: DOC,
      deviceId: A,
      clock: clock(0, 0),
      now: 1000,
      ...(knownKeys ? { knownKeys } : {}),
    });

  it("sends only the changed paths, in order, each with a new clock and id", () => {
    const { mutations, clock: after } = create({ a: 1, b: { c: 2, d: 3 } }, { a: 1, b: { c: 5 }, e: true });
    expect(mutations.map((m) => [m.operation, m.path, m.value])).toEqual([
      ["set", "/b/c", 5],
      ["delete", "/b/d", undefined],
      ["set", "/e", true],
    ]);
    expect(mutations.map((m) => m.clock)).toEqual([clock(1000, 0), clock(1000, 1), clock(1000, 2)]);
    expect(mutations[1]).not.toHaveProperty("value");
    expect(mutations[0]!.id).toBe("dev-a:1000:0:%2Fb%2Fc");
    expect(after).toEqual(clock(1000, 2));
  });

  it("replaces an array whole: one set for the array's path", () => {
    const { mutations } = create({ list: [1, 2, 3] }, { list: [1, 9, 3] });
    expect(mutations.map((m) => [m.operation, m.path, m.value])).toEqual([["set", "/list", [1, 9, 3]]]);
  });

  it("with knownKeys, sends no delete under a top-level key the caller does not know", () => {
    const previous = { theme: "dark", future: { a: 1, b: 2 } };
    const next = { theme: "light" };
    expect(create(previous, next, ["theme"]).mutations.map((m) => m.path)).toEqual(["/theme"]);
    expect(create(previous, next).mutations.map((m) => [m.operation, m.path])).toEqual([
      ["delete", "/future/a"],
      ["delete", "/future/b"],
      ["set", "/theme"],
    ]);
    // A known key is still deleted.
    expect(create({ theme: "dark" }, {}, ["theme"]).mutations.map((m) => m.operation)).toEqual(["delete"]);
  });
});

describe("materialising", () => {
  const build = (...mutations: SyncMutation[]): SyncDocumentState => applySyncMutations({}, mutations);

  it("null over an object hides the fields set before it", () => {
    const state = build(set("m1", "/editor/font", "mono", clock(1, 0)), set("m2", "/editor", null, clock(2, 0)));
    expect(materializeSyncDocument(state)).toEqual({ editor: null });
  });

  it("a field set after its parent was replaced shows again, inside a fresh object", () => {
    const state = build(set("m1", "/editor", 5, clock(1, 0)), set("m2", "/editor/font", "mono", clock(2, 0)));
    expect(materializeSyncDocument(state)).toEqual({ editor: { font: "mono" } });
  });

  it("a deleted parent newer than its fields hides them; an older one does not", () => {
    expect(
      materializeSyncDocument(build(set("m1", "/a/b", 1, clock(1, 0)), del("m2", "/a", clock(2, 0)))),
    ).toEqual({});
    expect(
      materializeSyncDocument(build(del("m1", "/a", clock(1, 0)), set("m2", "/a/b", 1, clock(2, 0)))),
    ).toEqual({ a: { b: 1 } });
  });

  it("never writes a root value, and never into a register's own value", () => {
    const shared = { keep: true };
    const state = build(
      set("m0", "", "root", clock(1, 0)),
      set("m1", "/obj", shared, clock(2, 0)),
      set("m2", "/obj/extra", 1, clock(3, 0)),
    );
    expect(materializeSyncDocument(state)).toEqual({ obj: { keep: true, extra: 1 } });
    expect(shared).toEqual({ keep: true });
  });

  it("a __proto__ segment from another device stays an own member", () => {
    const state = build(set("m1", "/__proto__/polluted", true, clock(1, 0)));
    const doc = materializeSyncDocument(state);
    expect(({} as Record<string, unknown>)["polluted"]).toBeUndefined();
    expect(Object.getPrototypeOf(doc)).toBe(Object.prototype);
    expect(JSON.parse(JSON.stringify(doc))).toEqual(JSON.parse('{"__proto__":{"polluted":true}}'));
  });
});
