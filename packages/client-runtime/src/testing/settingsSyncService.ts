// An in-memory account service for the settings sync engine's tests: every accepted mutation goes into one
// log, pulls page through it by cursor, and each push notifies the subscribed devices.
import type {
  SyncCursor,
  SyncMutation,
  SyncPullRequest,
  SyncPullResponse,
  SyncPushRequest,
  SyncPushResponse,
} from "@kavri/contracts";
import type { SettingsSyncStorage, SettingsSyncTransport } from "../sync/engine.ts";
import type { SyncEngineSnapshot } from "../sync/registers.ts";

const cursorAt = (position: number) => `c${position}` as SyncCursor;
const positionOf = (cursor: string | undefined) => (cursor === undefined ? 0 : Number(cursor.slice(1)));

export class InMemorySettingsSyncService {
  readonly log: SyncMutation[] = [];
  readonly pushes: SyncPushRequest[] = [];
  readonly pulls: SyncPullRequest[] = [];
  /** Which mutations the service takes; the rest are left out of the answer. */
  accept: (mutation: SyncMutation) => boolean = () => true;
  private readonly ids = new Set<string>();
  private readonly subscribers = new Set<() => void>();

  push(request: SyncPushRequest): SyncPushResponse {
    this.pushes.push(request);
    const accepted: SyncMutation["id"][] = [];
    for (const mutation of request.mutations) {
      if (!this.accept(mutation)) continue;
      if (!this.ids.has(mutation.id)) {
        this.ids.add(mutation.id);
        this.log.push(mutation);
      }
      accepted.push(mutation.id);
    }
    for (const notify of [...this.subscribers]) notify();
    return { acceptedMutationIds: accepted, cursor: cursorAt(this.log.length) };
  }

  pull(request: SyncPullRequest): SyncPullResponse {
    this.pulls.push(request);
    const start = positionOf(request.after);
    const mutations = this.log.slice(start, start + request.limit);
    const end = start + mutations.length;
    return { mutations, cursor: cursorAt(end), hasMore: end < this.log.length };
  }

  /** A transport straight to this service; each call goes through a JSON round trip, as over the wire. */
  transport(): SettingsSyncTransport {
    const roundTrip = <T>(value: T): T => JSON.parse(JSON.stringify(value)) as T;
    return {
      push: async (request) => roundTrip(this.push(roundTrip(request))),
      pull: async (request) => roundTrip(this.pull(roundTrip(request))),
      subscribe: (onChange) => {
        this.subscribers.add(onChange);
        return () => this.subscribers.delete(onChange);
      },
    };
  }

  subscriberCount(): number {
    return this.subscribers.size;
  }
}

/** Storage in memory, with counters and switches that make the next saves or loads fail. */
export class MemorySyncStorage implements SettingsSyncStorage {
  saves = 0;
  loads = 0;
  failSaves = 0;
  failLoads = 0;
  constructor(public stored?: SyncEngineSnapshot) {}
  load = async () => {
    this.loads += 1;
    if (this.failLoads > 0) {
      this.failLoads -= 1;
      throw new Error("storage is not available");
    }
    return this.stored === undefined ? undefined : structuredClone(this.stored);
  };
  save = async (snapshot: SyncEngineSnapshot) => {
    if (this.failSaves > 0) {
      this.failSaves -= 1;
      throw new Error("disk full");
    }
    this.saves += 1;
    this.stored = structuredClone(snapshot);
  };
}
