/**
 * Values made the first time anything reads them, then kept. Building a schema costs time at the interface's start
 * (every schema is a class with its own syntax tree), and most of them serve records the first screen never reads:
 * these stand in for them until first use. Every read, call, `new`, `in` and `instanceof` goes to the value made, so
 * decoding, encoding and their error texts are the value's own.
 */
interface Pending {
  readonly make: () => object;
  made?: object;
  stand?: object;
}

// Each stand-in's target is its own, so the target finds what to make; one set of traps serves every stand-in
// (the contracts make some 850 of them while the main script loads, and traps of their own were nine functions and
// their scope each).
const pending = new WeakMap<object, Pending>();

const valueOf = (target: object): object => {
  const entry = pending.get(target)!;
  return (entry.made ??= entry.make());
};

const traps: ProxyHandler<object> = {
  get: (target, key) => {
    const real = valueOf(target);
    return Reflect.get(real, key, real) as unknown;
  },
  has: (target, key) => Reflect.has(valueOf(target), key),
  set: (target, key, next) => Reflect.set(valueOf(target), key, next),
  ownKeys: (target) => Reflect.ownKeys(valueOf(target)),
  getOwnPropertyDescriptor: (target, key) => {
    // What the stand-in's own target holds fixed (a function's `prototype`, a list's `length`) is reported as the
    // target holds it, as proxies must; everything else as the made value has it.
    const fixed = Reflect.getOwnPropertyDescriptor(target, key);
    if (fixed?.configurable === false && key !== "length") return fixed;
    const own = Reflect.getOwnPropertyDescriptor(valueOf(target), key);
    return own && key !== "length" ? { ...own, configurable: true } : own;
  },
  apply: (target, self, args) => Reflect.apply(valueOf(target) as (...args: Array<unknown>) => unknown, self, args),
  construct: (target, args, newTarget) => {
    const real = valueOf(target) as new (...args: Array<unknown>) => object;
    return Reflect.construct(real, args, newTarget === pending.get(target)!.stand ? real : newTarget);
  },
  getPrototypeOf: (target) => Reflect.getPrototypeOf(valueOf(target)),
};

const standIn = <A extends object>(target: object, make: () => A): A => {
  const entry: Pending = { make };
  pending.set(target, entry);
  const stand = new Proxy(target, traps) as A;
  entry.stand = stand;
  return stand;
};

/** A schema (or any object or function) made on first use. */
export const lazyValue = <A extends object>(make: () => A): A =>
  // a plain function: a schema may be called or constructed, and a function's own `prototype` is writable, so the
  // made value's `prototype` can be read through the stand-in
  standIn(function lazy() {}, make);

/** A list made on first use; `Array.isArray` holds for it. */
export const lazyList = <A extends ReadonlyArray<unknown>>(make: () => A): A => standIn([], make);
