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

/** The storage interface of persisted stores. */
export interface StateStorage {
  readonly getItem: (name: string) => string | null | Promise<string | null>;
  readonly setItem: (name: string, value: string) => void | Promise<void>;
  readonly removeItem: (name: string) => void | Promise<void>;
}

export const createMemoryStorage = (): StateStorage => {
  const items = new Map<string, string>();
  return {
    getItem: (name) => items.get(name) ?? null,
    setItem: (name, value) => void items.set(name, value),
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

export const resolveStorage = (candidate: Partial<StateStorage> | null | undefined): StateStorage =>
  candidate &&
  typeof candidate.getItem === "function" &&
  typeof candidate.setItem === "function" &&
  typeof candidate.removeItem === "function"
    ? (candidate as StateStorage)
    : createMemoryStorage();

export interface DebouncedStorage extends StateStorage {
  /** Performs the pending write now. */
  readonly flush: () => void;
}

/** Reads pass straight through; only the last write of a burst reaches the base storage. */
export const createDebouncedStorage = (base: StateStorage, delayMs = 300): DebouncedStorage => {
  let pending: { name: string; value: string } | undefined;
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
