// The interface as a new user meets it: `scripts/run web` with the real claude CLI (talking to the loopback Messages
// API stand-in), opened in a fresh chromium profile at the address the script prints, which pairs the browser with
// the server. The browser has no primary environment: the thread's own environment answers for its providers.
// Prompts are sent with Enter from a new thread and from an existing one, the answer streams in, the stand-in's tool
// call writes its file, a supervised turn is approved from the page, and so is the agent's browser tool in
// Auto-accept edits. Any error in the page's console fails the check.
import { existsSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import type { Page } from "playwright-core";
import { expect, test } from "vitest";
import { failOnConsoleErrors, opensNoPlayground, SCREENSHOT_ROOT, usePlayground } from "./harness.ts";
import { openPairedPage, startOwnedRunWeb, useSuiteRun, type RunWeb } from "./runWeb.ts";
import { makeGitProject } from "./realWorkspace.ts";

const playground = usePlayground("run-web");
opensNoPlayground();
failOnConsoleErrors();

// A turn of the real claude CLI, from its start to its end, on a loaded machine.
const TURN_MS = 180_000;
const MARKER = "kavri-marker";
const FINAL_TEXT = "The command printed kavri-tool-ran.";

const e2e = (name: string) => fileURLToPath(new URL(`../../../tests/e2e/${name}.ts`, import.meta.url));

interface Setup {
  readonly run: RunWeb;
  readonly root: string;
  readonly projectId: string;
  /** The stand-in's record file; the same name plus ".release" lets a held answer go on. */
  readonly requestsFile: string;
  readonly dispatch: (command: Record<string, unknown>) => Promise<void>;
}

const { current } = useSuiteRun(async (cleanup): Promise<Setup> => {
  const owned = await startOwnedRunWeb(cleanup);
  const { root, projectId } = await makeGitProject(owned.dispatch, "Paired project", { "README.md": "# Paired\n" });
  return { run: owned.run, root, projectId, requestsFile: owned.requestsFile, dispatch: owned.dispatch };
});

const shot = (page: Page, name: string) => page.screenshot({ path: join(SCREENSHOT_ROOT, "run-web", `${name}.png`) });

const openPaired = (address?: string): Promise<Page> => openPairedPage((options) => playground.isolate(options), current().run, address);

/** Types `prompt` into the thread's composer and sends it with Enter. */
const sendWithEnter = async (page: Page, prompt: string) => {
  const composer = page.getByTestId("thread-composer");
  const box = composer.getByTestId("composer-editor");
  await box.waitFor({ timeout: 60_000 });
  // Sending is possible: the composer knows the paired server's providers.
  await composer.getByRole("button", { name: "Send message" }).waitFor();
  expect(await composer.getByText("No provider available").count()).toBe(0);
  await box.fill(prompt);
  await box.press("Enter");
  await page.getByTestId("thread-route").getByText(prompt, { exact: true }).first().waitFor({ timeout: 30_000 });
};

const markerPath = () => join(current().root, MARKER);

const waitForMarker = async () => {
  await expect.poll(() => existsSync(markerPath()), { timeout: TURN_MS, interval: 200 }).toBe(true);
};

test("a new thread in the project sends its prompt with Enter; the answer streams in and the tool's file is written", async () => {
  rmSync(markerPath(), { force: true });
  const page = await openPaired(current().run.address);
  await page.getByTestId("sidebar").getByRole("button", { name: "New thread" }).click();
  await sendWithEnter(page, "Please write the marker file");
  await page.getByTestId("thread-route").getByText(FINAL_TEXT).waitFor({ timeout: TURN_MS });
  await waitForMarker();
  await page.getByTestId("thread-composer").getByRole("button", { name: "Send message" }).waitFor({ timeout: 60_000 });
  await shot(page, "1-new-thread-answered");
}, TURN_MS + 180_000);

test("an existing thread, opened from the sidebar, sends with Enter; a long answer shows half written, then whole", async () => {
  const { dispatch, projectId } = current();
  const commands = (await import(e2e("commands"))) as { threadCreate: (projectId: string, title: string) => { command: Record<string, unknown> } };
  // Claude's model: the server's claude CLI answers it from the stand-in
  await dispatch({ ...commands.threadCreate(projectId, "Existing thread").command, modelSelection: { instanceId: "claudeAgent", model: "claude-sonnet-4-5" } });
  rmSync(markerPath(), { force: true });
  const page = await openPaired();
  await page.getByTestId("project-list").getByText("Existing thread").first().click();
  await sendWithEnter(page, "Please write the marker file again");
  await page.getByTestId("thread-route").getByText(FINAL_TEXT).waitFor({ timeout: TURN_MS });
  await waitForMarker();
  await page.getByTestId("thread-composer").getByRole("button", { name: "Send message" }).waitFor({ timeout: 60_000 });

  // The stand-in holds the answer before its 21st paragraph: the page must show it half written, then whole.
  await sendWithEnter(page, "Tell me a long story kavri-held");
  const route = page.getByTestId("thread-route");
  await route.getByText(/^Paragraph 20 of the long answer/).waitFor({ timeout: TURN_MS });
  expect(await route.getByText(/^Paragraph (2[1-9]|3\d|40) of the long answer/).count()).toBe(0);
  await shot(page, "2-existing-thread-half-written");
  writeFileSync(`${current().requestsFile}.release`, "");
  await route.getByText(/^Paragraph 40 of the long answer/).waitFor({ timeout: TURN_MS });
  await shot(page, "2-existing-thread-streamed");
}, 2 * TURN_MS + 180_000);

test("a supervised turn asks before its command, and the approval is answered from the page", async () => {
  rmSync(markerPath(), { force: true });
  const page = await openPaired();
  await page.getByTestId("sidebar").getByRole("button", { name: "New thread" }).click();
  const composer = page.getByTestId("thread-composer");
  await composer.getByTestId("composer-editor").waitFor({ timeout: 60_000 });
  await composer.getByTestId("composer-runtime-mode").click();
  await page.getByRole("option", { name: /^Supervised/ }).click();
  await expect.poll(() => composer.getByTestId("composer-runtime-mode").textContent()).toContain("Supervised");
  await sendWithEnter(page, "Please write the marker file after asking");
  const approval = page.getByTestId("pending-approval");
  await approval.waitFor({ timeout: TURN_MS });
  // nothing ran before the answer
  expect(existsSync(markerPath())).toBe(false);
  await shot(page, "3-approval-asked");
  await page.getByTestId("pending-approval-actions").getByRole("button", { name: "Approve once", exact: true }).click();
  await approval.waitFor({ state: "detached", timeout: 60_000 });
  await page.getByTestId("thread-route").getByText(FINAL_TEXT).waitFor({ timeout: TURN_MS });
  await waitForMarker();
  await composer.getByRole("button", { name: "Send message" }).waitFor({ timeout: 60_000 });
  await shot(page, "4-approved-and-answered");
}, 2 * TURN_MS + 180_000);

test("in Auto-accept edits the agent's browser tool with a page asks first: the request names the tool and its page, and is answered", async () => {
  const page = await openPaired();
  await page.getByTestId("sidebar").getByRole("button", { name: "New thread" }).click();
  const composer = page.getByTestId("thread-composer");
  await composer.getByTestId("composer-editor").waitFor({ timeout: 60_000 });
  await composer.getByTestId("composer-runtime-mode").click();
  await page.getByRole("option", { name: /^Auto-accept edits/ }).click();
  await expect.poll(() => composer.getByTestId("composer-runtime-mode").textContent()).toContain("Auto-accept edits");
  const url = "http://127.0.0.1:9/page.html";
  await sendWithEnter(page, `kavri-tools ${JSON.stringify([{ tool: "preview_navigate", input: { url } }])}`);
  const approval = page.getByTestId("pending-approval");
  await approval.waitFor({ timeout: TURN_MS });
  expect(await approval.getByTestId("pending-approval-summary").textContent()).toBe("kavricode-code preview_navigate approval requested");
  expect(await approval.locator("[data-approval-detail]").textContent()).toBe(`url: ${url}`);
  expect(await composer.getByTestId("composer-editor").getAttribute("aria-placeholder")).toBe(`kavricode-code preview_navigate ${url}`);
  await shot(page, "5-browser-tool-approval");
  await page.getByTestId("pending-approval-actions").getByRole("button", { name: "Approve once", exact: true }).click();
  await approval.waitFor({ state: "detached", timeout: 60_000 });
  // The tool ran (this browser hosts no pages for agents, so it answers why) and the turn ends with its result.
  await page.getByTestId("thread-route").getByText(/^Results: /).waitFor({ timeout: TURN_MS });
  await composer.getByRole("button", { name: "Send message" }).waitFor({ timeout: 60_000 });
  await shot(page, "6-browser-tool-answered");
}, 2 * TURN_MS + 180_000);

test("the brand's sheen and the home's orb hold still until the window is used, move while it is and rest while it is not", async () => {
  const page = await openPaired();
  const band = page.locator("[data-slot='sidebar-brand'] .sidebar-brand-sheen__band");
  await band.waitFor({ state: "attached", timeout: 30_000 });
  const playState = () => band.evaluate((element) => element.getAnimations()[0]?.playState ?? "none");
  const orb = page.locator("canvas.thinking-orb-hero");
  await orb.waitFor({ timeout: 30_000 });
  // whether the orb's drawing changed over the page's next ten frames
  const orbMoves = () =>
    orb.evaluate(async (canvas: HTMLCanvasElement) => {
      const before = canvas.toDataURL();
      for (let frame = 0; frame < 10; frame += 1) await new Promise((resolve) => requestAnimationFrame(resolve));
      return canvas.toDataURL() !== before;
    });
  // Opened and not yet touched: nothing moves.
  expect(await page.evaluate(() => document.documentElement.hasAttribute("data-motion-rest"))).toBe(true);
  expect(await playState()).toBe("paused");
  expect(await orbMoves()).toBe(false);
  await shot(page, "5-brand-sheen-untouched");
  // The pointer moves over the window: the sweep and the orb move.
  await page.mouse.move(400, 300);
  await page.mouse.move(420, 320);
  await expect.poll(playState).toBe("running");
  expect(await orbMoves()).toBe(true);
  // Another window takes the focus: the sweep and the orb hold still where they were.
  await page.evaluate(() => window.dispatchEvent(new Event("blur")));
  expect(await page.evaluate(() => document.documentElement.hasAttribute("data-motion-rest"))).toBe(true);
  await expect.poll(playState).toBe("paused");
  expect(await orbMoves()).toBe(false);
  await page.evaluate(() => window.dispatchEvent(new Event("focus")));
  await expect.poll(playState).toBe("running");
  expect(await orbMoves()).toBe(true);
  await shot(page, "6-brand-sheen-awake");
});

test("a thread opened and left alone starts no diff workers; once the pointer moves they start, and Ctrl+D shows the working tree's change", async () => {
  const { dispatch, projectId, root, run } = current();
  const commands = (await import(e2e("commands"))) as { threadCreate: (projectId: string, title: string) => { threadId: string; command: Record<string, unknown> } };
  const created = commands.threadCreate(projectId, "Diff thread");
  await dispatch(created.command);
  const changed = join(root, "changed.ts");
  writeFileSync(changed, "export const changed = (value: number): string => `value ${value}`;\n");
  try {
    const page = await openPaired();
    // opened by its address, as a reload or a bookmark opens it: no input reaches the page
    await page.goto(`${new URL(run.address).origin}/#/${encodeURIComponent(run.environmentId)}/${encodeURIComponent(created.threadId)}`, { waitUntil: "commit" });
    await page.getByTestId("thread-composer").getByRole("button", { name: "Send message" }).waitFor({ timeout: 60_000 });
    const diffWorkers = () => page.workers().filter((worker) => worker.url().includes("worker-portable")).length;
    // well past the idle moment a warm-up would have taken (its idle wait ends within 3 s)
    await page.waitForTimeout(5_000);
    expect(diffWorkers()).toBe(0);
    await shot(page, "7-diff-thread-untouched");
    await page.mouse.move(640, 400);
    await expect.poll(diffWorkers, { timeout: 30_000 }).toBeGreaterThan(0);
    await page.keyboard.press("Control+d");
    await page.getByTestId("diff-scope-trigger").click();
    await page.getByRole("menuitem", { name: "Working tree", exact: true }).click();
    const panel = page.getByTestId("diff-panel");
    await panel.getByText("changed.ts").first().waitFor({ timeout: 30_000 });
    // its line in colour: tokens in the panel's own rows, or in the code view's shadow roots
    const coloured = () =>
      panel.evaluate(
        (element) =>
          element.querySelector('.diff-rows-body [class*="diff-token-"]') !== null ||
          [...element.querySelectorAll("[data-diff-code-view] *")].some((host) => host.shadowRoot?.querySelector("[data-line] span[style]") != null),
      );
    await expect.poll(coloured, { timeout: 30_000 }).toBe(true);
    await page.getByRole("menuitem", { name: "Working tree", exact: true }).waitFor({ state: "detached" });
    await shot(page, "7-diff-thread-working-tree");
  } finally {
    rmSync(changed, { force: true });
  }
});
