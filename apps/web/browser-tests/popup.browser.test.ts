import { expect, test } from "vitest";
import { usePlayground } from "./harness.ts";

const playground = usePlayground("popup");

const placed = (id: string) => `#${id}-positioner[style*="position: absolute"]`;

test("a popup asked for bottom with no room below renders on top with its origin at the anchor", async () => {
  const page = await playground.open("popup");
  await page.click("#flip-trigger");
  await page.waitForSelector(placed("flip"));
  const result = await page.evaluate(() => {
    const positioner = document.getElementById("flip-positioner")!;
    const popup = document.getElementById("flip-popup")!;
    const trigger = document.getElementById("flip-trigger")!.getBoundingClientRect();
    const box = popup.getBoundingClientRect();
    return {
      side: positioner.dataset.side,
      popupSide: popup.dataset.side,
      origin: positioner.style.getPropertyValue("--transform-origin"),
      gapBelow: trigger.top - box.bottom,
    };
  });
  expect(result.side).toBe("top");
  expect(result.popupSide).toBe("top");
  expect(result.origin).toMatch(/px calc\(100% \+ 8px\)$/);
  expect(result.gapBelow).toBeCloseTo(8, 0);
});

test("collision padding keeps a popup 5 px from the viewport edge", async () => {
  const page = await playground.open("popup");
  await page.click("#edge-trigger");
  await page.waitForSelector(placed("edge"));
  const right = await page.$eval("#edge-popup", (el) => el.getBoundingClientRect().right);
  expect(right).toBeCloseTo(800 - 5, 0);
});

test("a side popup may fall back to the perpendicular axis and reports its side", async () => {
  const page = await playground.open("popup");
  await page.click("#right-trigger");
  await page.waitForSelector(placed("right"));
  expect(await page.getAttribute("#right-positioner", "data-side")).toBe("right");
});

test("until placed, an opened popup takes no pointer in the page's corner where it waits; placed, it takes the pointer", async () => {
  const page = await playground.open("popup");
  const unplaced = await page.evaluate(() => {
    document.getElementById("right-trigger")!.click();
    // the opening's own task: the first frame has not placed it yet
    const positioner = document.getElementById("right-positioner")!;
    const box = document.getElementById("right-popup")!.getBoundingClientRect();
    const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
    return { position: positioner.style.position, top: box.top, hitInside: hit !== null && positioner.contains(hit), popupPointer: getComputedStyle(document.getElementById("right-popup")!).pointerEvents };
  });
  expect(unplaced).toMatchObject({ position: "fixed", hitInside: false });
  // it waits in the corner, and its elements keep their own style meanwhile (an inherited pointer-events set on the
  // positioner would restyle them all at each opening)
  expect(unplaced.top).toBeLessThan(40);
  expect(unplaced.popupPointer).toBe("auto");
  await page.waitForSelector(placed("right"));
  const placedHit = await page.evaluate(() => {
    const box = document.getElementById("right-popup")!.getBoundingClientRect();
    const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
    return hit !== null && document.getElementById("right-popup")!.contains(hit);
  });
  expect(placedHit).toBe(true);
});

test("a press-down trigger opens on mouse down and the click that follows keeps it open", async () => {
  const page = await playground.open("popup");
  const box = (await page.$("#press-trigger"))!;
  const rect = (await box.boundingBox())!;
  await page.mouse.move(rect.x + 5, rect.y + 5);
  await page.mouse.down();
  expect(await page.getAttribute("#press-trigger", "aria-expanded")).toBe("true");
  await page.mouse.up();
  await page.waitForTimeout(50);
  expect(await page.getAttribute("#press-trigger", "aria-expanded")).toBe("true");
  expect(await page.evaluate(() => document.activeElement?.id)).not.toBe("press-trigger");
  await page.waitForSelector(placed("press"));
});

test("at device scale 2 the anchor width snaps to 100 px and translations to half pixels", async () => {
  const page = await playground.isolate({ deviceScaleFactor: 2 });
  await playground.open("popup");
  await page.click("#snap-trigger");
  await page.waitForSelector(placed("snap"));
  const result = await page.$eval("#snap-positioner", (el) => ({
    anchorWidth: el.style.getPropertyValue("--anchor-width"),
    transform: el.style.transform,
    willChange: el.style.willChange,
  }));
  expect(result.anchorWidth).toBe("100px");
  const [x, y] = result.transform.match(/-?[\d.]+/g)!.map(Number);
  expect((x! * 2) % 1).toBe(0);
  expect((y! * 2) % 1).toBe(0);
  expect(x! % 1).not.toBe(0);
  expect(result.willChange).toBe("transform");
});

test("a popup follows its anchor through a scrolling container before the next paint", async () => {
  const page = await playground.open("bench-anchored");
  await page.click("#bench-2-trigger");
  await page.waitForSelector(placed("bench-2"));
  const gapAfterScroll = () =>
    page.evaluate(async () => {
      document.getElementById("bench-scroller")!.scrollTop += 17;
      // the frame that handles the scroll places the popup before painting
      await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
      const anchor = document.getElementById("bench-2-trigger")!.getBoundingClientRect();
      const popup = document.getElementById("bench-2-popup")!.getBoundingClientRect();
      return { gap: popup.left - anchor.right, centre: popup.top + popup.height / 2 - (anchor.top + anchor.height / 2) };
    });
  for (let i = 0; i < 3; i++) {
    const { gap, centre } = await gapAfterScroll();
    expect(gap).toBeCloseTo(6, 0);
    expect(Math.abs(centre)).toBeLessThanOrEqual(1);
  }
});

test("inline-end in a right-to-left page renders on the left and reports inline-end", async () => {
  const page = await playground.open("popup", { dir: "rtl" });
  await page.click("#inline-trigger");
  await page.waitForSelector(placed("inline"));
  const result = await page.evaluate(() => ({
    side: document.getElementById("inline-positioner")!.dataset.side,
    popupRight: document.getElementById("inline-popup")!.getBoundingClientRect().right,
    anchorLeft: document.getElementById("inline-trigger")!.getBoundingClientRect().left,
  }));
  expect(result.side).toBe("inline-end");
  expect(result.popupRight).toBeLessThanOrEqual(result.anchorLeft + 0.5);
});

test("a dropdown in a viewport too short on both sides stays on its axis, shifted and sized to the room", async () => {
  const page = playground.page;
  await page.setViewportSize({ width: 800, height: 180 });
  await playground.open("popup");
  await page.$eval("#flip-trigger", (el) => ((el.parentElement as HTMLElement).style.bottom = "70px"));
  await page.click("#flip-trigger");
  await page.waitForSelector(placed("flip"));
  const result = await page.$eval("#flip-positioner", (el) => ({
    side: el.dataset.side,
    available: Number.parseFloat(el.style.getPropertyValue("--available-height")),
  }));
  expect(["top", "bottom"]).toContain(result.side);
  expect(result.available).toBeLessThan(180 - 10);
  expect(result.available).toBeGreaterThan(0);
});
