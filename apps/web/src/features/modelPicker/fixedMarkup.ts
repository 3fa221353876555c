// Icons and marks the panel draws the same way on every open: built once through their component, then copied. A
// copy is one native clone, where the icon components build each attribute through reactive spreads, memos and
// class merging (a good share of the panel's creation, which happens on every open).
import { createRoot, type JSX } from "solid-js";

/**
 * A copier of what `build` draws, for markup whose attributes never change: `build` runs once (its render effects
 * run as they are created, so the markup is complete), its computations are dropped and each call returns a copy.
 */
export function fixedMarkup(build: () => JSX.Element): () => Node {
  let template: Node | undefined;
  return () => {
    template ??= createRoot((dispose) => {
      const node = build() as Node;
      dispose();
      return node;
    });
    return template.cloneNode(true);
  };
}

/** `fixedMarkup` per key, for marks that differ by a few fixed inputs (a driver's brand, an instance's badge). */
export function fixedMarkupByKey<K>(build: (key: K) => JSX.Element, keyOf: (key: K) => string): (key: K) => Node {
  const copiers = new Map<string, () => Node>();
  return (key) => {
    const id = keyOf(key);
    let copy = copiers.get(id);
    if (copy === undefined) {
      copy = fixedMarkup(() => build(key));
      copiers.set(id, copy);
    }
    return copy();
  };
}
