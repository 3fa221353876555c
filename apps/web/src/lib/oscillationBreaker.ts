// Stops a feedback loop (a layout effect that keeps re-triggering itself) once it fires too often in a window.

export interface OscillationBreaker {
  /** Counts one occurrence; true when the breaker is, or has just become, tripped. */
  readonly hit: (now?: number) => boolean;
  readonly isTripped: (now?: number) => boolean;
}

export const createOscillationBreaker = (
  limit: number,
  windowMs: number,
  cooldownMs: number,
  onTrip?: (limit: number) => void,
): OscillationBreaker => {
  let stamps: Array<number> = [];
  let trippedUntil = Number.NEGATIVE_INFINITY;
  const isTripped = (now = Date.now()) => now < trippedUntil;
  return {
    isTripped,
    hit: (now = Date.now()) => {
      if (isTripped(now)) return true;
      stamps.push(now);
      let drop = 0;
      while (drop < stamps.length && stamps[drop]! < now - windowMs) drop += 1;
      if (drop > 0) stamps = stamps.slice(drop);
      if (stamps.length < limit) return false;
      trippedUntil = now + cooldownMs;
      stamps = [];
      onTrip?.(limit);
      return true;
    },
  };
};
