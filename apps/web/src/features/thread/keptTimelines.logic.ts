// Which thread timelines the thread view keeps mounted: the shown one and the few viewed just before it, so that
// switching back shows rows already built. A timeline never moves while it stays (moving a scrolled element in the
// document would lose its layout): a newly mounted one goes first, so the first in the document is the newest, and
// recency decides which one goes when one too many is kept.

export const KEPT_TIMELINE_LIMIT = 4;

export interface KeptTimelines {
  /** Newest mounted first. */
  readonly keys: ReadonlyArray<string>;
  /** Most recently shown first. */
  readonly recency: ReadonlyArray<string>;
}

export const NO_KEPT_TIMELINES: KeptTimelines = { keys: [], recency: [] };

/**
 * Shows `active` (mounting it when new) and keeps at most `limit` timelines, the least recently shown going first;
 * `gone(key)` drops a kept one whose thread no longer exists (never the shown one). Unchanged input gives back
 * `kept` itself.
 */
export const reconcileKeptTimelines = (
  kept: KeptTimelines,
  active: string | null,
  gone: (key: string) => boolean,
  limit: number = KEPT_TIMELINE_LIMIT,
): KeptTimelines => {
  const recency = active === null ? [] : [active];
  for (const key of kept.recency) {
    if (key === active || gone(key)) continue;
    if (recency.length >= Math.max(1, limit)) break;
    recency.push(key);
  }
  const staying = new Set(recency);
  const keys = kept.keys.filter((key) => staying.has(key));
  if (active !== null && !kept.keys.includes(active)) keys.unshift(active);
  const same = (a: ReadonlyArray<string>, b: ReadonlyArray<string>) => a.length === b.length && a.every((key, i) => key === b[i]);
  return same(keys, kept.keys) && same(recency, kept.recency) ? kept : { keys, recency };
};
