// The timeline column in chromium with real layout, wheel and keyboard input, over a synthetic conversation
// driven through the playground page: following the live edge, the Scroll to end pill, send anchoring, thread
// switches, the minimap and the tool rows.
import type { Page } from "playwright-core";
import { expect, test } from "vitest";
import { join } from "node:path";
import { SCREENSHOT_ROOT, usePlayground } from "./harness.ts";

const playground = usePlayground("timeline");

const open = async (query: Record<string, string> = {}) => {
  const page = await playground.open("timeline", { turns: "8", tools: "2", lines: "4", ...query });
  await page.waitForFunction(() => {
    const layer = document.querySelector("[data-index]")?.parentElement;
    return layer && getComputedStyle(layer).opacity === "1";
  });
  return page;
};

/** Scroll geometry and the on-screen top of a row (relative to the scroller's top), when rendered. */
const geometry = (page: Page, rowId?: string) =>
  page.evaluate((id) => {
    const scroller = document.querySelector("[data-messages-timeline] > div") as HTMLElement;
    const frame = scroller.getBoundingClientRect();
    const row = id ? document.querySelector(`[data-timeline-row-id="${id}"]`)?.getBoundingClientRect() : undefined;
    return {
      scrollTop: scroller.scrollTop,
      fromEnd: scroller.scrollHeight - scroller.scrollTop - scroller.clientHeight,
      viewport: scroller.clientHeight,
      rowTop: row ? row.top - frame.top : undefined,
      rowBottom: row ? row.bottom - frame.top : undefined,
      pill: document.querySelector("[data-scroll-to-end]") !== null,
      mode: document.querySelector("[data-chat-timeline]")?.getAttribute("data-follow-mode"),
    };
  }, rowId);

const frames = (page: Page, count = 2) =>
  page.evaluate((n) => new Promise<void>((resolve) => {
    const step = (left: number) => (left === 0 ? resolve() : requestAnimationFrame(() => step(left - 1)));
    step(n);
  }), count);

/**
 * Records, from now on, what the page did: every follow mode it entered, whether the pill ever showed, the farthest
 * the view got from the end, and input the page has handled. `window.timelineWatch.quiet` counts inputs followed by
 * `after` ms of page time (a timer queued behind the page's own), so a check can wait until the page's timers for
 * an input have run, however slow the machine.
 */
const watch = (page: Page, after = 600) =>
  page.evaluate((quietMs) => {
    const scroller = document.querySelector("[data-messages-timeline] > div") as HTMLElement;
    const root = document.querySelector("[data-chat-timeline]")!;
    const state = {
      modes: [root.getAttribute("data-follow-mode")],
      pillSeen: document.querySelector("[data-scroll-to-end]") !== null,
      maxFromEnd: 0,
      inputs: 0,
      quiet: 0,
      modeChangedAt: [] as Array<number>,
      inputAt: 0,
    };
    (window as unknown as { timelineWatch: typeof state }).timelineWatch = state;
    new MutationObserver(() => {
      const mode = root.getAttribute("data-follow-mode");
      if (mode !== state.modes[state.modes.length - 1]) {
        state.modes.push(mode);
        state.modeChangedAt.push(performance.now());
      }
      if (document.querySelector("[data-scroll-to-end]")) state.pillSeen = true;
    }).observe(root, { attributes: true, childList: true, subtree: true });
    scroller.addEventListener("scroll", () => {
      state.maxFromEnd = Math.max(state.maxFromEnd, scroller.scrollHeight - scroller.scrollTop - scroller.clientHeight);
    });
    // bubbling listeners on the window: they run after the list's own handlers for the same input
    const handled = () => {
      state.inputs += 1;
      state.inputAt = performance.now();
      const seen = state.inputs;
      setTimeout(() => requestAnimationFrame(() => (state.quiet = Math.max(state.quiet, seen))), quietMs);
    };
    window.addEventListener("wheel", handled, { passive: true });
    window.addEventListener("keydown", handled);
  }, after);

interface Watched {
  modes: Array<string | null>;
  pillSeen: boolean;
  maxFromEnd: number;
  inputs: number;
  quiet: number;
  modeChangedAt: Array<number>;
  inputAt: number;
}
const watched = (page: Page) => page.evaluate(() => (window as unknown as { timelineWatch: Watched }).timelineWatch);

/** Waits until `count` inputs have reached the page and its timers for them have had their turn. */
const quietAfterInputs = (page: Page, count: number) =>
  page.waitForFunction(
    (n) => {
      const state = (window as unknown as { timelineWatch: Watched }).timelineWatch;
      return state.inputs >= n && state.quiet >= n;
    },
    count,
    { timeout: 30_000 },
  );

/** Waits until the scroll position and the follow mode have held still over a few frames, and answers the geometry. */
const settled = async (page: Page, rowId?: string) => {
  await page.waitForFunction(
    () =>
      new Promise<boolean>((resolve) => {
        const scroller = document.querySelector("[data-messages-timeline] > div") as HTMLElement;
        const mode = () => document.querySelector("[data-chat-timeline]")?.getAttribute("data-follow-mode");
        const first = [scroller.scrollTop, scroller.scrollHeight, mode()].join();
        let left = 4;
        const step = () => {
          if ([scroller.scrollTop, scroller.scrollHeight, mode()].join() !== first) resolve(false);
          else if (--left === 0) resolve(true);
          else requestAnimationFrame(step);
        };
        requestAnimationFrame(step);
      }),
    undefined,
    { timeout: 30_000, polling: 50 },
  );
  return geometry(page, rowId);
};

/** Polls until the geometry passes `check`, then answers it (the last one seen when it never does). */
const until = async (page: Page, check: (now: Awaited<ReturnType<typeof geometry>>) => boolean, rowId?: string) => {
  const deadline = Date.now() + 30_000;
  let now = await settled(page, rowId);
  while (!check(now) && Date.now() < deadline) {
    await frames(page, 2);
    now = await settled(page, rowId);
  }
  return now;
};

const centre = async (page: Page) => {
  const box = (await page.locator("[data-messages-timeline]").boundingBox())!;
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
};

test("a streamed answer grows under the caret and keeps its last line in view, also when a tool output adds a screen at once", async () => {
  const page = await open({ autoExpand: "" });
  await page.evaluate(() => window.timelinePlayground.startReply());
  for (let i = 0; i < 30; i += 1) {
    await page.evaluate((n) => window.timelinePlayground.streamText(`Streamed line ${n} of the answer.\n\n`), i);
    await frames(page, 1);
  }
  await frames(page, 3);
  expect(await page.locator(".chat-markdown-streaming").count()).toBe(1);
  expect((await geometry(page)).fromEnd).toBeLessThanOrEqual(2);
  // one tool row with sixty lines of output, shown open, lands in one layout pass
  await page.evaluate(() => window.timelinePlayground.addToolOutput(60));
  await frames(page, 4);
  const after = await geometry(page);
  expect(after.fromEnd).toBeLessThanOrEqual(2);
  expect(after.mode).toBe("following-end");
  await page.screenshot({ path: join(SCREENSHOT_ROOT, "timeline", "live-edge.png") });
});

test("a flick ending 30 px from the bottom re-pins; one ending 200 px away stops following and shows the pill after 150 ms", async () => {
  const page = await open();
  await centre(page);
  await watch(page);
  await page.mouse.wheel(0, -30);
  // the flick moved the view; once the gesture's idle time has passed, it is back at the end and still following
  await quietAfterInputs(page, 1);
  let now = await until(page, (g) => g.fromEnd <= 1);
  expect(now.fromEnd).toBeLessThanOrEqual(1);
  expect(now.mode).toBe("following-end");
  expect(now.pill).toBe(false);
  const seen = await watched(page);
  expect(seen.maxFromEnd).toBeGreaterThan(5);
  expect(seen.modes).toEqual(["following-end"]);
  expect(seen.pillSeen).toBe(false);

  await page.mouse.wheel(0, -200);
  await quietAfterInputs(page, 2);
  now = await until(page, (g) => g.mode === "free-scrolling");
  expect(now.fromEnd).toBeGreaterThan(150);
  expect(now.mode).toBe("free-scrolling");
  await page.locator("[data-scroll-to-end]").waitFor({ timeout: 10_000 });
  // new output while the reader is away leaves the view where it is
  const before = (await geometry(page)).scrollTop;
  await page.evaluate(() => window.timelinePlayground.addToolOutput(10));
  await frames(page, 3);
  await settled(page);
  expect(Math.abs((await geometry(page)).scrollTop - before)).toBeLessThanOrEqual(1);
  await page.screenshot({ path: join(SCREENSHOT_ROOT, "timeline", "scrolled-up-pill.png") });
  await page.getByRole("button", { name: "Scroll to end" }).click();
  await page.waitForFunction(() => document.querySelector("[data-scroll-to-end]") === null);
  now = await until(page, (g) => g.fromEnd <= 1);
  expect(now.fromEnd).toBeLessThanOrEqual(1);
  expect(now.mode).toBe("following-end");
});

test("a wheel upward on content shorter than the viewport is not a gesture", async () => {
  const page = await open({ turns: "1", tools: "0", lines: "1" });
  await centre(page);
  await watch(page);
  await page.mouse.wheel(0, -200);
  // past the time a gesture would have taken to stop following, nothing has changed
  await quietAfterInputs(page, 1);
  const now = await settled(page);
  expect(now.mode).toBe("following-end");
  expect(now.pill).toBe(false);
  const seen = await watched(page);
  expect(seen.modes).toEqual(["following-end"]);
  expect(seen.pillSeen).toBe(false);
});

test.each([
  ["", "0"],
  [" under a composer's 192 px overlay", "192"],
])("a conversation only 30 px taller than its viewport%s: a flick in its lower half re-pins, one to its top stays there", async (_, overlay) => {
  const page = await open({ turns: "2", tools: "1", lines: "4", overlay });
  // the viewport grown until the list scrolls 30 px: every place in it lies within the 48 px band of the end
  let now = await until(page, (g) => g.fromEnd <= 1);
  const size = page.viewportSize()!;
  await page.setViewportSize({ width: size.width, height: size.height + now.scrollTop + now.fromEnd - 30 });
  now = await until(page, (g) => g.fromEnd <= 1 && Math.abs(g.scrollTop - 30) <= 1);
  expect(Math.round(now.scrollTop)).toBe(30);
  await centre(page);
  await watch(page);
  await page.mouse.wheel(0, -10);
  await quietAfterInputs(page, 1);
  now = await until(page, (g) => g.fromEnd <= 1);
  expect(now.fromEnd).toBeLessThanOrEqual(1);
  expect((await watched(page)).maxFromEnd).toBeGreaterThan(5);
  await page.mouse.wheel(0, -200);
  await quietAfterInputs(page, 2);
  now = await settled(page);
  expect(now.scrollTop).toBe(0);
  await frames(page, 10);
  expect((await settled(page)).scrollTop).toBe(0);
  await page.screenshot({ path: join(SCREENSHOT_ROOT, "timeline", `short-overflow-top-${overlay}.png`) });
});

test("Home in the list stops following once the gesture has been idle for 420 ms", async () => {
  const page = await open();
  await page.locator('[data-timeline-row-id="assistant-7"]').click();
  await watch(page);
  await page.keyboard.press("Home");
  await quietAfterInputs(page, 1);
  const now = await until(page, (g) => g.mode === "free-scrolling");
  expect(now.mode).toBe("free-scrolling");
  await page.locator("[data-scroll-to-end]").waitFor({ timeout: 10_000 });
  // it kept following until the key had been idle for the gesture's idle time (page clock: timers only run late)
  const seen = await watched(page);
  expect(seen.modes).toEqual(["following-end", "free-scrolling"]);
  expect(seen.modeChangedAt[0]! - seen.inputAt).toBeGreaterThanOrEqual(400);
});

test("a timeline emptied while the reader is away (a revert to the first message) drops the pill and follows the end of what comes next", async () => {
  const page = await open();
  await centre(page);
  await watch(page);
  await page.mouse.wheel(0, -200);
  await quietAfterInputs(page, 1);
  expect((await until(page, (g) => g.mode === "free-scrolling")).mode).toBe("free-scrolling");
  await page.locator("[data-scroll-to-end]").waitFor({ timeout: 10_000 });

  await page.evaluate(() => window.timelinePlayground.setTurns(0));
  await page.locator("[data-timeline-empty]").waitFor({ timeout: 10_000 });
  await page.waitForFunction(() => document.querySelector("[data-scroll-to-end]") === null, undefined, { timeout: 10_000 });
  expect(await page.locator("[data-chat-timeline]").getAttribute("data-follow-mode")).toBe("following-end");
  await page.screenshot({ path: join(SCREENSHOT_ROOT, "timeline", "emptied-no-pill.png") });

  // the next conversation starts at its live edge
  await page.evaluate(() => window.timelinePlayground.setTurns(8, 2, 4));
  const now = await until(page, (g) => g.fromEnd <= 1);
  expect(now.fromEnd).toBeLessThanOrEqual(1);
  expect(now.mode).toBe("following-end");
  expect(now.pill).toBe(false);
});

test("a sent message settles 16 px below the top and the view moves down only to keep the reply's last row visible", async () => {
  const page = await open();
  const sent = await page.evaluate(() => window.timelinePlayground.send("A new question about the cache"));
  let now = await until(page, (g) => g.rowTop !== undefined && Math.abs(g.rowTop - 16) <= 1, sent);
  expect(now.rowTop).toBeGreaterThanOrEqual(15);
  expect(now.rowTop).toBeLessThanOrEqual(17);
  expect(now.mode).toBe("anchoring-new-turn");
  await page.screenshot({ path: join(SCREENSHOT_ROOT, "timeline", "send-anchor-settled.png") });
  // a short reply stays under the anchored message
  await page.evaluate(() => window.timelinePlayground.startReply());
  await page.evaluate(() => window.timelinePlayground.streamText("First words of the reply."));
  await frames(page, 4);
  now = await geometry(page, sent);
  expect(now.rowTop).toBeGreaterThanOrEqual(15);
  expect(now.rowTop).toBeLessThanOrEqual(17);
  // once it passes the bottom, the view follows its last row and no further
  for (let i = 0; i < 25; i += 1) {
    await page.evaluate((n) => window.timelinePlayground.streamText(`\n\nMore of the reply, line ${n}.`), i);
    await frames(page, 2);
  }
  await frames(page, 4);
  now = await geometry(page, sent);
  expect(now.rowTop!).toBeLessThan(0);
  const lastBottom = await page.evaluate(() => {
    const scroller = document.querySelector("[data-messages-timeline] > div") as HTMLElement;
    const rows = [...document.querySelectorAll("[data-timeline-row-id]")];
    const last = rows[rows.length - 1]!.getBoundingClientRect();
    return last.bottom - scroller.getBoundingClientRect().top;
  });
  expect(lastBottom).toBeLessThanOrEqual(now.viewport + 2);
  expect(lastBottom).toBeGreaterThan(now.viewport - 40);
});

test("in a thread that fits the view, the earlier turn scrolled away above a sent message comes back once its reply has ended", async () => {
  const page = await open({ turns: "1", tools: "0", lines: "1" });
  const sent = await page.evaluate(() => window.timelinePlayground.send("A second question"));
  let now = await until(page, (g) => g.rowTop !== undefined && Math.abs(g.rowTop - 16) <= 1, sent);
  expect(now.mode).toBe("anchoring-new-turn");
  // while the reply streams the sent message stays where it was anchored, the first question above the top
  await page.evaluate(() => window.timelinePlayground.startReply());
  await page.evaluate(() => window.timelinePlayground.streamText("A short answer."));
  await frames(page, 4);
  expect((await geometry(page, "user-0")).rowBottom ?? 0).toBeLessThanOrEqual(0);
  await page.evaluate(() => window.timelinePlayground.finishReply());
  now = await until(page, (g) => g.rowTop !== undefined && g.rowTop >= 0, "user-0");
  expect(now.rowTop).toBeGreaterThanOrEqual(0);
  expect(now.scrollTop).toBe(0);
  expect(now.mode).toBe("following-end");
  await page.screenshot({ path: join(SCREENSHOT_ROOT, "timeline", "short-thread-whole-after-reply.png") });
});

test("with a sent message anchored, a viewport that shrinks under the reply brings the reply's last row back into view", async () => {
  const page = await open();
  const sent = await page.evaluate(() => window.timelinePlayground.send("A question before the drawer opens"));
  await until(page, (g) => g.rowTop !== undefined && Math.abs(g.rowTop - 16) <= 1, sent);
  await page.evaluate(() => window.timelinePlayground.startReply());
  for (let i = 0; i < 4; i += 1) {
    await page.evaluate((n) => window.timelinePlayground.streamText(`\n\nA short reply, line ${n}.`), i);
    await frames(page, 2);
  }
  await frames(page, 4);
  const lastRowBottom = () =>
    page.evaluate(() => {
      const scroller = document.querySelector("[data-messages-timeline] > div") as HTMLElement;
      const rows = [...document.querySelectorAll("[data-timeline-row-id]")];
      return rows[rows.length - 1]!.getBoundingClientRect().bottom - scroller.getBoundingClientRect().top;
    });
  const before = await geometry(page, sent);
  expect(before.mode).toBe("anchoring-new-turn");
  const end = await lastRowBottom();
  expect(end).toBeLessThan(before.viewport);
  // a drawer opening under the thread takes the bottom of the column: here the window loses that much
  const { width, height } = page.viewportSize()!;
  const lost = before.viewport - end + 120;
  await page.setViewportSize({ width, height: height - lost });
  // the list hears of its new size when the page has laid out at it, frames later on a busy machine
  await expect.poll(async () => (await geometry(page, sent)).viewport).toBeLessThanOrEqual(before.viewport - lost + 1);
  const now = await geometry(page, sent);
  await expect.poll(lastRowBottom).toBeLessThanOrEqual(now.viewport + 2);
  expect((await geometry(page, sent)).pill).toBe(false);
});

test("the conversation scrolls as a layer of its own, painted in the page's own background", async () => {
  const page = await open();
  const colours = await page.evaluate(() => ({
    list: getComputedStyle(document.querySelector("[data-messages-timeline] > div")!).backgroundColor,
    page: getComputedStyle(document.body).backgroundColor,
  }));
  expect(colours.list).toBe(colours.page);
  // On a see-through background chromium keeps the rows' subpixel text by painting them with the page: every scroll
  // step would then repaint and raster the rows in view. A layer of its own has the scroller as its node.
  // Only a box that overflows scrolls, so the layer can come once the rows' sizes are in; the tree is read as each
  // commit reports it, the newest one being what the page draws.
  await page.waitForFunction(() => {
    const scroller = document.querySelector("[data-messages-timeline] > div")!;
    return scroller.scrollHeight > scroller.clientHeight;
  });
  const session = await page.context().newCDPSession(page);
  try {
    let layers: Array<{ backendNodeId?: number }> = [];
    session.on("LayerTree.layerTreeDidChange", (event: { layers?: Array<{ backendNodeId?: number }> }) => {
      if (event.layers) layers = event.layers;
    });
    await session.send("LayerTree.enable");
    const { result } = await session.send("Runtime.evaluate", { expression: 'document.querySelector("[data-messages-timeline] > div")' });
    const { node } = await session.send("DOM.describeNode", { objectId: result.objectId! });
    await expect.poll(async () => (await frames(page), layers.some((layer) => layer.backendNodeId === node.backendNodeId))).toBe(true);
  } finally {
    await session.detach();
  }
});

test("switching threads starts at the live edge with no pill", async () => {
  const page = await open();
  await centre(page);
  await page.mouse.wheel(0, -400);
  await page.locator("[data-scroll-to-end]").waitFor({ timeout: 2000 });
  await page.evaluate(() => window.timelinePlayground.switchThread("env:thread-b"));
  const now = await until(page, (g) => g.fromEnd <= 1 && !g.pill);
  expect(now.fromEnd).toBeLessThanOrEqual(1);
  expect(now.pill).toBe(false);
  expect(now.mode).toBe("following-end");
});

test("the minimap: no rail for one message; 11 items give an 80 px rail with the sixth tick at 50 %; gutter widths; a jump stops following", async () => {
  let page = await open({ turns: "1" });
  expect(await page.locator("[data-timeline-minimap]").count()).toBe(0);
  page = await open({ turns: "11", tools: "0", lines: "1" });
  const rail = await page.locator("[data-minimap-rail]").boundingBox();
  expect(Math.round(rail!.height)).toBe(80);
  const sixth = await page.evaluate(() => (document.querySelectorAll("[data-minimap-tick]")[5] as HTMLElement).style.top);
  expect(sixth).toBe("50%");
  await frames(page, 3);
  expect(await page.locator("[data-timeline-minimap]").evaluate((e) => [e.getAttribute("data-persistent"), (e as HTMLElement).style.width])).toEqual(["false", "4px"]);
  expect(await page.locator('[data-minimap-tick="user-10"]').getAttribute("data-in-view")).toBe("true");
  expect(await page.locator('[data-minimap-tick="user-0"]').getAttribute("data-in-view")).toBe("false");

  await page.setViewportSize({ width: 900, height: 600 });
  await frames(page, 3);
  expect(await page.locator("[data-timeline-minimap]").evaluate((e) => [e.getAttribute("data-persistent"), (e as HTMLElement).style.width])).toEqual(["true", "40px"]);
  // clicking the third tick jumps there (24 px below the top) and stops following
  const box = (await page.locator("[data-minimap-rail]").boundingBox())!;
  await page.mouse.move(box.x + 4, box.y + 16);
  await page.locator("[data-minimap-preview]").waitFor();
  expect(await page.locator("[data-minimap-preview]").innerText()).toContain("Question 2");
  await page.mouse.click(box.x + 4, box.y + 16);
  const now = await until(page, (g) => g.mode === "free-scrolling" && g.rowTop !== undefined && g.rowTop >= 20 && g.rowTop <= 28, "user-2");
  expect(now.mode).toBe("free-scrolling");
  expect(now.rowTop).toBeGreaterThanOrEqual(20);
  expect(now.rowTop).toBeLessThanOrEqual(28);
  await page.locator("[data-scroll-to-end]").waitFor({ timeout: 10_000 });
});

test("a failed command shows the red cross and a Failed pane; a run of tool calls folds behind its toggle", async () => {
  const page = await open({ turns: "1", tools: "0" });
  await page.evaluate(() => {
    window.timelinePlayground.startReply();
    for (let i = 0; i < 5; i += 1) window.timelinePlayground.addToolOutput(3);
    window.timelinePlayground.addToolOutput(2, { failed: true, command: "make test" });
  });
  await frames(page, 3);
  const toggle = page.getByRole("button", { name: "+5 previous tool calls" });
  await toggle.waitFor();
  const failed = page.getByRole("img", { name: "Tool call failed" });
  await failed.waitFor();
  await page.locator("[data-work-row]", { hasText: "make test" }).click();
  await page.locator('[data-tool-pane="Failed"]').waitFor();
  expect(await page.locator('[data-tool-pane="Failed"]').innerText()).toContain("make test");
  await page.screenshot({ path: join(SCREENSHOT_ROOT, "timeline", "tool-pane-failed.png") });
  await toggle.click();
  await page.getByRole("button", { name: "Show fewer tool calls" }).waitFor();
  expect(await page.locator("[data-work-row]").count()).toBe(6);
});

test("a command's coloured output shows its colours and weights, with the escape codes gone", async () => {
  const page = await open({ turns: "1", tools: "0" });
  await page.evaluate(() => {
    window.timelinePlayground.startReply();
    window.timelinePlayground.addToolOutput(0, {
      command: "npm test",
      detail: "\u001b]0;npm\u0007\u001b[1;32mPASS\u001b[0m src/a.test.ts\n\u001b[31m\u001b[1mFAIL\u001b[22m src/b.test.ts\u001b[39m\u001b[2K\n\u001b[38;5;244m2 suites\u001b[m",
    });
  });
  await page.locator("[data-work-row]", { hasText: "npm test" }).click();
  const output = page.locator('[data-section="ansi"]');
  await output.waitFor();
  expect(await output.innerText()).toBe("PASS src/a.test.ts\nFAIL src/b.test.ts\n2 suites");
  const styles = await output.evaluate((pre) =>
    [...pre.querySelectorAll("span")].map((span) => {
      const style = getComputedStyle(span);
      return { text: span.textContent, color: style.color, weight: style.fontWeight };
    }),
  );
  const colorOf = (name: string) =>
    page.evaluate((variable) => {
      const probe = document.createElement("span");
      probe.style.color = `var(${variable})`;
      document.body.append(probe);
      const color = getComputedStyle(probe).color;
      probe.remove();
      return color;
    }, name);
  expect(styles).toEqual([
    { text: "PASS", color: await colorOf("--ansi-green"), weight: "600" },
    { text: "FAIL", color: await colorOf("--ansi-red"), weight: "600" },
    { text: " src/b.test.ts", color: await colorOf("--ansi-red"), weight: "400" },
    { text: "2 suites", color: "rgb(128, 128, 128)", weight: "400" },
  ]);
  await page.screenshot({ path: join(SCREENSHOT_ROOT, "timeline", "tool-pane-ansi.png") });
});

test("an empty thread asks for the first message; a reply that ends empty reads (empty response)", async () => {
  const page = await open();
  await page.evaluate(() => window.timelinePlayground.setTurns(0));
  await page.getByText("Send a message to start the conversation.").waitFor();
  await page.evaluate(() => window.timelinePlayground.startReply());
  await page.locator("[data-timeline-row-kind]").first().waitFor();
  await frames(page, 2);
  expect(await page.getByText("(empty response)").count()).toBe(0);
  await page.evaluate(() => window.timelinePlayground.finishReply(""));
  await page.getByText("(empty response)").waitFor();
});

test("a long thread opens at its live edge, and its whole history arrives without moving the view", async () => {
  const page = await playground.open("timeline", { turns: "400", tools: "1", lines: "1" });
  // every frame from the reveal on: the last row's place at the bottom, and how many rows the list holds
  const seen = await page.evaluate(
    () =>
      new Promise<{ bottoms: number[]; lastIndex: number; frames: number }>((resolve) => {
        const bottoms: number[] = [];
        let frames = 0;
        const step = () => {
          const layer = document.querySelector("[data-index]")?.parentElement;
          if (layer && getComputedStyle(layer).opacity === "1") {
            const scroller = document.querySelector("[data-messages-timeline] > div") as HTMLElement;
            const last = document.querySelector('[data-timeline-row-id="assistant-399"]')!.getBoundingClientRect();
            bottoms.push(Math.round(scroller.getBoundingClientRect().bottom - last.bottom));
            const lastIndex = Math.max(...[...document.querySelectorAll<HTMLElement>("[data-index]")].map((row) => Number(row.dataset.index)));
            // a few frames after the whole thread is in
            if (lastIndex >= 1000 && ++frames >= 10) {
              resolve({ bottoms, lastIndex, frames: bottoms.length });
              return;
            }
          }
          requestAnimationFrame(step);
        };
        step();
      }),
  );
  expect(new Set(seen.bottoms).size).toBe(1);
  // settled turns fold their tool call: a user message, a fold and a reply each
  expect(seen.lastIndex).toBe(1199);
  const now = await settled(page);
  expect(now.fromEnd).toBeLessThanOrEqual(1);
  expect(now.mode).toBe("following-end");
  // the first message is there above it all. Leaving the end in the same task as the scroll: a frame between them
  // would find the list still at the end and follow it again.
  await page.evaluate(() => {
    window.timelinePlayground.api()?.cancelLiveFollow();
    (document.querySelector("[data-messages-timeline] > div") as HTMLElement).scrollTop = 0;
  });
  await page.waitForFunction(
    () => {
      const scroller = document.querySelector("[data-messages-timeline] > div") as HTMLElement;
      if (scroller.scrollTop > 0) scroller.scrollTop = 0;
      return document.querySelector('[data-timeline-row-id="user-0"]') !== null;
    },
    undefined,
    { timeout: 30_000, polling: 100 },
  );
});

test("a reasoning block streaming in the running turn shows the thinking indicator, its token count and its words as they come", async () => {
  const page = await open({ turns: "1", tools: "0" });
  const id = await page.evaluate(() => {
    window.timelinePlayground.startReply();
    return window.timelinePlayground.addThinking("Weighing the two layouts", { estimatedTokens: 420 });
  });
  const row = page.locator(`[data-work-entry-id="${id}"]`);
  await expect.poll(() => row.getAttribute("data-live-thinking")).toBe("true");
  await row.locator("[data-thinking-indicator]").waitFor();
  await expect.poll(() => row.locator("[data-thinking-tokens]").innerText()).toBe("420 tokens");
  const words = row.locator("[data-word]");
  await expect.poll(() => words.count()).toBe(4);
  // a longer text keeps the words already shown and adds the new ones; past 60 characters its tail streams below
  await page.evaluate(
    (entryId) =>
      window.timelinePlayground.updateThinking(entryId, "Weighing the two layouts before touching the stylesheet, then the component that decides them.", {
        estimatedTokens: 980,
      }),
    id,
  );
  await expect.poll(() => words.count()).toBe(14);
  await expect.poll(() => row.locator("[data-thinking-tokens]").innerText()).toBe("980 tokens");
  await row.locator("[data-reasoning-stream]", { hasText: "decides them." }).waitFor();
  await page.screenshot({ path: join(SCREENSHOT_ROOT, "timeline", "live-thinking-row.png") });
  // settled, the row is an ordinary thinking row again
  await page.evaluate((entryId) => window.timelinePlayground.updateThinking(entryId, "Weighing done.", { live: false }), id);
  await expect.poll(() => row.getAttribute("data-live-thinking")).toBe(null);
  expect(await row.locator("[data-thinking-indicator]").count()).toBe(0);
});

