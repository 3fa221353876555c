import { describe, expect, it } from "vitest";
import {
  advanceTerminalSelectionClickSequence,
  shouldReportTerminalMouse,
  terminalGridCellAt,
  terminalGridCellClamped,
  vtMouseButton,
  vtMouseButtonFromButtons,
  type TerminalClickSequence,
} from "./vtPointer.logic.ts";

const plain = { shiftKey: false, ctrlKey: false, metaKey: false };

describe("terminal pointer rules", () => {
  it("reports the mouse only to a tracking program, and Shift, Ctrl or Meta select instead", () => {
    expect(shouldReportTerminalMouse(true, plain)).toBe(true);
    expect(shouldReportTerminalMouse(false, plain)).toBe(false);
    for (const held of ["shiftKey", "ctrlKey", "metaKey"] as const) expect(shouldReportTerminalMouse(true, { ...plain, [held]: true })).toBe(false);
  });

  it("maps DOM buttons and held-button masks to the core's buttons", () => {
    expect([0, 1, 2, 3, 4, 5].map(vtMouseButton)).toEqual([1, 3, 2, 4, 5, null]);
    expect([0, 1, 2, 4, 8, 16, 6].map(vtMouseButtonFromButtons)).toEqual([null, 1, 2, 3, 4, 5, 3]);
  });

  it("counts quick clicks in place up to three, then starts again", () => {
    let sequence: TerminalClickSequence | null = null;
    const counts: number[] = [];
    for (const [time, x] of [
      [0, 10],
      [200, 11],
      [400, 12],
      [600, 12],
      [1200, 12],
      [1300, 30],
    ] as const) {
      sequence = advanceTerminalSelectionClickSequence(sequence, { time, x, y: 5 });
      counts.push(sequence.count);
    }
    // a fourth quick click starts over; a slow one and a far one start new sequences
    expect(counts).toEqual([1, 2, 3, 1, 1, 1]);
  });

  it("finds the cell under a point, null outside the grid, clamped for drags", () => {
    const grid = { left: 10, top: 20, inset: 4, originY: 14, cellWidth: 8, cellHeight: 16, cols: 80, rows: 24 };
    expect(terminalGridCellAt(grid, 10 + 4 + 8 * 3 + 1, 20 + 14 + 16 * 2 + 1)).toEqual({ x: 3, y: 2 });
    expect(terminalGridCellAt(grid, 12, 40)).toBeNull();
    expect(terminalGridCellAt(grid, 14 + 80 * 8, 40)).toBeNull();
    expect(terminalGridCellClamped(grid, 0, 9999)).toEqual({ x: 0, y: 23 });
  });
});
