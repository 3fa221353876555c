/** The typeahead prefix clears this long after the last key. */
export const TYPEAHEAD_RESET_MS = 750;

/**
 * One typeahead step over `labels` from index `from`: the new prefix and the first matching index, or −1.
 * Repeating one letter cycles through the labels that start with it.
 */
export function typeaheadStep(prefix: string, key: string, labels: readonly string[], from: number) {
  const lower = key.toLowerCase();
  const repeated = prefix.length > 0 && [...prefix].every((char) => char === lower);
  const next = repeated ? lower : prefix + lower;
  const start = repeated || next.length === 1 ? from + 1 : Math.max(0, from);
  for (let step = 0; step < labels.length; step++) {
    const index = (((start + step) % labels.length) + labels.length) % labels.length;
    if (labels[index]!.trim().toLowerCase().startsWith(next)) return { prefix: next, index };
  }
  return { prefix: next, index: -1 };
}

/** A one-character key without Ctrl, Meta or Alt. */
export function isTypeaheadKey(event: { key: string; ctrlKey: boolean; metaKey: boolean; altKey: boolean }): boolean {
  return [...event.key].length === 1 && !event.ctrlKey && !event.metaKey && !event.altKey;
}

/** List navigation's move for a key: the index to highlight, or undefined when the key is not a move. */
export function navigationTarget(key: string, current: number, count: number, loop: boolean): number | undefined {
  if (count === 0) return undefined;
  switch (key) {
    case "ArrowDown":
      if (current < 0) return 0;
      if (current >= count - 1) return loop ? 0 : current;
      return current + 1;
    case "ArrowUp":
      if (current < 0) return count - 1;
      if (current === 0) return loop ? count - 1 : 0;
      return current - 1;
    case "Home":
      return 0;
    case "End":
      return count - 1;
    default:
      return undefined;
  }
}
