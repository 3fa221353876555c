// The one custom clip of this device, in IndexedDB (the bytes are too large for text storage). This slot is what
// plays; the settings carry only its descriptor. Every failure reads as "no clip": the built-ins still work.
import { openDB, type IDBPDatabase } from "idb";

export interface StoredCustomSound {
  readonly id: string;
  readonly name: string;
  readonly mimeType: string;
  readonly durationMs: number;
  readonly sizeBytes: number;
  /** Content address, lower-case hex. */
  readonly sha256: string;
  readonly updatedAt: number;
  readonly bytes: Uint8Array;
}

const DATABASE = "kavricode:audio";
const STORE = "custom-chime";
const KEY = "current";

let revision = 0;
const listeners = new Set<() => void>();

/** IndexedDB tells no other part of the page about a write; this does, so playback sees a clip the sync fetched. */
const publish = (): void => {
  revision += 1;
  for (const listener of [...listeners]) listener();
};

export const subscribeCustomSoundChanges = (listener: () => void): (() => void) => {
  listeners.add(listener);
  return () => listeners.delete(listener);
};

export const getCustomSoundRevision = (): number => revision;

const open = (): Promise<IDBPDatabase | undefined> => {
  if (typeof indexedDB === "undefined") return Promise.resolve(undefined);
  return new Promise((resolve) => {
    try {
      openDB(DATABASE, 1, {
        upgrade(db) {
          if (!db.objectStoreNames.contains(STORE)) db.createObjectStore(STORE);
        },
        blocked: () => resolve(undefined),
      }).then(resolve, () => resolve(undefined));
    } catch {
      resolve(undefined);
    }
  });
};

/** The requests this slot makes. */
interface Store {
  get(key: string): Promise<unknown>;
  put(value: unknown, key: string): Promise<unknown>;
  delete(key: string): Promise<void>;
}

/** One request in one transaction on a fresh connection, closed afterwards; nothing on any failure. */
const withStore = async <T>(mode: IDBTransactionMode, run: (store: Store) => Promise<T>): Promise<{ ok: boolean; value?: T }> => {
  const db = await open();
  if (!db) return { ok: false };
  try {
    const transaction = db.transaction(STORE, mode);
    const value = await run(transaction.store as unknown as Store);
    // a write counts only once its transaction has committed
    await transaction.done;
    return { ok: true, value };
  } catch {
    return { ok: false };
  } finally {
    db.close();
  }
};

const isStoredCustomSound = (value: unknown): value is StoredCustomSound => {
  if (typeof value !== "object" || value === null) return false;
  const record = value as Record<string, unknown>;
  // a structured clone may come back from another realm, so the byte array is recognised by its tag
  return typeof record["id"] === "string" && typeof record["sha256"] === "string" && Object.prototype.toString.call(record["bytes"]) === "[object Uint8Array]";
};

export async function readCustomSound(): Promise<StoredCustomSound | null> {
  const result = await withStore<unknown>("readonly", (store) => store.get(KEY));
  return result.ok && isStoredCustomSound(result.value) ? result.value : null;
}

/** True once the store confirmed the write; only then does the page hear of it. */
export async function writeCustomSound(record: StoredCustomSound): Promise<boolean> {
  const result = await withStore("readwrite", (store) => store.put(record, KEY));
  if (result.ok) publish();
  return result.ok;
}

export async function deleteCustomSound(): Promise<void> {
  await withStore("readwrite", (store) => store.delete(KEY));
  publish();
}
