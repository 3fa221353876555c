// The in-app browser's placement while the right panel's edge is dragged: every pointer step resizes the panel,
// lays the tab's viewport out again (fill, and an iPhone preset under the device toolbar) and reports bounds for
// the desktop view; the reports are coalesced to one placement per frame. Prints the placements sent per second
// against the reports made (240 pointer steps a second over 60 frames), and times one report in the table.
//
// Run from the repository root:  npx vitest bench --run --config bench/web/vitest.config.ts previewBounds
import { bench, describe } from "vitest";
import { createBoundsScheduler, type PreviewBounds } from "../../apps/web/src/features/preview/previewChrome.logic.ts";
import {
  resolveBrowserDeviceViewportLayout,
  resolveBrowserViewportLayout,
  type FixedViewportSetting,
} from "../../apps/web/src/features/preview/previewViewport.logic.ts";

const FRAME_MS = 1000 / 60;
const POINTER_HZ = 240;
const PRESET: FixedViewportSetting = { _tag: "preset", width: 375, height: 667, presetId: "iphone-se" };

function simulateDrag(seconds: number, fixed: boolean) {
  let frameQueue: Array<() => void> = [];
  let sent = 0;
  const scheduler = createBoundsScheduler(() => void (sent += 1), {
    request: (run) => frameQueue.push(run),
    cancel: () => undefined,
  });
  const steps = seconds * POINTER_HZ;
  let nextFrameAt = FRAME_MS;
  for (let step = 0; step < steps; step += 1) {
    const at = (step * 1000) / POINTER_HZ;
    while (at >= nextFrameAt) {
      const due = frameQueue;
      frameQueue = [];
      for (const run of due) run();
      nextFrameAt += FRAME_MS;
    }
    // The panel grows by 1.5 px per step from 540 px; the window is 1400 × 900.
    const width = 540 + step * 1.5;
    const container = { width, height: 860 };
    const layout = fixed ? resolveBrowserDeviceViewportLayout(container, PRESET, 1) : resolveBrowserViewportLayout(container, { _tag: "fill" }, 1);
    const bounds: PreviewBounds = { x: 1400 - width + layout.viewportX, y: 40 + layout.viewportY, width: layout.viewportWidth, height: layout.viewportHeight, scale: layout.viewportScale };
    scheduler.schedule(bounds);
  }
  for (const run of frameQueue) run();
  return { reports: steps, sent };
}

for (const fixed of [false, true]) {
  const { reports, sent } = simulateDrag(10, fixed);
  console.log(
    `${fixed ? "iPhone SE preset with the device toolbar" : "fill"}: ${(reports / 10).toFixed(0)} layout reports/s -> ${(sent / 10).toFixed(1)} bounds updates/s to the desktop (goal: at most one per frame, 60/s)`,
  );
}

describe("one bounds report while dragging the panel edge", () => {
  let step = 0;
  const scheduler = createBoundsScheduler(() => undefined, { request: () => 0, cancel: () => undefined });
  bench("fill: layout and schedule", () => {
    step = (step + 1) % 400;
    const layout = resolveBrowserViewportLayout({ width: 540 + step, height: 860 }, { _tag: "fill" }, 1);
    scheduler.schedule({ x: layout.viewportX, y: layout.viewportY, width: layout.viewportWidth, height: layout.viewportHeight, scale: layout.viewportScale });
  });
  bench("preset under the device toolbar: layout and schedule", () => {
    step = (step + 1) % 400;
    const layout = resolveBrowserDeviceViewportLayout({ width: 540 + step, height: 860 }, PRESET, 1.25);
    scheduler.schedule({ x: layout.viewportX, y: layout.viewportY, width: layout.viewportWidth, height: layout.viewportHeight, scale: layout.viewportScale * 1.25 });
  });
});
