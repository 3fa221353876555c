// One collator for every locale-aware tie-break of the interface's lists, so all of them agree.
const collator = new Intl.Collator(undefined, { sensitivity: "variant", numeric: false });
export const compareLocale = (a: string, b: string): number => collator.compare(a, b);
