import { expect, test } from "vitest";
import { usePlayground } from "./harness.ts";

const playground = usePlayground("virtual-list");

/** Scroll geometry of the list and the on-screen box of one item (absent when it is not rendered). */
const geometry = (item?: string) =>
  playground.page.evaluate((id) => {
    const scroller = window.vlist.handle.getScrollableNode()!;
    const box = id ? document.querySelector(`[data-item="${id}"]`)?.getBoundingClientRect() : undefined;
    const frame = scroller.getBoundingClientRect();
    return {
      scrollTop: scroller.scrollTop,
      maxScroll: scroller.scrollHeight - scroller.clientHeight,
      itemTop: box ? box.top - frame.top : undefined,
      itemBottom: box ? box.bottom - frame.top : undefined,
      viewport: scroller.clientHeight,
    };
  }, item);

/** Resolves once the scroll offset has stayed the same over three frames: a pin or settle under way has finished. */
const restingScroll = () =>
  playground.page.evaluate(
    () =>
      new Promise<void>((resolve) => {
        const scroller = window.vlist.handle.getScrollableNode()!;
        let last = scroller.scrollTop;
        let still = 0;
        const step = () => {
          const now = scroller.scrollTop;
          still = now === last ? still + 1 : 0;
          last = now;
          if (still >= 3) resolve();
          else requestAnimationFrame(step);
        };
        requestAnimationFrame(step);
      }),
  );

/** Scrolls to `fromEnd` px above the end and waits until the list has handled the scroll and the offset rests. */
const scrollAboveEnd = async (fromEnd: number) => {
  await playground.page.evaluate(
    (distance) =>
      new Promise<void>((resolve) => {
        const scroller = window.vlist.handle.getScrollableNode()!;
        const target = scroller.scrollHeight - scroller.clientHeight - distance;
        if (scroller.scrollTop === target) return resolve();
        // the list listens first, so it has read the offset when this listener runs
        scroller.addEventListener("scroll", () => resolve(), { once: true });
        scroller.scrollTop = target;
      }),
    fromEnd,
  );
  await restingScroll();
};

const ready = () => playground.page.waitForFunction(() => getComputedStyle(document.querySelector("[data-index]")!.parentElement!).opacity === "1");

test("starting at the end with rows far taller than the estimate reveals the list at the true bottom", async () => {
  const page = await playground.open("virtual-list", { rows: "300", height: "tall", end: "" });
  // before the reveal the rows are transparent; once shown, the last row's bottom is the viewport's bottom
  const revealedAt = await page.evaluate(
    () =>
      new Promise<{ scrollTop: number; maxScroll: number; bottom: number; viewport: number }>((resolve) => {
        const check = () => {
          const layer = document.querySelector("[data-index]")?.parentElement;
          if (layer && getComputedStyle(layer).opacity === "1") {
            const scroller = window.vlist.handle.getScrollableNode()!;
            const last = document.querySelector('[data-item="r299"]')!.getBoundingClientRect();
            resolve({
              scrollTop: scroller.scrollTop,
              maxScroll: scroller.scrollHeight - scroller.clientHeight,
              bottom: last.bottom - scroller.getBoundingClientRect().top,
              viewport: scroller.clientHeight,
            });
          } else requestAnimationFrame(check);
        };
        check();
      }),
  );
  expect(Math.abs(revealedAt.scrollTop - revealedAt.maxScroll)).toBeLessThanOrEqual(1);
  expect(Math.abs(revealedAt.bottom - revealedAt.viewport)).toBeLessThanOrEqual(1);
  const state = await page.evaluate(() => {
    const s = window.vlist.handle.getState();
    return { isAtEnd: s.isAtEnd, end: s.end, lastSize: s.sizeAtIndex(299) };
  });
  expect(state).toEqual({ isAtEnd: true, end: 299, lastSize: 300 + ((299 * 137) % 400) });
});

test("a growing last row stays pinned within the threshold, and scrolled further up nothing moves", async () => {
  const page = await playground.open("virtual-list", { rows: "100", end: "", maintain: "" });
  await ready();
  const grow = (px: number) =>
    page.evaluate((height) => {
      (document.querySelector('[data-item="r99"]') as HTMLElement).style.height = `${height}px`;
    }, px);
  // 40 px above the end: within 10 % of the 600 px viewport
  await scrollAboveEnd(40);
  await grow(260);
  await page.waitForFunction(() => {
    const scroller = window.vlist.handle.getScrollableNode()!;
    return scroller.scrollHeight - scroller.clientHeight - scroller.scrollTop <= 1 && window.vlist.handle.getState().sizeAtIndex(99) === 260;
  });
  await restingScroll();
  expect((await geometry("r99")).itemBottom).toBeCloseTo(600, 0);

  // 300 px above the end: outside the threshold
  await scrollAboveEnd(300);
  const before = await geometry("r95");
  await grow(600);
  await page.waitForFunction(() => window.vlist.handle.getState().sizeAtIndex(99) === 600);
  await restingScroll();
  const after = await geometry("r95");
  expect(after.scrollTop).toBe(before.scrollTop);
  expect(after.itemTop).toBe(before.itemTop);
  expect(after.maxScroll - before.maxScroll).toBe(340);
});

test("with data anchoring, rows inserted above the first visible row keep it at the same screen position", async () => {
  const page = await playground.open("virtual-list", { rows: "200", anchor: "" });
  await ready();
  await page.evaluate(() => {
    window.vlist.handle.getScrollableNode()!.scrollTop = 3000;
  });
  await page.waitForTimeout(50);
  const first = await page.evaluate(() => {
    const scroller = window.vlist.handle.getScrollableNode()!;
    const top = scroller.getBoundingClientRect().top;
    const rows = [...document.querySelectorAll<HTMLElement>("[data-item]")].filter((row) => row.getBoundingClientRect().bottom > top);
    rows.sort((a, b) => a.getBoundingClientRect().top - b.getBoundingClientRect().top);
    return rows[0]!.dataset.item!;
  });
  const before = await geometry(first);
  // 30 rows of unequal heights (none equal to the estimate) above everything
  await page.evaluate(() => {
    const added = window.vlist.makeRows(30, (index) => 40 + index * 7, "new");
    window.vlist.setData([...added, ...window.vlist.data()]);
  });
  await page.waitForTimeout(100);
  const after = await geometry(first);
  expect(Math.abs(after.itemTop! - before.itemTop!)).toBeLessThanOrEqual(1);
  expect(after.scrollTop).toBeGreaterThan(before.scrollTop);
});

test("a row whose key vanished shows its own last item until it is removed, never a neighbour's", async () => {
  const page = await playground.open("virtual-list", { rows: "50" });
  await ready();
  const snapshots = await page.evaluate(async () => {
    const read = () =>
      [...document.querySelectorAll<HTMLElement>("[data-index]")].map((row) => ({
        index: Number(row.dataset.index),
        item: row.querySelector<HTMLElement>("[data-item]")!.dataset.item!,
        text: row.textContent,
      }));
    const before = read();
    window.vlist.setData(window.vlist.data().filter((row) => row.id !== "r3"));
    const atOnce = read();
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    return { before, atOnce, later: read(), data: window.vlist.data().map((row) => row.id) };
  });
  for (const snapshot of [snapshots.atOnce, snapshots.later]) {
    const items = snapshot.map((row) => row.item);
    // no item is shown twice, every row shows the text of its own item
    expect(new Set(items).size).toBe(items.length);
    for (const row of snapshot) {
      expect(row.text).toBe(`r row ${row.item.slice(1)}`);
      if (row.item !== "r3") expect(snapshots.data[row.index]).toBe(row.item);
    }
  }
  expect(snapshots.later.map((row) => row.item)).not.toContain("r3");
  expect(snapshots.later.map((row) => row.item)).toContain("r4");
});

test("an empty list renders no rows, reports no range and is at the end", async () => {
  const page = await playground.open("virtual-list", { rows: "0" });
  await page.waitForTimeout(50);
  const state = await page.evaluate(() => {
    const s = window.vlist.handle.getState();
    return { start: s.start, end: s.end, isAtEnd: s.isAtEnd, rows: document.querySelectorAll("[data-index]").length };
  });
  expect(state).toEqual({ start: -1, end: -1, isAtEnd: true, rows: 0 });
});

test("scrollToIndex with view position 1 puts the row's bottom at the viewport's bottom", async () => {
  const page = await playground.open("virtual-list", { rows: "200", height: "tall" });
  await ready();
  await page.evaluate(() => window.vlist.handle.scrollToIndex({ index: 120, viewPosition: 1, animated: false }));
  const after = await geometry("r120");
  expect(Math.abs(after.itemBottom! - after.viewport)).toBeLessThanOrEqual(1);
});

test("the anchored end space lets the anchor row reach the top and reports once every row below it is measured", async () => {
  const page = await playground.open("virtual-list", { rows: "20", end: "", endSpace: "18" });
  await ready();
  // rows 18 and 19 (60 px each) and no footer: 600 - 120 = 480 px of space
  await page.waitForFunction(() => window.vlist.readyEvents.length > 0);
  expect(await page.evaluate(() => window.vlist.readyEvents)).toEqual(["r18 480"]);
  await page.evaluate(() => window.vlist.handle.scrollToIndex({ index: 18, animated: false }));
  expect((await geometry("r18")).itemTop).toBeCloseTo(0, 0);
});

test("rows appended while at the end are followed; scrolled up, the view stays where it is", async () => {
  const page = await playground.open("virtual-list", { rows: "100", end: "", maintain: "" });
  await ready();
  const append = (prefix: string) =>
    page.evaluate((name) => window.vlist.setData([...window.vlist.data(), ...window.vlist.makeRows(3, () => 90, name)]), prefix);
  await append("a");
  await page.waitForFunction(() => {
    const state = window.vlist.handle.getState();
    return state.isAtEnd && state.end === 102 && state.sizeAtIndex(102) === 90;
  });
  await restingScroll();
  expect((await geometry("a2")).itemBottom).toBeCloseTo(600, 0);
  await scrollAboveEnd(400);
  const before = await geometry("r95");
  await append("b");
  await restingScroll();
  const after = await geometry("r95");
  expect(after.scrollTop).toBe(before.scrollTop);
  expect(after.itemTop).toBe(before.itemTop);
});

test("a scroll asked for while a pin to the end is under way is where the list ends, also once rows measure", async () => {
  const page = await playground.open("virtual-list", { rows: "200", end: "", maintain: "" });
  await ready();
  await restingScroll();
  await page.evaluate(
    () =>
      new Promise<void>((resolve) => {
        const last = document.querySelector<HTMLElement>('[data-item="r199"]')!;
        // Observed after the list, this observer runs once the list has taken the new size and started pinning
        // to the end; the scroll is asked for before the pin's next frame.
        const observer = new ResizeObserver(() => {
          observer.disconnect();
          void window.vlist.handle.scrollToIndex({ index: 120, animated: false });
          resolve();
        });
        observer.observe(last.parentElement!, {});
        last.style.height = "160px";
      }),
  );
  await page.waitForFunction(() => window.vlist.handle.getState().sizeAtIndex(199) === 160);
  await restingScroll();
  expect((await geometry("r120")).itemTop).toBeCloseTo(0, 0);
  expect(await page.evaluate(() => window.vlist.handle.getState().isWithinMaintainScrollAtEndThreshold)).toBe(false);
});

const HIDE_WAYS = [
  { way: "display: none on an ancestor", hide: "display", atRest: false },
  { way: "display: none as its scroll comes to rest, before the next frame", hide: "display", atRest: true },
  { way: "the active prop off with display: none", hide: "both", atRest: false },
] as const;

test.each(HIDE_WAYS)("kept mounted while hidden ($way), the list keeps its rows and sizes and comes back where it was", async ({ hide, atRest }) => {
  const page = await playground.open("virtual-list", { rows: "200", end: "", maintain: "" });
  await ready();
  const setHidden = (hidden: boolean) =>
    page.evaluate(
      ({ hidden, hide, atRest }) => {
        const frame = document.querySelector<HTMLElement>("[data-list-frame]")!;
        const apply = () => {
          frame.style.display = hidden ? "none" : "";
          if (hide === "both") window.vlist.setActive(!hidden);
        };
        // Once a scroll has rested the offset is read again from a timer the scroll event set: here it runs right
        // after the style change.
        if (hidden && atRest) window.vlist.hideAsScrollRests(apply);
        else apply();
      },
      { hidden, hide, atRest },
    );
  // hidden, the list reports the offset it returns to (both here above zero) instead of the boxless zero
  const listHidden = () =>
    page.waitForFunction(() => window.vlist.handle.getScrollableNode()!.clientHeight === 0 && window.vlist.handle.getState().scroll > 0);
  const builtSince = (from: number) => page.evaluate((start) => window.vlist.built.slice(start), from);
  const builtCount = () => page.evaluate(() => window.vlist.built.length);

  // following the end: rows arriving while hidden are shown at the end once visible again (counted once the
  // first rows have settled at the end: on a busy machine the reveal can come before the last of them is built,
  // and the list can read as at its end before its first rows are built)
  await page.waitForFunction(() => window.vlist.built.includes("r199") && window.vlist.handle.getState().isAtEnd);
  await restingScroll();
  const atEndBuilt = await builtCount();
  await setHidden(true);
  await listHidden();
  await page.evaluate(() => window.vlist.setData([...window.vlist.data(), ...window.vlist.makeRows(3, () => 90, "h")]));
  await expect.poll(() => page.evaluate(() => window.vlist.handle.getState().isAtEnd)).toBe(true);
  await setHidden(false);
  await page.waitForFunction(() => {
    const state = window.vlist.handle.getState();
    return state.isAtEnd && state.sizeAtIndex(202) === 90;
  });
  expect((await geometry("h2")).itemBottom).toBeCloseTo(600, 0);
  // only the new rows were built
  expect((await builtSince(atEndBuilt)).filter((id) => !id.startsWith("h"))).toEqual([]);

  // scrolled up: hidden and shown again, the same rows stay at the same place
  await page.evaluate(() => {
    window.vlist.handle.getScrollableNode()!.scrollTop -= 400;
  });
  await page.waitForFunction(() => !window.vlist.handle.getState().isAtEnd);
  await restingScroll();
  const before = await geometry("r192");
  const scrolledBuilt = await builtCount();
  await setHidden(true);
  await listHidden();
  await setHidden(false);
  await expect.poll(() => geometry("r192")).toEqual(before);
  await restingScroll();
  expect(await geometry("r192")).toEqual(before);
  expect(await builtSince(scrolledBuilt)).toEqual([]);
  // no row was ever measured at zero
  expect((await page.evaluate(() => window.vlist.sizeEvents)).filter((event) => event.endsWith("->0"))).toEqual([]);
});

test("hidden as its scroll comes to rest and shown again before the next frame, the list comes back and follows its end", async () => {
  const page = await playground.open("virtual-list", { rows: "200", end: "", maintain: "" });
  await ready();
  await page.waitForFunction(() => window.vlist.built.includes("r199") && window.vlist.handle.getState().isAtEnd);
  await restingScroll();
  // All in one task: the rest timer finds the box gone, rows arrive, and the box is back before any frame could
  // report its size at zero, so the size the page reports next is the size it had.
  await page.evaluate(() => {
    const frame = document.querySelector<HTMLElement>("[data-list-frame]")!;
    window.vlist.hideAsScrollRests(() => {
      frame.style.display = "none";
    });
    window.vlist.setData([...window.vlist.data(), ...window.vlist.makeRows(3, () => 90, "h")]);
    frame.style.display = "";
  });
  await page.waitForFunction(() => {
    const state = window.vlist.handle.getState();
    return state.isAtEnd && state.sizeAtIndex(202) === 90;
  });
  await restingScroll();
  expect((await geometry("h2")).itemBottom).toBeCloseTo(600, 0);
  // still following: a row added now is shown at the end too
  await page.evaluate(() => window.vlist.setData([...window.vlist.data(), ...window.vlist.makeRows(1, () => 90, "k")]));
  await page.waitForFunction(() => window.vlist.handle.getState().sizeAtIndex(203) === 90);
  await restingScroll();
  expect((await geometry("k0")).itemBottom).toBeCloseTo(600, 0);
});

const SETTLE_STARTS = [
  { start: "shown again at the end it followed", trigger: "show", scrolledUp: false, by: -200 },
  { start: "shown again scrolled up", trigger: "show", scrolledUp: true, by: 200 },
  { start: "scrollToIndex", trigger: "index", scrolledUp: false, by: -200 },
] as const;

test.each(SETTLE_STARTS)("a scroll the list did not make, in the frames it settles in ($start), is kept", async ({ trigger, scrolledUp, by }) => {
  const page = await playground.open("virtual-list", { rows: "200", end: "", maintain: "" });
  await ready();
  // Shown, the list draws rows past its edges only once the page is idle. Until then the rows the scroll below brings
  // into view are still unmeasured, and measured after it they move the reference row on their own.
  await page.waitForFunction(() => {
    const frame = window.vlist.handle.getScrollableNode()!.getBoundingClientRect();
    return Array.from(document.querySelectorAll("[data-item]"), (row) => row.getBoundingClientRect()).some((box) => box.bottom <= frame.top || box.top >= frame.bottom);
  });
  if (scrolledUp) await scrollAboveEnd(1200);
  // a row and the place the settle puts it: shown again, the row in the middle where it was; row 120 at the top
  let reference = { id: "r120", top: 0 };
  if (trigger === "show") {
    reference = await page.evaluate(() => {
      const frame = window.vlist.handle.getScrollableNode()!.getBoundingClientRect();
      const middle = document.elementFromPoint(frame.left + frame.width / 2, frame.top + frame.height / 2)!.closest<HTMLElement>("[data-item]")!;
      return { id: middle.dataset.item!, top: middle.getBoundingClientRect().top - frame.top };
    });
    await page.evaluate(() => {
      document.querySelector<HTMLElement>("[data-list-frame]")!.style.display = "none";
    });
    // hidden, the list reports the offset it returns to instead of the boxless zero
    await page.waitForFunction(() => window.vlist.handle.getScrollableNode()!.clientHeight === 0 && window.vlist.handle.getState().scroll > 0);
  }
  await page.evaluate(
    async ({ how, by, reference }) => {
      const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
      if (how === "show") {
        document.querySelector<HTMLElement>("[data-list-frame]")!.style.display = "";
        // the list sees its box again in the layout of this frame and starts settling there
        await frame();
      } else void window.vlist.handle.scrollToIndex({ index: 120, animated: false });
      // The list has written where it settles to, and checks it again in the next frame; the scroll made between
      // the frames is seen there, as a user's is. A busy machine can run a frame before the first write: wait for it.
      await frame();
      const scroller = window.vlist.handle.getScrollableNode()!;
      const written = () => {
        const row = scroller.querySelector<HTMLElement>(`[data-item="${reference.id}"]`);
        return row !== null && Math.abs(row.getBoundingClientRect().top - scroller.getBoundingClientRect().top - reference.top) < 1;
      };
      for (let waited = 0; !written() && waited < 120; waited++) await frame();
      await new Promise<void>((resolve) =>
        setTimeout(() => {
          window.vlist.handle.getScrollableNode()!.scrollTop += by;
          resolve();
        }, 0),
      );
    },
    { how: trigger, by, reference },
  );
  await restingScroll();
  expect(reference.top - (await geometry(reference.id)).itemTop!).toBeCloseTo(by, 0);
});
