// Switching threads in chromium against a real `kavri serve` with the real claude CLI: the thread shown before stays
// mounted and hidden, so switching back shows the very same rows, put back at the live edge with no pill, with that
// thread's own prompt draft and the focus in the prompt; a deleted thread's kept timeline goes.
import { randomUUID } from "node:crypto";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { expect, test } from "vitest";
import { SCREENSHOT_ROOT, usePlayground } from "./harness.ts";
import { useRealWorkspace } from "./realWorkspace.ts";

const playground = usePlayground("thread-view-switch");
const workspace = useRealWorkspace({ claude: true });

const TURN_MS = 180_000;
const PROMPT = "[data-testid=composer-editor], [data-testid=thread-composer] textarea";
const SHOWN = '[data-kept-timeline][data-shown="true"]';

const shot = (page: Page, name: string) => page.screenshot({ path: join(SCREENSHOT_ROOT, "thread-view-switch", `${name}.png`) });
const promptText = (page: Page) =>
  page.evaluate((selector) => {
    const element = document.querySelector(selector);
    return element instanceof HTMLTextAreaElement ? element.value : (element?.textContent ?? null);
  }, PROMPT);
/** Pixels between the shown timeline's viewport bottom and its content's end. */
const fromEnd = (page: Page) =>
  page.evaluate((shown) => {
    const scroller = document.querySelector(`${shown} [data-messages-timeline] > div`) as HTMLElement | null;
    return scroller ? scroller.scrollHeight - scroller.scrollTop - scroller.clientHeight : null;
  }, SHOWN);

test("switching back to a thread shows its kept rows at the live edge with its own draft; a deleted thread's timeline goes", async () => {
  const w = workspace();
  const { projectId } = await w.gitProject("Switch project");
  const alpha = await w.thread(projectId, "Alpha thread");
  const beta = await w.thread(projectId, "Beta thread");
  for (const [threadId, text] of [
    [alpha, "alpha: kavri-long please explain the repository"],
    [beta, "beta: please look around the repository and tell me what is there"],
  ] as const) {
    await w.startTurn(threadId, text);
    await w.waitForThread(threadId, "the turn to finish", (detail) => Boolean(detail.latestTurn?.completedAt), TURN_MS);
  }
  const route = (threadId: string) => `/${encodeURIComponent(w.server.environmentId)}/${encodeURIComponent(threadId)}`;
  const keyOf = (threadId: string) => `${w.server.environmentId}:${threadId}`;
  const kept = (page: Page, threadId: string) => page.locator(`[data-kept-timeline="${keyOf(threadId)}"]`);
  const showThread = async (page: Page, threadId: string, title: string) => {
    await page.evaluate((hash) => (location.hash = hash), route(threadId));
    await page.getByTestId("thread-title").filter({ hasText: title }).waitFor({ timeout: 30_000 });
    await page.locator(`${SHOWN}[data-kept-timeline="${keyOf(threadId)}"] [data-assistant-message]`).first().waitFor({ timeout: 60_000 });
  };

  const page = await playground.isolate({ viewport: { width: 1100, height: 700 } });
  await w.open(page, route(alpha));
  await page.locator(`${SHOWN} [data-assistant-message]`).first().waitFor({ timeout: 90_000 });
  // The settled reply draws its first screen first and the rest shortly after: the reader scrolls away from the whole
  // reply, not from its first screen while the rest is still coming in.
  await page.locator(SHOWN).getByText("Paragraph 40 of the long answer").waitFor({ timeout: 30_000 });
  // On a busy machine the last paragraph can show before the ones the reveal still adds above it.
  await expect.poll(() => page.locator(`${SHOWN} [data-blocks-pending]`).count(), { timeout: 30_000 }).toBe(0);
  const prompt = page.locator(PROMPT).first();
  await prompt.fill("alpha draft");
  // The reader scrolls away from the end: the pill offers the way back.
  await kept(page, alpha).locator("[data-messages-timeline] > div").evaluate((scroller) => {
    (scroller as unknown as { keptMark: boolean }).keptMark = true;
    scroller.dispatchEvent(new WheelEvent("wheel", { deltaY: -400, bubbles: true }));
    scroller.scrollTop = 0;
  });
  await kept(page, alpha).locator("[data-scroll-to-end]").waitFor({ timeout: 10_000 });

  await showThread(page, beta, "Beta thread");
  expect(await kept(page, alpha).getAttribute("data-shown")).toBe("false");
  expect(await kept(page, alpha).evaluate((element) => element.hasAttribute("inert") && getComputedStyle(element).contentVisibility === "hidden")).toBe(true);
  expect(await kept(page, alpha).locator("[data-assistant-message]").first().isVisible()).toBe(false);
  await expect.poll(() => promptText(page)).toBe("");
  await prompt.fill("beta draft");

  await showThread(page, alpha, "Alpha thread");
  // The very same rows, not a rebuild.
  expect(await kept(page, alpha).locator("[data-messages-timeline] > div").evaluate((scroller) => (scroller as unknown as { keptMark?: boolean }).keptMark)).toBe(true);
  await expect.poll(() => fromEnd(page), { timeout: 10_000 }).toBeLessThanOrEqual(2);
  expect(await kept(page, alpha).locator("[data-scroll-to-end]").count()).toBe(0);
  await expect.poll(() => promptText(page)).toBe("alpha draft");
  await expect
    .poll(() => page.evaluate(() => document.querySelector("[data-composer-overlay]")?.contains(document.activeElement) ?? false))
    .toBe(true);
  expect(await kept(page, beta).getAttribute("data-shown")).toBe("false");
  await shot(page, "switched-back");

  // A kept timeline left at its end is shown at its end again, with nothing scrolled.
  await showThread(page, beta, "Beta thread");
  await expect.poll(() => promptText(page)).toBe("beta draft");
  await showThread(page, alpha, "Alpha thread");
  expect(await fromEnd(page)).toBeLessThanOrEqual(2);

  await w.dispatch({ type: "thread.delete", commandId: randomUUID(), threadId: beta });
  await kept(page, beta).waitFor({ state: "detached", timeout: 30_000 });
  expect(await kept(page, alpha).getAttribute("data-shown")).toBe("true");
}, 600_000);
