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
  await page.mouse.wheel(0, -30);
  await page.waitForTimeout(700);
  let now = await geometry(page);
  expect(now.fromEnd).toBeLessThanOrEqual(1);
  expect(now.mode).toBe("following-end");
  expect(now.pill).toBe(false);

  await page.mouse.wheel(0, -200);
  await page.waitForTimeout(440);
  now = await geometry(page);
  expect(now.fromEnd).toBeGreaterThan(150);
  expect(now.mode).toBe("free-scrolling");
  await page.locator("[data-scroll-to-end]").waitFor({ timeout: 1000 });
  // new output while the reader is away leaves the view where it is
  const before = (await geometry(page)).scrollTop;
  await page.evaluate(() => window.timelinePlayground.addToolOutput(10));
  await frames(page, 3);
  expect(Math.abs((await geometry(page)).scrollTop - before)).toBeLessThanOrEqual(1);
  await page.screenshot({ path: join(SCREENSHOT_ROOT, "timeline", "scrolled-up-pill.png") });
  await page.getByRole("button", { name: "Scroll to end" }).click();
  await page.waitForFunction(() => document.querySelector("[data-scroll-to-end]") === null);
  await page.waitForTimeout(700);
  expect((await geometry(page)).fromEnd).toBeLessThanOrEqual(1);
});

test("a wheel upward on content shorter than the viewport is not a gesture", async () => {
  const page = await open({ turns: "1", tools: "0", lines: "1" });
  await centre(page);
  await page.mouse.wheel(0, -200);
  await page.waitForTimeout(700);
  const now = await geometry(page);
  expect(now.mode).toBe("following-end");
  expect(now.pill).toBe(false);
});

test("Home in the list stops following once the gesture has been idle for 420 ms", async () => {
  const page = await open();
  await page.locator('[data-timeline-row-id="assistant-7"]').click();
  await page.keyboard.press("Home");
  await page.waitForTimeout(200);
  expect((await geometry(page)).mode).toBe("following-end");
  await page.waitForTimeout(500);
  const now = await geometry(page);
  expect(now.mode).toBe("free-scrolling");
  await page.locator("[data-scroll-to-end]").waitFor({ timeout: 1000 });
});

test("a sent message settles 16 px below the top and the view moves down only to keep the reply's last row visible", async () => {
  const page = await open();
  const sent = await page.evaluate(() => window.timelinePlayground.send("A new question about the cache"));
  await page.waitForTimeout(1200);
  let now = await geometry(page, sent);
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

test("switching threads starts at the live edge with no pill", async () => {
  const page = await open();
  await centre(page);
  await page.mouse.wheel(0, -400);
  await page.locator("[data-scroll-to-end]").waitFor({ timeout: 2000 });
  await page.evaluate(() => window.timelinePlayground.switchThread("env:thread-b"));
  await page.waitForTimeout(600);
  const now = await geometry(page);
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
  await page.waitForTimeout(900);
  const now = await geometry(page, "user-2");
  expect(now.mode).toBe("free-scrolling");
  expect(now.rowTop).toBeGreaterThanOrEqual(20);
  expect(now.rowTop).toBeLessThanOrEqual(28);
  await page.locator("[data-scroll-to-end]").waitFor({ timeout: 1000 });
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

test("an empty thread asks for the first message; a reply that ends empty reads (empty response)", async () => {
  const page = await open();
  await page.evaluate(() => window.timelinePlayground.setTurns(0));
  await page.getByText("Send a message to start the conversation.").waitFor();
  await page.evaluate(() => window.timelinePlayground.startReply());
  await page.waitForTimeout(100);
  expect(await page.getByText("(empty response)").count()).toBe(0);
  await page.evaluate(() => window.timelinePlayground.finishReply(""));
  await page.getByText("(empty response)").waitFor();
});
