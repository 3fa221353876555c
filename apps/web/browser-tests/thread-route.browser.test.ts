// The thread route and the shell's title bar against a real `kavri serve` in chromium: a thread address waits (an
// empty pane marked loading) while its environment's shell has not arrived, an address the server does not know keeps
// the empty thread state in an environment without threads and goes home once the environment has some, and the
// title-bar toggle names itself with its shortcut and Mod+B works from inside the composer.
import { join } from "node:path";
import type { Page, Route } from "playwright-core";
import { expect, test } from "vitest";
import { SCREENSHOT_ROOT, usePlayground } from "./harness.ts";
import { useRealWorkspace } from "./realWorkspace.ts";

const playground = usePlayground("thread-route", { viewport: { width: 1200, height: 800 } });
const workspace = useRealWorkspace();
const shot = (page: Page, name: string) => page.screenshot({ path: join(SCREENSHOT_ROOT, "thread-route", `${name}.png`) });
const routeState = (page: Page) => page.evaluate(() => document.querySelector("[data-thread-route-state]")?.getAttribute("data-thread-route-state") ?? null);
const hash = (page: Page) => page.evaluate(() => window.location.hash);

test("an address the server does not know keeps the empty thread state while the environment has no threads, and goes home once it has", async () => {
  const w = workspace();
  // The page asks the server for the thread, which answers that it has none (the browser logs each refusal).
  playground.expectConsoleErrors(/404 \(Not Found\).*\/api\/orchestration\/threads\/thread-nobody-made/);
  const page = await playground.isolate({ viewport: { width: 1200, height: 800 } });
  const address = `/${encodeURIComponent(w.server.environmentId)}/thread-nobody-made`;
  await w.open(page, address);
  await expect.poll(() => routeState(page), { timeout: 30_000 }).toBe("missing");
  expect(await page.getByTestId("thread-route").count()).toBe(0);
  await page.getByTestId("no-active-thread").getByText("Pick a thread to continue").waitFor();
  expect(await hash(page)).toBe(`#${address}`);
  await shot(page, "missing-without-threads");
  // A thread made elsewhere reaches the shell: the environment now has threads, and the unknown one leaves for home.
  const project = await w.gitProject("Route project");
  await w.thread(project.projectId, "A thread of its own");
  await expect.poll(() => hash(page), { timeout: 30_000 }).toBe("#/");
}, 120_000);

test("a thread address waits on an empty pane until its environment's shell arrives, then shows the thread", async () => {
  const w = workspace();
  const project = await w.gitProject("Waiting project");
  const threadId = await w.thread(project.projectId, "Opened before the shell");
  const page = await playground.isolate({ viewport: { width: 1200, height: 800 } });
  // The shell's snapshot over HTTP is held back; until it comes the route has nothing to show.
  let release: () => void = () => undefined;
  const held = new Promise<void>((resolve) => (release = resolve));
  await page.route("**/api/orchestration/shell", async (route: Route) => {
    await held;
    await route.continue();
  });
  await w.open(page, `/${encodeURIComponent(w.server.environmentId)}/${encodeURIComponent(threadId)}`);
  await expect.poll(() => routeState(page), { timeout: 30_000 }).toBe("loading");
  expect(await page.getByTestId("thread-route").count()).toBe(0);
  await shot(page, "loading");
  release();
  await page.getByTestId("thread-route").waitFor({ timeout: 30_000 });
  expect(await routeState(page)).toBeNull();
}, 120_000);

test("the title-bar toggle reads Toggle main sidebar with its shortcut, and Mod+B toggles the sidebar from inside the composer", async () => {
  const w = workspace();
  const project = await w.gitProject("Toggle project");
  const threadId = await w.thread(project.projectId, "Toggle thread");
  const page = playground.page;
  await w.open(page, `/${encodeURIComponent(w.server.environmentId)}/${encodeURIComponent(threadId)}`);
  const editor = page.getByTestId("thread-composer").getByTestId("composer-editor");
  await editor.waitFor({ timeout: 60_000 });
  const toggle = page.getByRole("button", { name: "Toggle main sidebar" });
  await toggle.hover();
  const tooltip = page.locator('[data-slot="tooltip-popup"]');
  await tooltip.waitFor();
  expect(await tooltip.textContent()).toBe("Toggle main sidebar (Ctrl+B)");
  await shot(page, "toggle-tooltip");
  const state = () => page.locator('[data-slot="sidebar"]').first().getAttribute("data-state");
  expect(await state()).toBe("expanded");
  await editor.click();
  await page.keyboard.press("Control+b");
  await expect.poll(state).toBe("collapsed");
  // The editor kept its focus and no bold mark was typed into it.
  expect(await page.evaluate(() => document.activeElement?.closest('[data-testid="composer-editor"]') !== null)).toBe(true);
  await page.keyboard.press("Control+b");
  await expect.poll(state).toBe("expanded");
}, 120_000);
