// A thread's terminal drawer against a real `kavri serve` whose terminals run real bash on pseudo-terminals in a git
// project: Ctrl+J opens the drawer with term-1 (kept in browser storage), typed input reaches the shell with the
// project's variables, Ctrl+D in the terminal splits it while outside it toggles the diff, Ctrl+K stays with the
// terminal, an exited shell closes its terminal, and Ctrl+J closes the drawer.
import { readFileSync, existsSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { beforeAll, expect, test } from "vitest";
import { SCREENSHOT_ROOT, usePlayground } from "./harness.ts";
import { useRealWorkspace } from "./realWorkspace.ts";

const workspace = useRealWorkspace();
const playground = usePlayground("terminal-drawer", { viewport: { width: 1280, height: 900 } });
const shot = (page: Page, name: string) => page.screenshot({ path: join(SCREENSHOT_ROOT, "terminal-drawer", `${name}.png`) });

let route = "";
let root = "";
let threadKey = "";

const drawer = (page: Page) => page.locator("[data-terminal-owner='drawer']");
const terminal = (page: Page, id: string) => drawer(page).locator(`[data-terminal-id='${id}']`);
const terminalIds = (page: Page) => drawer(page).locator("[data-terminal-id]").evaluateAll((nodes) => nodes.map((node) => node.getAttribute("data-terminal-id")));
const storedLayout = (page: Page) => page.evaluate(() => JSON.parse(localStorage.getItem("kavricode:terminal-state:v1") ?? "null"));
/** Types a command line into the terminal that holds the focus. */
const run = async (page: Page, line: string) => {
  await page.keyboard.type(line);
  await page.keyboard.press("Enter");
};
const fileText = (path: string) => (existsSync(path) ? readFileSync(path, "utf8").trim() : null);

beforeAll(async () => {
  const w = workspace();
  const project = await w.gitProject("Terminal project", { "README.md": "# Terminal project\n" });
  root = project.root;
  const threadId = await w.thread(project.projectId, "Shell work");
  route = `/${encodeURIComponent(w.server.environmentId)}/${encodeURIComponent(threadId)}`;
  threadKey = `${w.server.environmentId}:${threadId}`;
}, 120_000);

test("Ctrl+J opens a drawer with a real shell; Ctrl+D splits it inside the terminal and toggles the diff outside it", async () => {
  const page = playground.page;
  await workspace().open(page, route);
  await page.locator("[data-testid='thread-composer']").waitFor({ timeout: 60_000 });

  await page.keyboard.press("Control+j");
  await terminal(page, "term-1").waitFor({ timeout: 30_000 });
  await expect.poll(() => terminal(page, "term-1").getAttribute("data-terminal-status"), { timeout: 30_000 }).toBe("running");
  expect(await storedLayout(page)).toEqual({
    state: {
      terminalUiStateByThreadKey: {
        [threadKey]: {
          terminalOpen: true,
          terminalHeight: 280,
          terminalIds: ["term-1"],
          activeTerminalId: "term-1",
          terminalGroups: [{ id: "group-term-1", terminalIds: ["term-1"] }],
          activeTerminalGroupId: "group-term-1",
        },
      },
    },
    version: 4,
  });
  expect(await drawer(page).evaluate((node) => node.getBoundingClientRect().height)).toBe(280);

  // Opening the drawer focused the terminal: typed text goes to bash, which sees the project's variables.
  await expect.poll(() => page.evaluate(() => document.activeElement?.closest("[data-terminal-owner]")?.getAttribute("data-terminal-owner") ?? null)).toBe("drawer");
  await run(page, 'printf "%s\\n" "$KAVRICODE_PROJECT_ROOT" > root-seen.txt; echo "drawer says hello"');
  await expect.poll(() => fileText(join(root, "root-seen.txt")), { timeout: 15_000 }).toBe(root);
  await page.waitForTimeout(500);
  await shot(page, "drawer-single");

  // Ctrl+K stays with the terminal (the palette's shortcut is off while a terminal has the focus).
  await page.keyboard.press("Control+k");
  expect(await page.locator("[data-command-palette]").count()).toBe(0);

  await page.keyboard.press("Control+d");
  await terminal(page, "term-2").waitFor({ timeout: 30_000 });
  await expect.poll(() => terminal(page, "term-2").getAttribute("data-terminal-status"), { timeout: 30_000 }).toBe("running");
  expect(await drawer(page).locator("[data-terminal-split='horizontal']").count()).toBe(1);
  await expect.poll(() => terminalIds(page)).toEqual(["term-1", "term-2"]);
  await run(page, 'echo "second pane" | tee pane-seen.txt');
  await expect.poll(() => fileText(join(root, "pane-seen.txt")), { timeout: 15_000 }).toBe("second pane");
  await page.waitForTimeout(500);
  await shot(page, "drawer-split");

  // The shell of term-2 ends: its terminal closes and term-1 is the only one left.
  await run(page, "exit");
  await expect.poll(() => terminalIds(page), { timeout: 30_000 }).toEqual(["term-1"]);
  expect((await storedLayout(page)).state.terminalUiStateByThreadKey[threadKey].terminalIds).toEqual(["term-1"]);

  // Outside any terminal Ctrl+D is the diff's toggle.
  await page.locator("[data-testid='thread-composer'] [contenteditable='true']").first().click();
  await page.keyboard.press("Control+d");
  await page.locator("[data-testid='right-panel']").waitFor({ timeout: 30_000 });
  await page.keyboard.press("Control+d");
  await expect.poll(() => page.locator("[data-testid='right-panel']").count()).toBe(0);

  await page.keyboard.press("Control+j");
  await expect.poll(() => drawer(page).count()).toBe(0);
  expect((await storedLayout(page)).state.terminalUiStateByThreadKey[threadKey].terminalOpen).toBe(false);
  await shot(page, "drawer-closed");
}, 180_000);
