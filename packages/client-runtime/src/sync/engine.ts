// The settings sync engine: an offline-first store of settings documents, kept equal on all of a user's
// devices through the account service. Local edits become mutations in an outbox that is pushed in batches
// under a byte limit; remote mutations are pulled after a cursor. Every operation runs after the previous
// one has finished, and a change is published to listeners only once storage has kept it.
import { Data } from "effect";
import type {
  SyncCursor,
  SyncDeviceId,
  SyncDocumentKey,
  SyncMutation,
  SyncPullRequest,
  SyncPullResponse,
  SyncPushRequest,
  SyncPushResponse,
} from "@kavri/contracts";
import {
  advanceSyncClock,
  applySyncMutations,
  createSyncMutations,
  defaultSyncMutationId,
  EMPTY_SYNC_DOCUMENT_STATE,
  flattenSyncDocument,
  materializeSyncDocument,
  syncDocumentStorageKey,
  type MakeSyncMutationId,
  type SyncDocumentState,
  type SyncEngineSnapshot,
  type SyncJsonObject,
} from "./registers.ts";

export class SettingsSyncError extends Data.TaggedError("SettingsSyncError")<{ readonly message: string }> {}

type MaybePromise<T> = T | Promise<T>;

export interface SettingsSyncStorage {
  readonly load: () => MaybePromise<SyncEngineSnapshot | null | undefined>;
  /** Replaces the stored snapshot as a whole. */
  readonly save: (snapshot: SyncEngineSnapshot) => MaybePromise<void>;
}

export interface SettingsSyncTransport {
  readonly push: (request: SyncPushRequest) => MaybePromise<SyncPushResponse>;
  readonly pull: (request: SyncPullRequest) => MaybePromise<SyncPullResponse>;
  /** Calls `onChange` when the service may hold news; returns the function that stops it. */
  readonly subscribe?: (onChange: () => void) => MaybePromise<() => void>;
}

export interface SettingsSyncEngineOptions {
  readonly deviceId: SyncDeviceId;
  readonly storage: SettingsSyncStorage;
  readonly transport: SettingsSyncTransport;
  readonly now?: () => number;
  readonly makeMutationId?: MakeSyncMutationId;
  readonly pullLimit?: number;
  readonly pushByteLimit?: number;
}

export type SettingsSyncListener = (snapshot: SyncEngineSnapshot) => void;

export const DEFAULT_SETTINGS_SYNC_PULL_LIMIT = 500;
export const DEFAULT_SETTINGS_SYNC_PUSH_BYTE_LIMIT = 1_000_000;

export const initialSyncEngineSnapshot = (deviceId: SyncDeviceId): SyncEngineSnapshot => ({
  deviceId,
  clock: { wallTimeMs: 0, logical: 0, nodeId: deviceId },
  documents: {},
  outbox: [],
});

// The leaves of each document as stored, by register map: maps are never changed in place, so an entry holds
// until the document changes, and an edit flattens only the new document.
const storedLeaves = new WeakMap<SyncDocumentState, Map<string, unknown>>();
const leavesOf = (state: SyncDocumentState): Map<string, unknown> => {
  let leaves = storedLeaves.get(state);
  if (!leaves) {
    leaves = flattenSyncDocument(materializeSyncDocument(state));
    storedLeaves.set(state, leaves);
  }
  return leaves;
};

const encoder = new TextEncoder();
const utf8Length = (text: string): number => encoder.encode(text).length;

export class SettingsSyncEngine {
  private current: SyncEngineSnapshot;
  private readonly listeners: SettingsSyncListener[] = [];
  private queue: Promise<unknown> = Promise.resolve();
  private started = false;
  private unsubscribe: Promise<(() => void) | undefined> | undefined;
  private readonly now: () => number;
  private readonly makeMutationId: MakeSyncMutationId;
  private readonly pullLimit: number;
  private readonly pushByteLimit: number;

  constructor(private readonly options: SettingsSyncEngineOptions) {
    this.current = initialSyncEngineSnapshot(options.deviceId);
    this.now = options.now ?? Date.now;
    this.makeMutationId = options.makeMutationId ?? defaultSyncMutationId;
    this.pullLimit = Math.max(1, Math.floor(options.pullLimit ?? DEFAULT_SETTINGS_SYNC_PULL_LIMIT));
    this.pushByteLimit = Math.max(1, Math.floor(options.pushByteLimit ?? DEFAULT_SETTINGS_SYNC_PUSH_BYTE_LIMIT));
  }

  get snapshot(): SyncEngineSnapshot {
    return this.current;
  }

  readDocument(key: SyncDocumentKey): SyncJsonObject {
    return materializeSyncDocument(this.getDocumentState(key));
  }

  /** The same object for as long as the document does not change. */
  getDocumentState(key: SyncDocumentKey): SyncDocumentState {
    const storageKey = syncDocumentStorageKey(key);
    return Object.hasOwn(this.current.documents, storageKey)
      ? this.current.documents[storageKey]!
      : EMPTY_SYNC_DOCUMENT_STATE;
  }

  hasDocument(key: SyncDocumentKey): boolean {
    return Object.keys(this.getDocumentState(key)).length > 0;
  }

  /** Stays above zero while pushes fail. */
  pendingMutationCount(): number {
    return this.current.outbox.length;
  }

  subscribe(listener: SettingsSyncListener): () => void {
    const entry: SettingsSyncListener = (snapshot) => listener(snapshot);
    this.listeners.push(entry);
    return () => {
      const at = this.listeners.indexOf(entry);
      if (at >= 0) this.listeners.splice(at, 1);
    };
  }

  /** Loads the stored snapshot and turns the service's notifications on. Once started, later calls do nothing;
   * a start that failed (storage, another device's snapshot) can be tried again. */
  start(): Promise<void> {
    return this.enqueue(async () => {
      if (this.started) return;
      const stored = await this.options.storage.load();
      if (stored) {
        if (stored.deviceId !== this.options.deviceId)
          throw new SettingsSyncError({ message: "The sync snapshot belongs to a different device." });
        this.current = stored;
        this.publish();
      }
      this.started = true;
      const subscribe = this.options.transport.subscribe;
      if (subscribe) {
        this.unsubscribe = Promise.resolve(
          subscribe(() => {
            // Only a hint: the pull is what counts, so a failure waits for the next sync.
            this.syncOnce().catch(() => undefined);
          }),
        ).catch(() => undefined);
      }
    });
  }

  /** Turns notifications off; `start` may run again. */
  stop(): Promise<void> {
    return this.enqueue(async () => {
      const unsubscribe = this.unsubscribe;
      this.unsubscribe = undefined;
      this.started = false;
      const stopNotifications = await unsubscribe;
      stopNotifications?.();
    });
  }

  /** Records the difference between the stored document and `next` as local mutations. */
  updateDocument(key: SyncDocumentKey, next: SyncJsonObject, knownKeys?: Iterable<string>): Promise<void> {
    return this.enqueue(() => this.update(key, next, knownKeys));
  }

  /** Like `updateDocument`, with the next document made from the current one when the change's turn comes: a pull
   * queued before it has landed by then, so what it brought is not taken back by a document read earlier. */
  editDocument(
    key: SyncDocumentKey,
    change: (current: SyncJsonObject) => SyncJsonObject,
    knownKeys?: Iterable<string>,
  ): Promise<SyncJsonObject> {
    return this.enqueue(async () => {
      const next = change(this.readDocument(key));
      await this.update(key, next, knownKeys);
      return next;
    });
  }

  /** Pushes the outbox, then pulls until the service has nothing newer. */
  syncOnce(): Promise<void> {
    return this.enqueue(() => this.sync());
  }

  /** The document after syncing; a document the account does not hold yet starts from `fallback`. */
  initializeDocument(
    key: SyncDocumentKey,
    fallback: SyncJsonObject,
    knownKeys?: Iterable<string>,
  ): Promise<SyncJsonObject> {
    return this.enqueue(async () => {
      await this.sync();
      if (!this.hasDocument(key)) {
        await this.update(key, fallback, knownKeys);
        await this.sync();
      }
      return this.readDocument(key);
    });
  }

  private enqueue<T>(operation: () => Promise<T>): Promise<T> {
    const result = this.queue.then(operation);
    this.queue = result.catch(() => undefined);
    return result;
  }

  private publish() {
    for (const listener of [...this.listeners]) listener(this.current);
  }

  private async commit(next: SyncEngineSnapshot) {
    await this.options.storage.save(next);
    this.current = next;
    this.publish();
  }

  private async update(key: SyncDocumentKey, next: SyncJsonObject, knownKeys?: Iterable<string>) {
    const snapshot = this.current;
    const storageKey = syncDocumentStorageKey(key);
    const state = this.getDocumentState(key);
    const created = createSyncMutations({
      previous: leavesOf(state),
      next,
      document: key,
      deviceId: snapshot.deviceId,
      clock: snapshot.clock,
      now: this.now(),
      makeMutationId: this.makeMutationId,
      ...(knownKeys === undefined ? {} : { knownKeys }),
    });
    if (created.mutations.length === 0) return;
    const nextState = applySyncMutations(state, created.mutations);
    await this.commit({
      ...snapshot,
      clock: created.clock,
      documents: { ...snapshot.documents, [storageKey]: nextState },
      outbox: [...snapshot.outbox, ...created.mutations],
    });
    if (created.leaves) storedLeaves.set(nextState, created.leaves);
  }

  private async sync() {
    await this.pushOutbox();
    await this.pullUntilCurrent();
  }

  private chooseBatch(outbox: ReadonlyArray<SyncMutation>): SyncMutation[] {
    let total = utf8Length(JSON.stringify({ deviceId: this.current.deviceId, mutations: [] }));
    const batch: SyncMutation[] = [];
    for (const mutation of outbox) {
      const size = utf8Length(JSON.stringify(mutation)) + (batch.length > 0 ? 1 : 0);
      if (total + size > this.pushByteLimit) break;
      total += size;
      batch.push(mutation);
    }
    if (batch.length === 0)
      throw new SettingsSyncError({
        message: `A single settings sync mutation exceeds the ${this.pushByteLimit}-byte request limit.`,
      });
    return batch;
  }

  private async pushOutbox() {
    while (this.current.outbox.length > 0) {
      const batch = this.chooseBatch(this.current.outbox);
      const answer = await this.options.transport.push({ deviceId: this.current.deviceId, mutations: batch });
      const sent = new Set<string>(batch.map((mutation) => mutation.id));
      const accepted = new Set<string>(answer.acceptedMutationIds.filter((id) => sent.has(id)));
      if (accepted.size === 0) return;
      const snapshot = this.current;
      await this.commit({ ...snapshot, outbox: snapshot.outbox.filter((mutation) => !accepted.has(mutation.id)) });
    }
  }

  private async pullUntilCurrent() {
    for (;;) {
      const cursor: SyncCursor | undefined = this.current.cursor;
      const answer = await this.options.transport.pull({
        deviceId: this.current.deviceId,
        limit: this.pullLimit,
        ...(cursor === undefined ? {} : { after: cursor }),
      } as SyncPullRequest);
      await this.applyPull(answer);
      if (!answer.hasMore) return;
    }
  }

  private async applyPull(answer: SyncPullResponse) {
    const snapshot = this.current;
    if (answer.mutations.length === 0 && answer.cursor === snapshot.cursor) return;
    let clock = snapshot.clock;
    const now = this.now();
    const byDocument = new Map<string, SyncMutation[]>();
    for (const mutation of answer.mutations) {
      clock = advanceSyncClock(clock, now, mutation.clock);
      const storageKey = syncDocumentStorageKey(mutation.document);
      const group = byDocument.get(storageKey);
      if (group) group.push(mutation);
      else byDocument.set(storageKey, [mutation]);
    }
    const documents: Record<string, SyncDocumentState> = { ...snapshot.documents };
    for (const [storageKey, mutations] of byDocument) {
      const state = Object.hasOwn(documents, storageKey) ? documents[storageKey]! : EMPTY_SYNC_DOCUMENT_STATE;
      const next = applySyncMutations(state, mutations);
      if (next !== state) documents[storageKey] = next;
    }
    await this.commit({ ...snapshot, clock, documents, cursor: answer.cursor });
  }
}
