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

const escapePointerSegment = (key: string): string => key.replaceAll("~", "~0").replaceAll("/", "~1");
const unescapePointerSegment = (segment: string): string => segment.replaceAll("~1", "/").replaceAll("~0", "~");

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

const sameJson = (a: unknown, b: unknown): boolean => a === b || JSON.stringify(a) === JSON.stringify(b);

/** The local mutations that turn `previous` into `next`, in path order, and the clock after them. */
export const createSyncMutations = (
  input: CreateSyncMutationsInput,
): { readonly mutations: ReadonlyArray<SyncMutation>; readonly clock: SyncClock } => {
  const before = flattenSyncDocument(input.previous);
  const after = flattenSyncDocument(input.next);
  const known = input.knownKeys === undefined ? undefined : new Set(input.knownKeys);
  const makeId = input.makeMutationId ?? defaultSyncMutationId;
  const paths = [...new Set([...before.keys(), ...after.keys()])].sort();
  const mutations: SyncMutation[] = [];
  let clock = input.clock;
  for (const path of paths) {
    const inNext = after.has(path);
    if (inNext && before.has(path) && sameJson(before.get(path), after.get(path))) continue;
    if (!inNext && known !== undefined && !known.has(syncPathSegments(path)[0] ?? "")) continue;
    clock = advanceSyncClock(clock, input.now);
    const id = makeId({ deviceId: input.deviceId, clock, path }) as SyncMutationId;
    mutations.push(
      inNext
        ? { id, deviceId: input.deviceId, document: input.document, path, operation: "set", value: after.get(path), clock }
        : { id, deviceId: input.deviceId, document: input.document, path, operation: "delete", clock },
    );
  }
  return { mutations, clock };
};

// Own properties only: a path segment such as "__proto__" from another device must not reach a prototype.
const setOwn = (target: SyncJsonObject, key: string, value: unknown) => {
  Object.defineProperty(target, key, { value, writable: true, enumerable: true, configurable: true });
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
