// The routed thread field by field. The thread object is replaced on every streamed token, so a unit that reads
// `thread.session` from it would rerun for each token. This gives one stable object instead: each field read
// through it is a memo of that field alone (made on first read, for the life of the view), so a reader reruns
// only when a field it read changes, or when the view switches to another thread and the field's value with it.
import { createMemo, getOwner, runWithOwner, type Accessor } from "solid-js";

export interface ThreadFields<T extends object> {
  /** The stable field-by-field view of the thread, or null while there is none. */
  readonly thread: Accessor<T | null>;
  /** Whether there is a thread; changes only when one comes or goes. */
  readonly present: Accessor<boolean>;
}

/** Must run inside a reactive owner: the field memos belong to it. */
export const createThreadFields = <T extends object>(source: Accessor<T | null>): ThreadFields<T> => {
  const owner = getOwner();
  const present = createMemo(() => source() !== null);
  const fields = new Map<PropertyKey, Accessor<unknown>>();
  const field = (key: PropertyKey): Accessor<unknown> => {
    let memo = fields.get(key);
    if (!memo) {
      // Owned by the view, not by whichever computation read the field first.
      memo = runWithOwner(owner, () => createMemo(() => (source() as Record<PropertyKey, unknown> | null)?.[key]))!;
      fields.set(key, memo);
    }
    return memo;
  };
  const view = new Proxy({} as T, {
    get: (_target, key) => field(key)(),
    has: (_target, key) => {
      const current = source();
      return current !== null && key in current;
    },
    ownKeys: () => Reflect.ownKeys(source() ?? {}),
    getOwnPropertyDescriptor: (_target, key) => {
      const current = source();
      if (current === null || !Object.prototype.hasOwnProperty.call(current, key)) return undefined;
      return { configurable: true, enumerable: true, writable: false, value: field(key)() };
    },
    set: () => false,
  });
  return { thread: () => (present() ? view : null), present };
};
