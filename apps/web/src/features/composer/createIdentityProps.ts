// Props read one key at a time: each key gets its own derived value on first read, compared by identity, so a
// consumer reruns only when that key's value is replaced. The derived values live as long as the owner that made
// this object: a first read from a short-lived child reaction must not take the cached value down with it.
import { createMemo, getOwner, runWithOwner, type Accessor } from "solid-js";

export function createIdentityProps<T extends object>(source: T): T {
  const owner = getOwner();
  const memos = new Map<PropertyKey, Accessor<unknown>>();
  return new Proxy(source, {
    get(target, key) {
      let memo = memos.get(key);
      if (!memo) {
        memo = runWithOwner(owner, () => createMemo(() => Reflect.get(target, key)))!;
        memos.set(key, memo);
      }
      return memo();
    },
  });
}
