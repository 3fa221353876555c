// Dot timings of the 4 × 4 matrix loader. The steps are fractions of one cycle, which must equal the
// stylesheet's `--matrix-cycle` (1.2 s).
export const MATRIX_CYCLE_MS = 1200;
export const MATRIX_CORNERS = [0, 3, 12, 15] as const;
export const MATRIX_RING = [1, 2, 7, 11, 14, 13, 8, 4] as const;
export const MATRIX_INNER = [5, 6, 9, 10] as const;
export const MATRIX_TWINKLE = [7, 2, 11, 5, 14, 9, 0, 12, 3, 15, 6, 10, 13, 1, 8, 4] as const;

export type MatrixLoaderVariant = "scan" | "twinkle" | "orbit" | "pulse";

export interface MatrixDot {
  /** Delay in whole milliseconds, or undefined for a dot that holds still or is a gap. */
  delay: number | undefined;
  still: boolean;
  gap: boolean;
}

function delayOf(variant: MatrixLoaderVariant, dot: number): number | undefined {
  switch (variant) {
    case "scan":
      return Math.round((dot % 4) * (MATRIX_CYCLE_MS / 10));
    case "twinkle":
      return Math.round((MATRIX_TWINKLE[dot] ?? 0) * (MATRIX_CYCLE_MS / 16));
    case "orbit": {
      const place = MATRIX_RING.indexOf(dot as never);
      return place < 0 ? undefined : Math.round(place * (MATRIX_CYCLE_MS / 8));
    }
    case "pulse":
      return (MATRIX_INNER as readonly number[]).includes(dot) ? 0 : Math.round(MATRIX_CYCLE_MS * 0.16);
  }
}

export function matrixDots(variant: MatrixLoaderVariant, rounded: boolean): MatrixDot[] {
  return Array.from({ length: 16 }, (_, dot) => {
    const gap = rounded && (MATRIX_CORNERS as readonly number[]).includes(dot);
    const delay = gap ? undefined : delayOf(variant, dot);
    return { delay, still: !gap && delay === undefined, gap };
  });
}
