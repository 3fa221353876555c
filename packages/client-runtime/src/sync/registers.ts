// Settings documents as sets of last-writer-wins registers, one per JSON Pointer path, ordered by a hybrid
// logical clock. Pure functions: the engine (engine.ts) keeps the state and talks to the account service.
import {
  compareSyncClocks,
  type SyncClock,
  type SyncCursor,
  type SyncDeviceId,
  type SyncDocumentKey,
  type SyncMutation,
  type SyncMutationId,
} from "@kavri/contracts";

/** One path's latest write; a delete stays as a tombstone so that an older set cannot bring the value back. */
export interface SyncRegister {
  readonly mutationId: SyncMutationId;
  readonly deviceId: SyncDeviceId;
  readonly clock: SyncClock;
  readonly deleted: boolean;
  readonly value?: unknown;
}

/** Path to register. */
export type SyncDocumentState = Readonly<Record<string, SyncRegister>>;

/** Everything the engine keeps durably. */
export interface SyncEngineSnapshot {
  readonly deviceId: SyncDeviceId;
  readonly clock: SyncClock;
  readonly cursor?: SyncCursor;
  /** By document storage key (see syncDocumentStorageKey). */
  readonly documents: Readonly<Record<string, SyncDocumentState>>;
  /** Local mutations the service has not accepted yet, oldest first. */
  readonly outbox: ReadonlyArray<SyncMutation>;
}

export type SyncJsonObject = Record<string, unknown>;

export const EMPTY_SYNC_DOCUMENT_STATE: SyncDocumentState = Object.freeze({});

export const syncDocumentStorageKey = (key: SyncDocumentKey): string => JSON.stringify([key.kind, key.id]);

export const isPlainJsonObject = (value: unknown): value is SyncJsonObject => {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return false;
  const proto = Object.getPrototypeOf(value);
  return proto === Object.prototype || proto === null;
};

/** Moves the local clock past the current time and, when given, a received clock; the node stays local. */
export const advanceSyncClock = (local: SyncClock, now: number, remote?: SyncClock): SyncClock => {
  const remoteWall = remote?.wallTimeMs ?? 0;
  const remoteLogical = remote?.logical ?? 0;
  const wallTimeMs = Math.max(Math.floor(now), local.wallTimeMs, remoteWall);
  let logical = 0;
  if (wallTimeMs === local.wallTimeMs && wallTimeMs === remoteWall) logical = Math.max(local.logical, remoteLogical) + 1;
  else if (wallTimeMs === local.wallTimeMs) logical = local.logical + 1;
  else if (wallTimeMs === remoteWall) logical = remoteLogical + 1;
  return { wallTimeMs, logical, nodeId: local.nodeId };
};

/** The later clock wins; equal clocks are decided by the greater mutation id. */
export const syncRegisterWins = (incoming: SyncRegister, current: SyncRegister | undefined): boolean => {
  if (current === undefined) return true;
  const order = compareSyncClocks(incoming.clock, current.clock);
  if (order !== 0) return order > 0;
  return incoming.mutationId > current.mutationId;
};

export const syncRegisterOf = (mutation: SyncMutation): SyncRegister =>
  mutation.operation === "set"
    ? { mutationId: mutation.id, deviceId: mutation.deviceId, clock: mutation.clock, deleted: false, value: mutation.value }
    : { mutationId: mutation.id, deviceId: mutation.deviceId, clock: mutation.clock, deleted: true };

/** Stores each mutation whose register wins; the state is copied on the first change only. */
export const applySyncMutations = (
  state: SyncDocumentState,
  mutations: Iterable<SyncMutation>,
): SyncDocumentState => {
  let next: Record<string, SyncRegister> | undefined;
  for (const mutation of mutations) {
    const register = syncRegisterOf(mutation);
    const current = next ?? state;
    if (!syncRegisterWins(register, Object.hasOwn(current, mutation.path) ? current[mutation.path] : undefined))
      continue;
    next ??= { ...state };
    next[mutation.path] = register;
  }
  return next ?? state;
};

/** The first state with every register of the second that wins over it. */
export const mergeSyncDocumentStates = (first: SyncDocumentState, second: SyncDocumentState): SyncDocumentState => {
  let next: Record<string, SyncRegister> | undefined;
  for (const [path, register] of Object.entries(second)) {
    const current = next ?? first;
    if (!syncRegisterWins(register, Object.hasOwn(current, path) ? current[path] : undefined)) continue;
    next ??= { ...first };
    next[path] = register;
  }
  return next ?? first;
};

const escapePointerSegment = (key: string): string =>
  key.includes("~") || key.includes("/") ? key.replaceAll("~", "~0").replaceAll("/", "~1") : key;
const unescapePointerSegment = (segment: string): string =>
  segment.includes("~") ? segment.replaceAll("~1", "/").replaceAll("~0", "~") : segment;

export const syncPathSegments = (path: string): string[] =>
  path === "" ? [] : path.slice(1).split("/").map(unescapePointerSegment);

/** Leaves of a document by JSON Pointer: non-objects (arrays too) whole, an empty object as `{}` below the top. */
export const flattenSyncDocument = (document: unknown): Map<string, unknown> => {
  const out = new Map<string, unknown>();
  const visit = (value: unknown, path: string, top: boolean) => {
    if (!isPlainJsonObject(value)) {
      out.set(path, value);
      return;
    }
    const keys = Object.keys(value);
    if (keys.length === 0) {
      if (!top) out.set(path, {});
      return;
    }
    for (const key of keys) visit(value[key], `${path}/${escapePointerSegment(key)}`, false);
  };
  visit(document, "", true);
  return out;
};

export interface SyncMutationIdInput {
  readonly deviceId: SyncDeviceId;
  readonly clock: SyncClock;
  readonly path: string;
}
export type MakeSyncMutationId = (input: SyncMutationIdInput) => string;

export const defaultSyncMutationId: MakeSyncMutationId = ({ deviceId, clock, path }) =>
  `${deviceId}:${clock.wallTimeMs}:${clock.logical}:${encodeURIComponent(path)}`;

export interface CreateSyncMutationsInput {
  /** The document before, or its leaves as flattenSyncDocument gives them. */
  readonly previous: unknown;
  readonly next: unknown;
  readonly document: SyncDocumentKey;
  readonly deviceId: SyncDeviceId;
  readonly clock: SyncClock;
  readonly now: number;
  readonly makeMutationId?: MakeSyncMutationId;
  /** Top-level keys this build knows: deletes under any other top-level key are not sent. */
  readonly knownKeys?: Iterable<string>;
}

// Equal JSON texts: the same values with object members in the same order.
const sameJson = (a: unknown, b: unknown): boolean => {
  if (a === b) return true;
  if (typeof a !== "object" || typeof b !== "object" || a === null || b === null) return false;
  if (Array.isArray(a) || Array.isArray(b)) {
    if (!Array.isArray(a) || !Array.isArray(b) || a.length !== b.length) return false;
    return a.every((item, i) => sameJson(item, b[i]));
  }
  const left = Object.keys(a);
  const right = Object.keys(b);
  if (left.length !== right.length) return false;
  return left.every(
    (key, i) => key === right[i] && sameJson((a as SyncJsonObject)[key], (b as SyncJsonObject)[key]),
  );
};

// Values are kept in registers and the outbox: a copy, so that a caller who changes its document object later
// cannot change what was recorded.
const recorded = (value: unknown): unknown =>
  typeof value === "object" && value !== null ? (JSON.parse(JSON.stringify(value)) as unknown) : value;

/** The local mutations that turn `previous` into `next`, in path order, and the clock after them. `leaves` is
 * the document as the registers hold it afterwards (flattened), when no delete was left out for `knownKeys`. */
export const createSyncMutations = (
  input: CreateSyncMutationsInput,
): {
  readonly mutations: ReadonlyArray<SyncMutation>;
  readonly clock: SyncClock;
  readonly leaves: Map<string, unknown> | undefined;
} => {
  const before = input.previous instanceof Map ? (input.previous as Map<string, unknown>) : flattenSyncDocument(input.previous);
  const after = flattenSyncDocument(input.next);
  const known = input.knownKeys === undefined ? undefined : new Set(input.knownKeys);
  const makeId = input.makeMutationId ?? defaultSyncMutationId;
  // Only the changed paths are sorted; unchanged ones make no mutation.
  const changed: string[] = [];
  for (const [path, value] of after) if (!before.has(path) || !sameJson(before.get(path), value)) changed.push(path);
  for (const path of before.keys()) if (!after.has(path)) changed.push(path);
  changed.sort();
  const mutations: SyncMutation[] = [];
  let clock = input.clock;
  let skipped = false;
  const values = new Map<string, unknown>();
  for (const path of changed) {
    const inNext = after.has(path);
    if (!inNext && known !== undefined && !known.has(syncPathSegments(path)[0] ?? "")) {
      skipped = true;
      continue;
    }
    clock = advanceSyncClock(clock, input.now);
    const id = makeId({ deviceId: input.deviceId, clock, path }) as SyncMutationId;
    if (inNext) {
      const value = recorded(after.get(path));
      values.set(path, value);
      mutations.push({ id, deviceId: input.deviceId, document: input.document, path, operation: "set", value, clock });
    } else {
      mutations.push({ id, deviceId: input.deviceId, document: input.document, path, operation: "delete", clock });
    }
  }
  let leaves: Map<string, unknown> | undefined;
  if (!skipped) {
    // The local clock is past every register, so each changed path now shows its new value, and each unchanged
    // one keeps its stored value (a new register at an ancestor would have made it a changed path too).
    leaves = new Map();
    for (const path of after.keys()) leaves.set(path, values.has(path) ? values.get(path) : before.get(path));
  }
  return { mutations, clock, leaves };
};

// Own properties only: a path segment such as "__proto__" from another device must not reach a prototype.
const setOwn = (target: SyncJsonObject, key: string, value: unknown) => {
  if (key === "__proto__") Object.defineProperty(target, key, { value, writable: true, enumerable: true, configurable: true });
  else target[key] = value;
};

/** The document the registers describe. */
export const materializeSyncDocument = (state: SyncDocumentState): SyncJsonObject => {
  const out: SyncJsonObject = {};
  // Objects made here may be written into; a register's own value never is (it is copied first).
  const made = new WeakSet<object>([out]);
  const hiddenByAncestor = (path: string, register: SyncRegister): boolean => {
    let at = 0;
    for (;;) {
      const ancestor = path.slice(0, at);
      const held = Object.hasOwn(state, ancestor) ? state[ancestor] : undefined;
      if (held && syncRegisterWins(held, register) && (held.deleted || !isPlainJsonObject(held.value))) return true;
      at = path.indexOf("/", at + 1);
      if (at < 0) return false;
    }
  };
  for (const path of Object.keys(state).sort()) {
    const register = state[path]!;
    if (register.deleted || path === "" || hiddenByAncestor(path, register)) continue;
    const segments = syncPathSegments(path);
    let target = out;
    for (const segment of segments.slice(0, -1)) {
      const step = Object.hasOwn(target, segment) ? target[segment] : undefined;
      if (isPlainJsonObject(step) && made.has(step)) {
        target = step;
        continue;
      }
      const fresh: SyncJsonObject = isPlainJsonObject(step) ? { ...step } : {};
      made.add(fresh);
      setOwn(target, segment, fresh);
      target = fresh;
    }
    setOwn(target, segments[segments.length - 1]!, register.value);
  }
  return out;
};
