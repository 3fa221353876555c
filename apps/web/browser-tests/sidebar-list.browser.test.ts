// The thread inbox against a real server in chromium: the project scope menu, and pins dragged into order with
// the pointer, the order kept by the server across a reload.
import { randomUUID } from "node:crypto";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { expect, test } from "vitest";
import { SCREENSHOT_ROOT, usePlayground } from "./harness.ts";
import { useRealWorkspace } from "./realWorkspace.ts";

const workspace = useRealWorkspace();
const playground = usePlayground("sidebar-list", { viewport: { width: 1200, height: 900 } });
const shot = (page: Page, name: string) => page.screenshot({ path: join(SCREENSHOT_ROOT, "sidebar-list", `${name}.png`) });
const card = (page: Page, threadId: string) => page.locator(`[data-thread-key$=":${threadId}"]`).first();
const pinnedTitles = (page: Page) =>
  page.locator('[data-section="pinned"] [data-slot="thread-row"]').evaluateAll((rows) => rows.map((row) => row.textContent ?? ""));

test("the scope menu lists All projects and each project; scoping shows only that project's threads", async () => {
  const w = workspace();
  const alpha = await w.gitProject("Scope alpha");
  const beta = await w.gitProject("Scope beta");
  await w.thread(alpha.projectId, "Alpha inbox thread");
  await w.thread(beta.projectId, "Beta inbox thread");
  const page = playground.page;
  const errors: Array<string> = [];
  page.on("pageerror", (error) => errors.push(String(error)));
  page.on("console", (message) => message.type() === "error" && errors.push(message.text()));
  await w.open(page, "/");
  await page
    .getByText("Beta inbox thread")
    .waitFor({ timeout: 30_000 })
    .catch(async (error) => {
      await shot(page, "failed-first-render");
      throw new Error(`${String(error)}\n${errors.join("\n")}`);
    });
  const trigger = page.getByRole("button", { name: "Filter threads by project" });
  expect(await trigger.textContent()).toBe("All projects");
  // A folder beside "All projects", and each project's favicon (here the folder it falls back to) beside its name.
  expect(await trigger.locator("svg, img").count()).toBe(1);
  await trigger.click();
  const menu = page.getByTestId("project-scope-menu");
  await menu.getByRole("menuitemradio", { name: "Scope beta" }).waitFor();
  expect(await menu.getByRole("menuitemradio").first().textContent()).toBe("All projects");
  for (const name of ["Scope alpha", "Scope beta"])
    expect(await menu.getByRole("menuitemradio", { name }).locator("svg, img").count(), name).toBeGreaterThanOrEqual(1);
  await shot(page, "scope-menu");
  await menu.getByRole("menuitemradio", { name: "Scope beta" }).click();
  await page.getByText("Alpha inbox thread").waitFor({ state: "detached" });
  // The row itself (a resting pointer may also open its hover card with the same title).
  expect(await page.locator('[data-slot="thread-row"]', { hasText: "Beta inbox thread" }).isVisible()).toBe(true);
  expect(await trigger.textContent()).toBe("Scope beta");
  expect(await trigger.locator("svg, img").count()).toBe(1);
  await trigger.click();
  await menu.getByRole("menuitemradio", { name: "All projects" }).click();
  await page.getByText("Alpha inbox thread").waitFor();
}, 120_000);

test("dragging the third of three keyless pins above the first writes spread keys and survives a reload", async () => {
  const w = workspace();
  const project = await w.gitProject("Pins");
  const ids: Array<string> = [];
  // Keyless pins read newest created first, a tie broken by id: the threads are made a second apart, as two made
  // in one millisecond would read in the order of their random ids.
  const created = Date.now() - 3_000;
  for (const [i, title] of ["Pin one", "Pin two", "Pin three"].entries()) {
    const threadId = await w.thread(project.projectId, title, { createdAt: new Date(created + i * 1_000).toISOString() });
    ids.push(threadId);
    await w.dispatch({ type: "thread.pin", commandId: randomUUID(), threadId, createdAt: new Date().toISOString() });
  }
  const page = playground.page;
  await w.open(page, "/");
  await card(page, ids[0]!).waitFor({ timeout: 30_000 });
  await page.getByRole("button", { name: "Filter threads by project" }).click();
  await page.getByTestId("project-scope-menu").getByRole("menuitemradio", { name: "Pins" }).click();
  const before = await pinnedTitles(page);
  expect(before.map((text) => (text.includes("Pin three") ? 3 : text.includes("Pin two") ? 2 : 1))).toEqual([3, 2, 1]);
  await shot(page, "pins-before");
  // Keyless pins read newest first: drag the last (Pin one) above the first (Pin three).
  const from = (await card(page, ids[0]!).boundingBox())!;
  const to = (await card(page, ids[2]!).boundingBox())!;
  await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
  await page.mouse.down();
  await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2 - 10, { steps: 3 });
  await page.mouse.move(to.x + to.width / 2, to.y + 4, { steps: 8 });
  await page.mouse.up();
  for (const threadId of ids) await w.waitForThread(threadId, "keyed", (thread) => typeof thread.pinOrderKey === "string", 15_000);
  const order = async () => (await pinnedTitles(page)).map((text) => (text.includes("Pin three") ? 3 : text.includes("Pin two") ? 2 : 1));
  expect(await order()).toEqual([1, 3, 2]);
  // The sweep of a drag selects no text: nothing is left highlighted once the pin has moved.
  await expect.poll(() => page.evaluate(() => document.getSelection()?.toString() ?? ""), { timeout: 5_000 }).toBe("");
  await shot(page, "pins-after");
  await page.reload();
  await card(page, ids[0]!).waitFor({ timeout: 30_000 });
  // The first rows may come from the page's stored copy of the list before the server's snapshot lands.
  await expect.poll(order, { timeout: 15_000 }).toEqual([1, 3, 2]);
}, 120_000);
