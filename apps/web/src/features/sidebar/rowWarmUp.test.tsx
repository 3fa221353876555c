import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { elapsedClockTimerState } from "./clocks.tsx";
import { buildSampleRows, warmUpThreadRowsWhenIdle } from "./rowWarmUp.tsx";

const NOW = Date.parse("2026-03-02T10:00:00.000Z");

// The rows that went through the document while `run` ran (they are gone again by its end).
const rowsBuiltDuring = (run: () => void): string[] => {
  const observer = new MutationObserver(() => undefined);
  observer.observe(document.body, { childList: true, subtree: true });
  run();
  const rows = observer
    .takeRecords()
    .flatMap((record) => [...record.addedNodes])
    .flatMap((node) => (node instanceof HTMLElement ? [...(node.matches('[data-slot="thread-row"]') ? [node] : []), ...node.querySelectorAll<HTMLElement>('[data-slot="thread-row"]')] : []));
  observer.disconnect();
  return rows.map((row) => row.textContent ?? "");
};

// The window's size observer reports nothing here (the sample is gone before any report could come).
class SilentResizeObserver {
  observe() {}
  unobserve() {}
  disconnect() {}
}

describe("warming the thread rows up", () => {
  beforeEach(() => vi.stubGlobal("ResizeObserver", SilentResizeObserver));
  afterEach(() => {
    vi.unstubAllGlobals();
    document.body.replaceChildren();
  });

  it("builds every kind of row and leaves the page as it was: no element, no clock ticking", () => {
    const before = document.body.innerHTML;
    const rows = rowsBuiltDuring(() => buildSampleRows(NOW));
    // cards at rest, pinned, working, failed and awaiting approval; a settled and a snoozed one-line row
    expect(rows).toHaveLength(7);
    expect(document.body.innerHTML).toBe(before);
    expect(elapsedClockTimerState()).toEqual({ listeners: 0, running: false });
  });

  it.each([
    { case: "a long idle moment after short ones", moments: [4, 8, 30], rowsOnPage: false, built: true },
    { case: "a list that already shows rows", moments: [30], rowsOnPage: true, built: false },
    { case: "a page never idle long enough", moments: Array.from({ length: 40 }, () => 4), rowsOnPage: false, built: false },
  ])("waits for an idle moment that holds it: $case", ({ moments, rowsOnPage, built }) => {
    const queued: IdleRequestCallback[] = [];
    vi.stubGlobal("requestIdleCallback", (callback: IdleRequestCallback) => queued.push(callback));
    if (rowsOnPage) document.body.innerHTML = '<div data-slot="thread-row">a row</div>';
    const rows = rowsBuiltDuring(() => {
      warmUpThreadRowsWhenIdle();
      for (const remaining of moments) queued.shift()?.({ didTimeout: false, timeRemaining: () => remaining });
    });
    expect(rows.length > 0).toBe(built);
    expect(queued).toHaveLength(0);
  });
});
