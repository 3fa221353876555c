import { createSignal } from "solid-js";
import { render } from "solid-js/web";
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { BrowserViewportRails } from "./BrowserViewportRails.tsx";
import type { FixedViewportSetting, Size } from "./previewViewport.logic.ts";

beforeEach(() => vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] }));
afterEach(() => {
  vi.useRealTimers();
  document.body.replaceChildren();
});

const LAYOUT = { canvasWidth: 800, canvasHeight: 900, viewportX: 100, viewportY: 0, viewportWidth: 375, viewportHeight: 667, viewportScale: 1, fillsPanel: false };
const FREEFORM: FixedViewportSetting = { _tag: "freeform", width: 375, height: 667 };
// The same size as a named device: another setting, though width and height agree.
const PRESET: FixedViewportSetting = { _tag: "preset", width: 375, height: 667, presetId: "iphone-se" } as FixedViewportSetting;

/** jsdom has no PointerEvent: a mouse event that carries a pointer id stands in. */
const pointer = (type: string, init: { pointerId: number; clientX: number; clientY: number }) =>
  Object.assign(new MouseEvent(type, { bubbles: true, clientX: init.clientX, clientY: init.clientY }), { pointerId: init.pointerId });

function mount() {
  const host = document.createElement("div");
  document.body.append(host);
  const [setting, setSetting] = createSignal<FixedViewportSetting>(FREEFORM);
  const previews: Array<Size | null> = [];
  const commits: Size[] = [];
  const dispose = render(
    () => (
      <BrowserViewportRails
        layout={LAYOUT}
        setting={setting()}
        zoom={1}
        available={{ width: 800, height: 900 }}
        aspectRatio={null}
        onPreview={(size) => previews.push(size)}
        onCommit={async (size) => void commits.push(size)}
      />
    ),
    host,
  );
  const rail = (direction: string) => host.querySelector<HTMLButtonElement>(`[data-viewport-rail='${direction}']`)!;
  return { setSetting, previews, commits, rail, dispose };
}

test("a key nudge pending when the setting changes to another one of the same size is dropped, not committed", () => {
  const { setSetting, previews, commits, rail, dispose } = mount();
  rail("east").dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowRight", bubbles: true }));
  expect(previews.at(-1)).toEqual({ width: 385, height: 667 });
  setSetting(PRESET);
  expect(previews.at(-1)).toBeNull();
  vi.advanceTimersByTime(200);
  expect(commits).toEqual([]);
  // A nudge from the new setting starts from it and commits after the pause.
  rail("east").dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowRight", bubbles: true }));
  vi.advanceTimersByTime(200);
  expect(commits).toEqual([{ width: 385, height: 667 }]);
  dispose();
});

test("a drag whose setting changes to another one of the same size ends without committing", () => {
  const { setSetting, previews, commits, rail, dispose } = mount();
  rail("east").dispatchEvent(pointer("pointerdown", { pointerId: 1, clientX: 475, clientY: 300 }));
  window.dispatchEvent(pointer("pointermove", { pointerId: 1, clientX: 525, clientY: 300 }));
  expect(previews.at(-1)).not.toBeNull();
  setSetting(PRESET);
  window.dispatchEvent(pointer("pointermove", { pointerId: 1, clientX: 535, clientY: 300 }));
  window.dispatchEvent(pointer("pointerup", { pointerId: 1, clientX: 535, clientY: 300 }));
  expect(previews.at(-1)).toBeNull();
  expect(commits).toEqual([]);
  dispose();
});
