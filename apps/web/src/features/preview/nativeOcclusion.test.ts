import { afterEach, expect, test, vi } from "vitest";
import { PORTAL_ATTRIBUTE } from "../../ui/popups/popup.tsx";
import { coversPage, noticeCutouts, openOverlayBoxes, overlaps, overlayBoxStore, panelBadgeStore, setPanelBadge, SETTLED_FRAMES, watchOverlayBoxes } from "./nativeOcclusion.ts";

afterEach(() => document.body.replaceChildren());

/** An element whose box is the given one (jsdom lays nothing out). */
const boxed = (box: { x: number; y: number; width: number; height: number }, ...children: Element[]) => {
  const element = document.createElement("div");
  element.getBoundingClientRect = () => ({ ...box, top: box.y, left: box.x, right: box.x + box.width, bottom: box.y + box.height, toJSON: () => box });
  element.append(...children);
  return element;
};
const portal = (...children: Element[]) => {
  const container = boxed({ x: 0, y: 0, width: 0, height: 0 }, ...children);
  container.setAttribute(PORTAL_ATTRIBUTE, "");
  document.body.append(container);
  return container;
};

test("a popup's box counts, a list without room of its own hands on to its items, hidden and tiny ones count for nothing", () => {
  portal(boxed({ x: 100, y: 50, width: 200, height: 300 }, boxed({ x: 110, y: 60, width: 10, height: 10 })));
  // A toast list of no height, its toasts below it.
  portal(boxed({ x: 900, y: 700, width: 0, height: 0 }, boxed({ x: 900, y: 640, width: 350, height: 60 }), boxed({ x: 900, y: 560, width: 350, height: 60 })));
  const kept = portal(boxed({ x: 0, y: 0, width: 50, height: 50 }));
  kept.hidden = true;
  const invisible = boxed({ x: 5, y: 5, width: 40, height: 40 });
  invisible.style.display = "none";
  portal(invisible, boxed({ x: 0, y: 0, width: 1, height: 1 }));
  // Not a portal: the page's own content never counts.
  document.body.append(boxed({ x: 0, y: 0, width: 1000, height: 1000 }));

  expect(openOverlayBoxes()).toEqual([
    { x: 100, y: 50, width: 200, height: 300 },
    { x: 900, y: 640, width: 350, height: 60 },
    { x: 900, y: 560, width: 350, height: 60 },
  ]);
});

test("boxes overlap only when they share area; touching edges do not", () => {
  const page = { x: 500, y: 100, width: 400, height: 300 };
  expect(overlaps({ x: 880, y: 80, width: 200, height: 100 }, page)).toBe(true);
  expect(overlaps({ x: 900, y: 80, width: 200, height: 100 }, page)).toBe(false);
  expect(overlaps({ x: 500, y: 400, width: 10, height: 10 }, page)).toBe(false);
  expect(overlaps({ x: 0, y: 0, width: 2000, height: 2000 }, page)).toBe(true);
});

test("the overlay a page is shown in (the right panel as a sheet on a narrow window) does not hide that page", () => {
  const window = { x: 0, y: 0, width: 840, height: 620 };
  const page = { x: 488, y: 80, width: 352, height: 540 };
  const slot = boxed(page);
  slot.setAttribute("data-browser-surface-slot", "tab_1");
  // The sheet's portal: its backdrop over the whole window, its viewport holding the panel with the page's slot.
  portal(boxed(window), boxed(window, boxed({ x: 488, y: 0, width: 352, height: 620 }, slot)));
  // A menu opened from the sheet has a portal of its own, and hides the page it lies over.
  portal(boxed({ x: 700, y: 40, width: 120, height: 200 }));

  const boxes = openOverlayBoxes();
  expect(boxes.filter((box) => coversPage(box, page, "tab_1"))).toEqual([{ x: 700, y: 40, width: 120, height: 200 }]);
  // Another tab's page (the floating mini player) under the sheet is hidden by it.
  expect(boxes.filter((box) => coversPage(box, { x: 20, y: 400, width: 200, height: 120 }, "tab_2"))).toHaveLength(2);
});

test("a notice or tooltip over a page leaves it on screen, with its box and margin cut out of it; a menu over it hides it", () => {
  const page = { x: 560, y: 80, width: 540, height: 700 };
  const notice = { x: 708, y: 84, width: 360, height: 88 };
  portal(boxed({ x: 0, y: 780, width: 1100, height: 0 }, boxed(notice))).setAttribute("data-slot", "toast-portal");
  // An anchored notice (a copy button's bubble) beside the page.
  portal(boxed({ x: 100, y: 300, width: 60, height: 24 })).setAttribute("data-slot", "toast-portal-anchored");
  const menu = portal(boxed({ x: 900, y: 60, width: 180, height: 240 }));
  // A tooltip over the page's bottom edge.
  const tip = boxed({ x: 600, y: 770, width: 100, height: 24 });
  tip.setAttribute("data-slot", "tooltip-popup");
  portal(boxed({ x: 600, y: 770, width: 0, height: 0 }, tip));

  const boxes = openOverlayBoxes();
  expect(boxes.filter((box) => coversPage(box, page, "tab_1"))).toEqual([{ x: 900, y: 60, width: 180, height: 240 }]);
  // The notice's 8 pixels of margin (its dismiss button over the corner, its shadow) inside the page.
  expect(noticeCutouts(boxes, page)).toEqual([
    { x: 700, y: 80, width: 376, height: 100 },
    { x: 592, y: 762, width: 116, height: 18 },
  ]);
  menu.remove();
  expect(openOverlayBoxes().some((box) => coversPage(box, page, "tab_1"))).toBe(false);
  expect(noticeCutouts(openOverlayBoxes(), { x: 0, y: 0, width: 50, height: 50 })).toEqual([]);
});

test("the panel's badge over a tab is kept as a notice of that tab until it goes; the same box again changes nothing", () => {
  const badge = { x: 8, y: 8, width: 150, height: 20 };
  setPanelBadge("tab_1", badge);
  const kept = panelBadgeStore.getState();
  expect(kept).toEqual({ tab_1: { ...badge, notice: true } });
  setPanelBadge("tab_1", { ...badge });
  expect(panelBadgeStore.getState()).toBe(kept);
  setPanelBadge("tab_1", { ...badge, y: 40 });
  expect(panelBadgeStore.getState()["tab_1"]?.y).toBe(40);
  setPanelBadge("tab_1", null);
  expect(panelBadgeStore.getState()).toEqual({});
});

/** Frames run by hand: how many the measuring asks for is what an idle window would draw. */
function manualFrames() {
  let queue: FrameRequestCallback[] = [];
  let requested = 0;
  vi.stubGlobal("requestAnimationFrame", (run: FrameRequestCallback) => {
    requested += 1;
    queue.push(run);
    return requested;
  });
  vi.stubGlobal("cancelAnimationFrame", () => (queue = []));
  return {
    requested: () => requested,
    /** Runs frames until none is asked for, or `limit` of them; answers how many ran. */
    run: (limit = 1000) => {
      let ran = 0;
      while (queue.length > 0 && ran < limit) {
        const next = queue;
        queue = [];
        for (const run of next) run(0);
        ran += 1;
      }
      return ran;
    },
  };
}

test("a popup that stands still is measured for a few frames, then no more frames until something moves it", async () => {
  const frames = manualFrames();
  try {
    const box = { x: 900, y: 40, width: 350, height: 80 };
    const toast = boxed(box);
    const container = portal(toast);
    const stop = watchOverlayBoxes();
    expect(frames.run()).toBe(SETTLED_FRAMES + 1);
    expect(overlayBoxStore.getState()).toEqual([box]);

    // It slides: a change inside its portal wakes the measuring, which follows it and settles again.
    const moved = { ...box, y: 120 };
    container.replaceChildren(boxed(moved));
    await Promise.resolve();
    expect(frames.run()).toBe(SETTLED_FRAMES + 1);
    expect(overlayBoxStore.getState()).toEqual([moved]);

    // A scroll can carry an anchored popup along without any change inside its portal: looked at again until it
    // has stood still as long.
    window.dispatchEvent(new Event("scroll"));
    expect(frames.run()).toBe(SETTLED_FRAMES);

    stop();
    expect(overlayBoxStore.getState()).toEqual([]);
    const asked = frames.requested();
    container.replaceChildren(boxed(box));
    window.dispatchEvent(new Event("scroll"));
    await Promise.resolve();
    expect(frames.run()).toBe(0);
    expect(frames.requested()).toBe(asked);
  } finally {
    vi.unstubAllGlobals();
  }
});

test("with no overlay open the measuring asks for one frame and stops", () => {
  const frames = manualFrames();
  try {
    const stop = watchOverlayBoxes();
    expect(frames.run()).toBe(1);
    stop();
  } finally {
    vi.unstubAllGlobals();
  }
});
