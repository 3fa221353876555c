// The spread of a benchmark's samples as the figures print it: mean, median, tail and worst, rounded for reading.

export interface SampleFigures {
  readonly n: number;
  readonly mean: string;
  readonly p50: string;
  readonly p95: string;
  readonly max: string;
}

/** The figures of a non-empty list of samples (`digits` after the point). */
export const sampleFigures = (values: readonly number[], digits = 1): SampleFigures => {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q: number) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))]!;
  const mean = values.reduce((sum, value) => sum + value, 0) / values.length;
  return { n: values.length, mean: mean.toFixed(digits), p50: at(0.5).toFixed(digits), p95: at(0.95).toFixed(digits), max: sorted.at(-1)!.toFixed(digits) };
};

/** "mean …, p50 …, p95 …, max …", or "-" when there is no sample. */
export const sampleLine = (values: readonly number[], digits = 1): string => {
  if (values.length === 0) return "-";
  const { mean, p50, p95, max } = sampleFigures(values, digits);
  return `mean ${mean}, p50 ${p50}, p95 ${p95}, max ${max}`;
};
