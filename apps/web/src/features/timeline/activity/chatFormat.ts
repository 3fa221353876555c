// Number formats of the chat surfaces: diff-stat counts and the conversation scoreboard. The diff-stat counts are
// the changed-files card's, so every surface writes them alike.
import { diffStatAccessibleLabel } from "../../diff/index.ts";

export { formatCompactDiffCount } from "../../diff/index.ts";

export const hasNonZeroStat = (stat: { readonly additions: number; readonly deletions: number }): boolean =>
  stat.additions > 0 || stat.deletions > 0;

export const diffStatLabelAriaLabel = (additions: number, deletions: number): string => diffStatAccessibleLabel({ additions, deletions });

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
