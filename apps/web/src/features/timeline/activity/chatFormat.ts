// Number formats of the chat surfaces: diff-stat counts and the conversation scoreboard.

export const hasNonZeroStat = (stat: { readonly additions: number; readonly deletions: number }): boolean =>
  stat.additions > 0 || stat.deletions > 0;

const compactUnit = (value: number, unit: string): string => {
  if (value < 10) {
    const tenths = Math.round(value * 10) / 10;
    if (tenths < 10) return `${tenths.toFixed(1).replace(/\.0$/, "")}${unit}`;
  }
  return `${Math.round(value)}${unit}`;
};

const COMPACT_UNITS: ReadonlyArray<readonly [number, string]> = [
  [1000, "k"],
  [1_000_000, "m"],
  [1_000_000_000, "b"],
];

export const formatCompactDiffCount = (n: number): string => {
  if (n < 1000) return String(n);
  for (let i = 0; i < COMPACT_UNITS.length; i++) {
    const [scale, unit] = COMPACT_UNITS[i]!;
    const value = n / scale;
    // 999,600 would otherwise read "1000k"; it belongs to the next unit.
    if (i === COMPACT_UNITS.length - 1 || Math.round(value) < 1000) return compactUnit(value, unit);
  }
  return String(n);
};

export const diffStatLabelAriaLabel = (additions: number, deletions: number): string =>
  `${additions} additions, ${deletions} deletions`;

const wholeFormatter = new Intl.NumberFormat(undefined, { maximumFractionDigits: 0 });

export const formatScoreboardCost = (dollars: number): string => {
  if (dollars < 0.01) return "<$0.01";
  if (dollars < 10) return `$${dollars.toFixed(2)}`;
  if (dollars < 1000) return `$${dollars.toFixed(1)}`;
  return `$${wholeFormatter.format(Math.round(dollars))}`;
};

export const formatScoreboardWhole = (n: number): string => wholeFormatter.format(Math.round(n));

/** Count-up animation of the scoreboard: longer for bigger jumps, capped. */
export const scoreboardCountUpDurationMs = (from: number, to: number): number =>
  Math.min(1400, 320 + Math.log10(Math.max(10, to - from)) * 260);

export const scoreboardCountUpEasing = (t: number): number => 1 - (1 - t) ** 3;
