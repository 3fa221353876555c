// Props read one key at a time: each key gets its own derived value on first read, compared by identity, so a
// consumer reruns only when that key's value is replaced.
import { createMemo, type Accessor } from "solid-js";

export function createIdentityProps<T extends object>(source: T): T {
  const memos = new Map<PropertyKey, Accessor<unknown>>();
  return new Proxy(source, {
    get(target, key) {
      let memo = memos.get(key);
      if (!memo) {
        memo = createMemo(() => Reflect.get(target, key));
        memos.set(key, memo);
      }
      return memo();
    },
  });
}
