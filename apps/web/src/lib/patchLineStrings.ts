// Stands in for the view library's string copy in the page's build (see tools/patchLineStrings.ts): the same
// functions, a copy made by the script engine instead of a text decoder, so a parsed patch's lines are the page's
// own strings rather than the browser's.

/** `value` as a string of its own, which keeps no longer string alive. */
export function detachString(value: string): string {
  return value.length === 0 ? value : (JSON.parse(JSON.stringify(value)) as string);
}

/** The library's copy keeps a buffer between patches; this one has none. */
export function releaseStringDetachBuffer(): void {}
