/**
 * Values made the first time anything reads them, then kept. Building a schema costs time at the interface's start
 * (every schema is a class with its own syntax tree), and most of them serve records the first screen never reads:
 * these stand in for them until first use. Every read, call, `new`, `in` and `instanceof` goes to the value made, so
 * decoding, encoding and their error texts are the value's own.
 */
const standIn = <A extends object>(target: object, make: () => A): A => {
  let made: A | undefined;
  const value = (): A => (made ??= make());
  const stand: A = new Proxy(target as A, {
    get: (_, key) => {
      const real = value();
      return Reflect.get(real, key, real) as unknown;
    },
    has: (_, key) => Reflect.has(value(), key),
    set: (_, key, next) => Reflect.set(value(), key, next),
    ownKeys: () => Reflect.ownKeys(value()),
    getOwnPropertyDescriptor: (_, key) => {
      // What the stand-in's own target holds fixed (a function's `prototype`, a list's `length`) is reported as the
      // target holds it, as proxies must; everything else as the made value has it.
      const fixed = Reflect.getOwnPropertyDescriptor(target, key);
      if (fixed?.configurable === false && key !== "length") return fixed;
      const own = Reflect.getOwnPropertyDescriptor(value(), key);
      return own && key !== "length" ? { ...own, configurable: true } : own;
    },
    apply: (_, self, args) => Reflect.apply(value() as unknown as (...args: Array<unknown>) => unknown, self, args),
    construct: (_, args, newTarget) => {
      const real = value() as unknown as new (...args: Array<unknown>) => object;
      return Reflect.construct(real, args, newTarget === stand ? real : newTarget);
    },
    getPrototypeOf: () => Reflect.getPrototypeOf(value()),
  });
  return stand;
};

/** A schema (or any object or function) made on first use. */
export const lazyValue = <A extends object>(make: () => A): A =>
  // a plain function: a schema may be called or constructed, and a function's own `prototype` is writable, so the
  // made value's `prototype` can be read through the stand-in
  standIn(function lazy() {}, make);

/** A list made on first use; `Array.isArray` holds for it. */
export const lazyList = <A extends ReadonlyArray<unknown>>(make: () => A): A => standIn([], make);
