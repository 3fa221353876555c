// Structural sharing: a freshly derived value keeps the references of every part that did not change, so
// equality-by-reference consumers (memos, keyed lists) do not rerun for an equal rebuild.

const isPlainObject = (value: unknown): value is Record<string, unknown> => {
  if (value === null || typeof value !== "object") return false;
  const proto = Object.getPrototypeOf(value) as unknown;
  return proto === Object.prototype || proto === null;
};

export const replaceEqualDeep = <T>(previous: unknown, next: T): T => {
  if (previous === next) return previous as T;
  if (Array.isArray(previous) && Array.isArray(next)) {
    const out = next.map((item, index) => replaceEqualDeep(previous[index], item));
    const equal = previous.length === next.length && out.every((item, index) => item === previous[index]);
    return (equal ? previous : out) as T;
  }
  if (isPlainObject(previous) && isPlainObject(next)) {
    const keys = Object.keys(next);
    const out: Record<string, unknown> = {};
    let equal = Object.keys(previous).length === keys.length;
    for (const key of keys) {
      const value = replaceEqualDeep(previous[key], next[key]);
      out[key] = value;
      if (!(key in previous) || value !== previous[key]) equal = false;
    }
    return (equal ? previous : out) as T;
  }
  return next;
};
