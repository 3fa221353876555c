// Schema-checked localStorage access and the storage adapters of the persisted stores.
import { Schema } from "effect";

export type LocalStorageOperation = "read" | "decode" | "encode" | "update" | "write" | "remove" | "notify";

export class LocalStorageOperationError extends Error {
  override readonly name = "LocalStorageOperationError";
  constructor(
    readonly operation: LocalStorageOperation,
    readonly storageKey: string,
    override readonly cause: unknown,
  ) {
    super(`Failed to ${operation} local storage item ${storageKey}.`);
  }
}

/** The storage interface of persisted stores; writes take text unless a store writes values of its own. */
export interface StateStorage<V = string> {
  readonly getItem: (name: string) => string | null | Promise<string | null>;
  readonly setItem: (name: string, value: V) => void | Promise<void>;
  readonly removeItem: (name: string) => void | Promise<void>;
}

/** A storage that answers at once, as the page's localStorage does. */
export interface SyncStateStorage extends StateStorage {
  readonly getItem: (name: string) => string | null;
  readonly setItem: (name: string, value: string) => void;
  readonly removeItem: (name: string) => void;
}

export const createMemoryStorage = (): SyncStateStorage => {
  const items = new Map<string, string>();
  return {
    getItem: (name) => items.get(name) ?? null,
    setItem: (name, value) => void items.set(name, String(value)),
    removeItem: (name) => void items.delete(name),
  };
};

const fallback = createMemoryStorage();
const pageStorage = (): StateStorage => (typeof window === "undefined" ? fallback : window.localStorage);

const attempt = <A>(operation: LocalStorageOperation, key: string, run: () => A): A => {
  try {
    return run();
  } catch (cause) {
    throw new LocalStorageOperationError(operation, key, cause);
  }
};

export const getLocalStorageItem = <A, I>(key: string, schema: Schema.Schema<A, I>): A | null => {
  const text = attempt("read", key, () => pageStorage().getItem(key));
  if (typeof text !== "string" || text === "") return null;
  return attempt("decode", key, () => Schema.decodeUnknownSync(schema)(JSON.parse(text)));
};

export const setLocalStorageItem = <A, I>(key: string, value: A, schema: Schema.Schema<A, I>): void => {
  const text = attempt("encode", key, () => JSON.stringify(Schema.encodeSync(schema)(value)));
  attempt("write", key, () => pageStorage().setItem(key, text));
};

export const removeLocalStorageItem = (key: string): void => {
  attempt("remove", key, () => pageStorage().removeItem(key));
};

const STORAGE_PROBE_KEY = "kavricode:storage-probe";

/**
 * The candidate when it has all three operations and takes a write (blocked, disabled or full storage throws on
 * every write), else a fresh in-memory storage that lasts as long as the page.
 */
export function resolveStorage(candidate: SyncStateStorage | null | undefined): SyncStateStorage;
export function resolveStorage(candidate: Partial<StateStorage> | null | undefined): StateStorage;
export function resolveStorage(candidate: Partial<StateStorage> | null | undefined): StateStorage {
  if (
    !candidate ||
    typeof candidate.getItem !== "function" ||
    typeof candidate.setItem !== "function" ||
    typeof candidate.removeItem !== "function"
  ) {
    return createMemoryStorage();
  }
  try {
    void candidate.setItem(STORAGE_PROBE_KEY, "1");
    void candidate.removeItem(STORAGE_PROBE_KEY);
  } catch {
    return createMemoryStorage();
  }
  return candidate as StateStorage;
}

export interface DebouncedStorage<V = string> extends StateStorage<V> {
  /** Performs the pending write now. */
  readonly flush: () => void;
}

/** Reads pass straight through; only the last write of a burst reaches the base storage. */
export const createDebouncedStorage = <V = string>(base: StateStorage<V>, delayMs = 300): DebouncedStorage<V> => {
  let pending: { name: string; value: V } | undefined;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const cancel = () => {
    if (timer !== undefined) clearTimeout(timer);
    timer = undefined;
    pending = undefined;
  };
  const flush = () => {
    const write = pending;
    cancel();
    if (write) void base.setItem(write.name, write.value);
  };
  return {
    getItem: (name) => base.getItem(name),
    setItem: (name, value) => {
      if (timer !== undefined) clearTimeout(timer);
      pending = { name, value };
      timer = setTimeout(flush, delayMs);
    },
    removeItem: (name) => {
      cancel();
      return base.removeItem(name);
    },
    flush,
  };
};
