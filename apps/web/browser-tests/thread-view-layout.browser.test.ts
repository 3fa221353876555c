// The thread view's frame in chromium against a real `kavri serve` with the real claude CLI: the conversation totals
// never cover a message, nor the sidebar toggle the title, at a phone, tablet or desktop width; a user's image opens in the expanded preview; and a
// letter typed on the page body lands at the end of the prompt while a notice shows as a toast, but not while a
// real dialog is open; the image still shows after the server restarts.
import { randomUUID } from "node:crypto";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import type { Page } from "playwright-core";
import { expect, test } from "vitest";
import { SCREENSHOT_ROOT, usePlayground } from "./harness.ts";
import { useRealWorkspace } from "./realWorkspace.ts";

const playground = usePlayground("thread-view-layout");
const workspace = useRealWorkspace({ claude: true });

const shot = (page: Page, name: string) => page.screenshot({ path: join(SCREENSHOT_ROOT, "thread-view-layout", `${name}.png`) });

// A 48 by 32 checkerboard.
const PNG =
  "iVBORw0KGgoAAAANSUhEUgAAADAAAAAgCAIAAADbtmxLAAAAR0lEQVR42mP4sEoDK5KrOIEV0Vo9w6iDRh006qAR56CBshiX+lEHjTpo1EEjz0GjJfWog0YdNOqg0fbQaNUx6qBRB41wBwEAZtVgiAa+6+cAAAAASUVORK5CYII=";

// The prompt as the thread view renders it: the composer's editor, or the plain prompt box before it.
const PROMPT = "[data-testid=composer-editor], [data-testid=thread-composer] textarea";
const promptText = (page: Page) =>
  page.evaluate((selector) => {
    const element = document.querySelector(selector);
    return element instanceof HTMLTextAreaElement ? element.value : (element?.textContent ?? null);
  }, PROMPT);

/** Resolves once the prompt holds the focus. */
const promptFocused = (page: Page) => page.waitForFunction((selector) => document.activeElement?.matches(selector) === true, PROMPT);

/** Leaves the focus on the page body and presses `key` there. */
const typeOnBody = async (page: Page, key: string) => {
  await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
  expect(await page.evaluate(() => document.activeElement === document.body)).toBe(true);
  await page.keyboard.press(key);
};

type Box = { x: number; y: number; width: number; height: number };
const overlaps = (a: Box, b: Box) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

test("a letter typed on the page body lands at the end of the prompt while a notice shows as a toast", async () => {
  const w = workspace();
  const { projectId } = await w.gitProject("Typing project");
  const threadId = await w.thread(projectId, "Typing thread");
  await w.dispatch({ type: "thread.snooze", commandId: randomUUID(), threadId, snoozedUntil: new Date(Date.now() + 3_600_000).toISOString() });
  const page = await playground.isolate();
  await w.open(page, `/${encodeURIComponent(w.server.environmentId)}/${encodeURIComponent(threadId)}`);
  await page.locator('[data-slot="toast-title"]').filter({ hasText: "This thread is snoozed" }).waitFor({ timeout: 30_000 });
  const prompt = page.locator(PROMPT).first();
  await prompt.waitFor();
  // Opening a thread puts the focus in its prompt at the first frame after the view mounts, which on a busy machine
  // comes after the prompt is there: the focus is taken from it only once that has happened.
  await promptFocused(page);
  await prompt.fill("Look at the logs ");
  await typeOnBody(page, "k");
  expect(await promptText(page)).toBe("Look at the logs k");
  // The typing goes on in the prompt, which takes the focus at the next frame.
  await promptFocused(page);
  // Held keys and shortcuts are not typing.
  await typeOnBody(page, "Control+j");
  expect(await promptText(page)).toBe("Look at the logs k");
  await shot(page, "typed-with-toast");
}, 120_000);

test("the totals cover no message at 400, 768, 1280 and 1600 px; a user's image opens in the expanded preview and shows again after the server restarts", async () => {
  const w = workspace();
  const { projectId } = await w.gitProject("Layout project");
  const threadId = await w.thread(projectId, "Layout thread");
  const page = await playground.isolate({ viewport: { width: 1280, height: 800 } });
  await w.open(page, `/${encodeURIComponent(w.server.environmentId)}/${encodeURIComponent(threadId)}`);
  const view = page.getByTestId("thread-route");
  const prompt = page.locator(PROMPT).first();
  await prompt.waitFor({ timeout: 90_000 });

  // The image is pasted into the prompt and sent with the message, as a user does.
  await prompt.evaluate((editor, base64) => {
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const data = new DataTransfer();
    data.items.add(new File([bytes], "login-form.png", { type: "image/png" }));
    editor.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
  }, PNG);
  await page.getByTestId("composer-images").waitFor({ timeout: 10_000 });
  const text = "Here is a screenshot of the login form, please look around the repository and tell me what is there";
  await prompt.click();
  await page.keyboard.type(text);
  await page.keyboard.press("Enter");
  const bubble = view.locator("[data-user-bubble]").filter({ hasText: text });
  await bubble.waitFor({ timeout: 30_000 });
  await w.waitForThread(threadId, "the turn to finish", (detail) => Boolean(detail.latestTurn?.completedAt), 120_000);
  const scoreboard = view.locator("[data-slot=turn-scoreboard]");
  await scoreboard.waitFor({ timeout: 30_000 });
  await view.locator("[data-assistant-message]").first().waitFor({ timeout: 30_000 });

  // 1600 px leaves the column a gutter wide enough for the card beside the messages.
  for (const width of [400, 768, 1280, 1600]) {
    await page.setViewportSize({ width, height: 800 });
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    const board = (await scoreboard.boundingBox())!;
    // A card floated in the gutter where there is one, else a strip of its own above the messages.
    expect(await scoreboard.evaluate((element) => getComputedStyle(element).position)).toBe(width === 1600 ? "absolute" : "static");
    const column = (await view.locator("[data-chat-column]").boundingBox())!;
    expect(board.x + board.width, `${width}px: the totals stay inside the column`).toBeLessThanOrEqual(column.x + column.width + 0.5);
    const rows = await view.locator("[data-user-bubble], [data-assistant-message], [data-work-row], [data-composer-overlay] > *").all();
    expect(rows.length).toBeGreaterThan(2);
    for (const row of rows) {
      const box = await row.boundingBox();
      if (box) expect(overlaps(board, box), `${width}px: the totals cover ${await row.evaluate((e) => e.outerHTML.slice(0, 80))}`).toBe(false);
    }
    // Nor does the shell's sidebar toggle cover the project or the thread's title, which shows at every width.
    // (the header takes its narrow form once it has measured its new width)
    const headerState = async () => {
      const trigger = await page.locator("[data-slot=sidebar-trigger]").boundingBox();
      const project = await view.getByTestId("thread-header-project").boundingBox();
      const title = await view.getByTestId("thread-actions").boundingBox();
      return { titleShows: title !== null, toggleCovers: [project, title].some((part) => trigger !== null && part !== null && overlaps(trigger, part)) };
    };
    await expect.poll(headerState, { message: `${width}px: the title shows and the sidebar toggle covers none of it` }).toEqual({ titleShows: true, toggleCovers: false });
    await shot(page, `totals-${width}`);
  }

  // The image opens in the preview, which holds the keyboard: a letter typed meanwhile does not reach the prompt.
  await bubble.getByRole("button", { name: "Preview login-form.png" }).click();
  const preview = page.getByRole("dialog", { name: "Expanded image preview" });
  await preview.waitFor();
  await page.waitForFunction(() => (document.querySelector("[data-expanded-image] img") as HTMLImageElement | null)?.naturalWidth === 48);
  expect(await preview.locator("figcaption").textContent()).toBe("login-form.png");
  await shot(page, "image-preview");
  const before = await promptText(page);
  await typeOnBody(page, "q");
  expect(await promptText(page)).toBe(before);
  await page.keyboard.press("Escape");
  await preview.waitFor({ state: "detached" });
  await page.close();

  // A later session: the server restarts on its state and address, and a fresh page shows the stored image through
  // the server's signed asset link (nothing of the first page's local copy is left). Last, since the suite's owner
  // socket ends with the first server.
  await w.server.stop();
  const harness = (await import(fileURLToPath(new URL("../../../tests/e2e/harness.ts", import.meta.url)))) as {
    startKavri: (options: { stateDir: string; port: number }) => Promise<unknown>;
  };
  await harness.startKavri({ stateDir: w.server.stateDir, port: w.server.port });
  const later = await playground.isolate({ viewport: { width: 1280, height: 800 } });
  await w.open(later, `/${encodeURIComponent(w.server.environmentId)}/${encodeURIComponent(threadId)}`);
  const stored = later.getByTestId("thread-route").locator("[data-user-bubble]").filter({ hasText: text }).locator('img[alt="login-form.png"]');
  await stored.waitFor({ timeout: 60_000 });
  await later.waitForFunction(
    (selector) => {
      const image = document.querySelector<HTMLImageElement>(selector);
      return image !== null && image.complete && image.naturalWidth === 48;
    },
    '[data-user-bubble] img[alt="login-form.png"]',
    { timeout: 30_000 },
  );
  expect(new URL(await stored.getAttribute("src") ?? "").pathname).toMatch(/^\/api\/assets\/[\w-]+\.[0-9a-f]{32}$/);
  await shot(later, "image-after-restart");
}, 300_000);

