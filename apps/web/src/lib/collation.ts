// One collator for every locale-aware tie-break of the interface's lists, so all of them agree. Made on its first
// compare: building it loads the locale's collation data, about 6 ms the first screen does not need to wait for.
let collator: Intl.Collator | undefined;
export const compareLocale = (a: string, b: string): number =>
  (collator ??= new Intl.Collator(undefined, { sensitivity: "variant", numeric: false })).compare(a, b);
