// A thread's terminal drawer against a real `kavri serve` whose terminals run real bash on pseudo-terminals in a git
// project: Ctrl+J opens the drawer with term-1 (kept in browser storage), typed input reaches the shell with the
// project's variables, Ctrl+D in the terminal splits it while outside it toggles the diff, Ctrl+K stays with the
// terminal, an exited shell closes its terminal, and Ctrl+J closes the drawer. Lines selected in a terminal go into
// the prompt through "Add to chat" and are sent as a <terminal_context> block shown as chips. A script shared in the
// project's kavricode.json is added from the scripts menu at once, then runs from the header in a real shell; the right panel holds terminals of its own; a hidden thread's drawer stays mounted; a Ctrl+J pressed as
// soon as a freshly loaded thread shows opens the drawer with one shell in the project; the thread view comes down
// cleanly with a terminal size still to be sent.
import { readFileSync, existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { randomUUID } from "node:crypto";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, expect, test } from "vitest";
import { SCREENSHOT_ROOT, usePlayground } from "./harness.ts";
import { useRealWorkspace, withoutBridgeMembers } from "./realWorkspace.ts";

// A stand-in for a code editor on the server's search path: it writes the arguments it was started with.
const editorDir = mkdtempSync(join(tmpdir(), "kavri-editor-"));
const editorArgs = join(editorDir, "code-args.txt");
writeFileSync(join(editorDir, "code"), `#!/bin/sh\nprintf '%s\\n' "$@" > '${editorArgs}.part' && mv '${editorArgs}.part' '${editorArgs}'\n`, { mode: 0o755 });
const agentBin = fileURLToPath(new URL("../../../node_modules/.bin", import.meta.url));
const workspace = useRealWorkspace({ claude: true, env: { PATH: `${editorDir}:${agentBin}:${process.env["PATH"] ?? ""}` } });
afterAll(() => rmSync(editorDir, { recursive: true, force: true }));
const playground = usePlayground("terminal-drawer", { viewport: { width: 1280, height: 900 }, permissions: ["clipboard-read", "clipboard-write"] });
const shot = (page: Page, name: string) => page.screenshot({ path: join(SCREENSHOT_ROOT, "terminal-drawer", `${name}.png`) });

let route = "";
let root = "";
let threadKey = "";
let projectId = "";

/** The drawer shown; drawers of other recently shown threads stay mounted, hidden. */
const drawer = (page: Page) => page.locator("[data-terminal-owner='drawer']:visible");
const terminal = (page: Page, id: string) => drawer(page).locator(`[data-terminal-id='${id}']`);
const terminalIds = (page: Page) => drawer(page).locator("[data-terminal-id]").evaluateAll((nodes) => nodes.map((node) => node.getAttribute("data-terminal-id")));
const storedLayout = (page: Page) => page.evaluate(() => JSON.parse(localStorage.getItem("kavricode:terminal-state:v1") ?? "null"));
/**
 * Resolves once a terminal of the owner holds the focus. A terminal takes it once its surface is up (the first
 * terminal of a page loads the core first), which can be after its shell reports running; keys typed before that go
 * to whatever had the focus.
 */
const terminalFocused = (page: Page, owner: "drawer" | "right-panel") =>
  expect
    .poll(() => page.evaluate(() => document.activeElement?.closest("[data-terminal-owner]")?.getAttribute("data-terminal-owner") ?? null), { timeout: 15_000 })
    .toBe(owner);
/** Types a command line into the terminal that holds the focus. */
const run = async (page: Page, line: string) => {
  await page.keyboard.type(line);
  await page.keyboard.press("Enter");
};
const withPageMenus = new WeakSet<Page>();
/**
 * Opens a thread. The page draws its own menus, as in a paired browser, so the checks can pick from them; the bridge
 * is shaped when the document loads, and opening another route only changes the hash, so this is set up once.
 */
const openThread = async (page: Page, threadRoute: string) => {
  if (!withPageMenus.has(page)) {
    await withoutBridgeMembers(page, ["showContextMenu"]);
    withPageMenus.add(page);
  }
  await workspace().open(page, threadRoute);
  // The composer can show before the thread's project is known; until then the drawer has no folder to open a
  // shell in, and a Ctrl+J waits for it. The header names the project once it is.
  await page.locator("[data-testid='thread-header-project']").waitFor({ timeout: 60_000 });
};
const fileText = (path: string) => (existsSync(path) ? readFileSync(path, "utf8").trim() : null);
/** A row of a terminal as the user copies it: a triple click on the row, then Copy in the selection's menu. */
const rowText = async (page: Page, id: string, row: number) => {
  const box = (await terminal(page, id).locator("canvas").boundingBox())!;
  await page.mouse.click(box.x + 30, box.y + 4 + 16 * (row - 1) + 8, { clickCount: 3 });
  const copy = page.getByRole("menuitem", { name: "Copy" });
  await copy.waitFor({ timeout: 10_000 });
  await copy.click();
  return page.evaluate(() => navigator.clipboard.readText());
};

beforeAll(async () => {
  const w = workspace();
  const project = await w.gitProject("Terminal project", { "README.md": "# Terminal project\n" });
  root = project.root;
  projectId = project.projectId;
  const threadId = await w.thread(project.projectId, "Shell work");
  route = `/${encodeURIComponent(w.server.environmentId)}/${encodeURIComponent(threadId)}`;
  threadKey = `${w.server.environmentId}:${threadId}`;
}, 120_000);

test("a new thread's hero stays inside its column beside a 500 px drawer, in a 900 by 600 window and on a phone", async () => {
  const page = await playground.isolate({ viewport: { width: 1280, height: 800 } });
  await openThread(page, route);
  await page.getByTestId("sidebar").getByRole("button", { name: "New thread" }).click();
  await page.locator("[data-testid='thread-route'][data-draft-hero='true'] .draft-hero").waitFor({ timeout: 30_000 });
  /** Where the hero lies against its column: the header above it and the drawer, when open, below it. */
  const layout = () =>
    page.evaluate(() => {
      const column = document.querySelector("[data-chat-column]:not(.hidden)")!;
      const header = column.firstElementChild!.getBoundingClientRect();
      const overlay = column.querySelector("[data-composer-overlay]")!;
      const group = overlay.firstElementChild!.getBoundingClientRect();
      const drawer = column.querySelector("[data-terminal-owner='drawer']")?.getBoundingClientRect() ?? null;
      const below = drawer ? drawer.top : column.getBoundingClientRect().bottom;
      const editor = column.querySelector("[data-testid='composer-editor']")!.getBoundingClientRect();
      const headline = column.querySelector(".draft-hero h1")!.getBoundingClientRect();
      const x = (header.left + header.right) / 2;
      return {
        // the hero's first and last lines against the column's edges, in px (0: at the edge)
        topGap: Math.round(group.top - header.bottom),
        bottomGap: Math.round(below - group.bottom),
        groupMiddle: (group.top + group.bottom) / 2,
        columnMiddle: (header.bottom + below) / 2,
        // what a press lands on: the header's own row and the drawer's top rows, not the hero drawn over them
        headerHit: column.firstElementChild!.contains(document.elementFromPoint(x, header.bottom - 6)),
        drawerHit: drawer ? !!document.elementFromPoint(x, drawer.top + 6)?.closest("[data-terminal-owner='drawer']") : null,
        editorInside: editor.top >= header.bottom - 0.5 && editor.bottom <= below + 0.5,
        headlineInside: headline.top >= header.bottom - 0.5 && headline.bottom <= below + 0.5,
      };
    });
  // The ordinary look: centred in the column.
  // (polled: the route's cross-fade and the hero's entry run first, and a press during the cross-fade hits no element)
  await expect
    .poll(async () => {
      const plain = await layout();
      return [Math.abs(plain.groupMiddle - plain.columnMiddle) < 2, plain.headerHit, plain.editorInside, plain.headlineInside];
    })
    .toEqual([true, true, true, true]);

  // A drawer dragged up to 500 px leaves the hero a short column: the composer stays in it, whole, and the
  // headline that does not fit scrolls instead of running over the breadcrumb.
  await page.getByRole("button", { name: "Toggle terminal drawer" }).click();
  await drawer(page).waitFor({ timeout: 30_000 });
  const handle = (await drawer(page).locator("[aria-label='Resize terminal drawer']").boundingBox())!;
  await page.mouse.move(handle.x + handle.width / 2, handle.y + handle.height / 2);
  await page.mouse.down();
  await page.mouse.move(handle.x + handle.width / 2, 800 - 500, { steps: 10 });
  await page.mouse.up();
  await expect.poll(() => drawer(page).evaluate((node) => Math.round(node.getBoundingClientRect().height))).toBeGreaterThanOrEqual(495);
  const tall = await layout();
  expect([tall.headerHit, tall.drawerHit, tall.editorInside, tall.headlineInside]).toEqual([true, true, true, false]);
  await shot(page, "hero-beside-tall-drawer");

  // 900 by 600 clamps the drawer to 450 px: less than a composer's height is left, and still nothing is drawn over
  // the header or the drawer; the wheel brings the headline down into the column.
  await page.setViewportSize({ width: 900, height: 600 });
  await expect.poll(async () => (await layout()).drawerHit).toBe(true);
  const short = await layout();
  // the hero's bottom (the composer's side) shows first
  expect([short.headerHit, short.bottomGap]).toEqual([true, 0]);
  await shot(page, "hero-short-window");
  const overlayBox = (await page.locator("[data-chat-column]:not(.hidden) [data-composer-overlay]").boundingBox())!;
  await page.mouse.move(overlayBox.x + overlayBox.width / 2, overlayBox.y + overlayBox.height / 2);
  for (let step = 0; step < 6; step += 1) await page.mouse.wheel(0, -200);
  await expect.poll(async () => (await layout()).topGap).toBe(0);
  expect([(await layout()).headerHit, (await layout()).drawerHit]).toEqual([true, true]);
  await shot(page, "hero-short-window-scrolled");

  // A phone with the drawer: the hero fits above it, whole.
  await page.setViewportSize({ width: 390, height: 844 });
  await expect.poll(async () => (await layout()).headlineInside).toBe(true);
  const phone = await layout();
  expect([phone.headerHit, phone.drawerHit, phone.editorInside]).toEqual([true, true, true]);
  await shot(page, "hero-phone-drawer");
}, 180_000);

test("Ctrl+J opens a drawer with a real shell; Ctrl+D splits it inside the terminal and toggles the diff outside it", async () => {
  const page = playground.page;
  await openThread(page, route);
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
  // (once its surface is up: the first terminal of a page loads the core first)
  await terminalFocused(page, "drawer");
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
  // The new pane takes the focus once its surface is up; keys typed before that still go to the first pane.
  await expect
    .poll(() => page.evaluate(() => document.activeElement?.closest("[data-terminal-id]")?.getAttribute("data-terminal-id") ?? null), { timeout: 15_000 })
    .toBe("term-2");
  await run(page, 'echo "second pane" | tee pane-seen.txt');
  await expect.poll(() => fileText(join(root, "pane-seen.txt")), { timeout: 15_000 }).toBe("second pane");
  await page.waitForTimeout(500);
  await shot(page, "drawer-split");
  // The new pane's first row is its shell's one prompt and the command typed there (its start, should the row wrap).
  expect(await rowText(page, "term-2", 1)).toMatch(/^[^#$]*[#$] (echo .*)?$/);
  await terminal(page, "term-2").click();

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

test("lines selected in a terminal go into the prompt with Add to chat and are sent as a context block shown as chips", async () => {
  const page = playground.page;
  const w = workspace();
  const threadId = await w.thread(projectId, "Context work");
  await openThread(page, `/${encodeURIComponent(w.server.environmentId)}/${encodeURIComponent(threadId)}`);
  await page.locator("[data-testid='thread-composer']").waitFor({ timeout: 60_000 });
  await page.keyboard.press("Control+j");
  await expect.poll(() => terminal(page, "term-1").getAttribute("data-terminal-status"), { timeout: 30_000 }).toBe("running");
  await terminalFocused(page, "drawer");
  // `clear` puts the two lines on the first rows whatever the shell echoed before.
  await run(page, "clear; printf 'alpha line\\nbeta line\\n' | tee lines-seen.txt");
  await expect.poll(() => fileText(join(root, "lines-seen.txt")), { timeout: 15_000 }).toBe("alpha line\nbeta line");
  await page.waitForTimeout(500);

  // Three clicks select the first row's line; the action menu follows the selection.
  const box = (await terminal(page, "term-1").locator("canvas").boundingBox())!;
  await page.mouse.click(box.x + 30, box.y + 4 + 8, { clickCount: 3 });
  const addToChat = page.getByRole("menuitem", { name: "Add to chat" });
  await addToChat.waitFor({ timeout: 10_000 });
  await shot(page, "add-to-chat-menu");
  await addToChat.click();

  const chip = page.locator("[data-testid='thread-composer'] [data-composer-terminal-chip]");
  await chip.waitFor({ timeout: 10_000 });
  expect(await chip.innerText()).toBe("Terminal 1 line 1");
  // Its chip stands in the text: no row of contexts above the prompt repeats it.
  expect(await page.locator("[data-composer-terminal-contexts]").count()).toBe(0);
  await page.locator("[data-testid='thread-composer'] [contenteditable='true']").first().click();
  await page.keyboard.press("End");
  await page.keyboard.type("why this line?");
  await shot(page, "prompt-with-terminal-chip");
  await page.keyboard.press("Enter");

  const detail = await w.waitForThread(threadId, "the user message", (thread) =>
    (thread.messages as Array<{ role: string }>).some((message) => message.role === "user"),
  );
  const sent = (detail.messages as Array<{ role: string; text: string }>).find((message) => message.role === "user")!.text;
  expect(sent).toBe("@terminal-1:1 why this line?\n\n<terminal_context>\n- Terminal 1 line 1:\n  1 | alpha line\n</terminal_context>");
  const bubble = page.locator("[data-user-bubble]").first();
  await bubble.locator("[data-terminal-context-chip]").waitFor({ timeout: 30_000 });
  expect(await bubble.innerText()).not.toContain("<terminal_context>");
  await shot(page, "sent-message-chips");
}, 180_000);

test("a path in a terminal opens in the preferred editor and a file chip in a message in the file preview; the terminal's colours follow the theme", async () => {
  const page = playground.page;
  const w = workspace();
  const lines = Array.from({ length: 20 }, (_, n) => `line ${n + 1}`).join("\n");
  const project = await w.gitProject("Editor project", { "README.md": "# Editor\n" });
  mkdirSync(join(project.root, "src"));
  writeFileSync(join(project.root, "src", "main.md"), `${lines}\n`);
  const threadId = await w.thread(project.projectId, "Editor work");
  await openThread(page, `/${encodeURIComponent(w.server.environmentId)}/${encodeURIComponent(threadId)}`);
  await page.locator("[data-testid='thread-composer']").waitFor({ timeout: 60_000 });
  await page.keyboard.press("Control+j");
  await expect.poll(() => terminal(page, "term-1").getAttribute("data-terminal-status"), { timeout: 30_000 }).toBe("running");
  // the terminal takes the focus once its surface is up; typing before that goes elsewhere
  await terminalFocused(page, "drawer");
  await run(page, "clear; printf 'src/main.md:12:5 is the place\\n\\e[41m      \\e[0m\\n'; touch painted.txt");
  await expect.poll(() => existsSync(join(project.root, "painted.txt")), { timeout: 15_000 }).toBe(true);

  // Ctrl+click on the path: the server starts the editor on the project's file at that line and column. The shell
  // has written the line once the file exists, but the page draws it only when the output has come through: the
  // click waits until the path under the pointer shows as a link.
  const canvas = terminal(page, "term-1").locator("canvas");
  const box = (await canvas.boundingBox())!;
  await page.mouse.move(box.x + 4 + 3, box.y + 4 + 8);
  await page.keyboard.down("Control");
  await expect.poll(() => canvas.evaluate((node) => node.style.cursor), { timeout: 15_000 }).toBe("pointer");
  await page.mouse.down();
  await page.mouse.up();
  await page.keyboard.up("Control");
  await expect.poll(() => fileText(editorArgs), { timeout: 15_000 }).toBe(`--goto\n${project.root}/src/main.md:12:5`);

  // The red background of the second row is the theme's red, light and dark.
  const paintedRed = () =>
    canvas.evaluate((node: HTMLCanvasElement) => {
      const ratio = node.width / node.clientWidth;
      // A point inside the second cell of the second row (cells are at least 7 × 16 px at the default size).
      const [r, g, b] = node.getContext("2d")!.getImageData(Math.round((4 + 10) * ratio), Math.round((4 + 26) * ratio), 1, 1).data;
      return `${r},${g},${b}`;
    });
  const themeRed = () =>
    page.evaluate(() => {
      const probe = document.createElement("canvas").getContext("2d")!;
      probe.fillStyle = getComputedStyle(document.documentElement).getPropertyValue("--ansi-red").trim();
      probe.fillRect(0, 0, 1, 1);
      const [r, g, b] = probe.getImageData(0, 0, 1, 1).data;
      return `${r},${g},${b}`;
    });
  const before = await themeRed();
  await expect.poll(paintedRed).toBe(before);
  const nowDark = await page.evaluate(() => document.documentElement.classList.toggle("dark"));
  const after = await themeRed();
  expect(after).not.toBe(before);
  await expect.poll(paintedRed).toBe(after);
  await shot(page, nowDark ? "terminal-palette-dark" : "terminal-palette-light");
  await page.evaluate(() => document.documentElement.classList.toggle("dark"));
  await expect.poll(paintedRed).toBe(before);

  // A file of the workspace named in a message opens in the thread's file preview, not in the editor.
  rmSync(editorArgs, { force: true });
  await page.locator("[data-testid='thread-composer'] [contenteditable='true']").first().click();
  await page.keyboard.type("look at `src/main.md:3` please");
  await page.keyboard.press("Enter");
  const chip = page.locator("[data-user-bubble] .chat-markdown-file-link").first();
  await chip.waitFor({ timeout: 30_000 });
  await chip.click();
  await expect.poll(() => page.getByTestId("file-preview").getAttribute("data-file-path"), { timeout: 15_000 }).toBe("src/main.md");
  expect(fileText(editorArgs)).toBeNull();
}, 180_000);

const panel = (page: Page) => page.locator("[data-terminal-owner='right-panel']");

test("a shared script is added from the menu at once, takes a keybinding in its Edit dialog, and runs from the header in a real shell", async () => {
  const page = playground.page;
  const w = workspace();
  const command = 'printf "%s\\n" "$KAVRICODE_PROJECT_ROOT" > script-root.txt';
  const shared = { scripts: [{ name: "Print root", command, icon: "build", runOnWorktreeCreate: true }] };
  const project = await w.gitProject("Scripts project", { "README.md": "# Scripts\n", "kavricode.json": `${JSON.stringify(shared, null, 2)}\n` });
  const threadId = await w.thread(project.projectId, "Script work");
  await openThread(page, `/${encodeURIComponent(w.server.environmentId)}/${encodeURIComponent(threadId)}`);

  // No script yet, one shared: the header offers the project's actions, with the shared script to import.
  const trigger = page.getByRole("button", { name: "Project actions" });
  await trigger.waitFor({ timeout: 60_000 });
  await trigger.click();
  const importItem = page.locator("[data-testid='project-script-import']");
  await importItem.waitFor({ timeout: 10_000 });
  expect(await importItem.innerText()).toContain("Print root");
  await shot(page, "script-menu-import");
  await importItem.click();

  // Added as the file declares it, setup flag included; no dialog asks first.
  const dialog = page.locator("[data-testid='project-script-dialog']");
  const runButton = page.getByRole("button", { name: "Run Print root" });
  await runButton.waitFor({ timeout: 30_000 });
  expect(await dialog.count()).toBe(0);
  await page.getByRole("button", { name: "Script actions" }).click();
  const imported = page.locator("[data-script-id='print-root']");
  await imported.waitFor({ timeout: 10_000 });
  expect(await imported.innerText()).toContain("Print root (setup)");
  await imported.hover();
  await page.getByRole("button", { name: "Edit Print root" }).click();
  await dialog.waitFor({ timeout: 10_000 });
  expect(await dialog.locator("#project-script-command").inputValue()).toBe(command);
  await dialog.locator("#project-script-keybinding").click();
  await page.keyboard.press("Control+Shift+Y");
  expect(await dialog.locator("#project-script-keybinding").inputValue()).toBe("mod+shift+y");
  await shot(page, "script-edit-dialog");
  await dialog.getByRole("button", { name: "Save changes" }).click();

  // The Run button runs it in the drawer's terminal, with the project's variables.
  // The Run button and its menu trigger are one group: as tall as each other, side by side.
  const [run, menu] = [await runButton.boundingBox(), await page.getByRole("button", { name: "Script actions" }).boundingBox()];
  expect({ top: menu?.y, height: menu?.height }).toEqual({ top: run?.y, height: run?.height });
  // The dialog closes once the keybinding is written too, after the scripts list.
  await expect.poll(() => dialog.count(), { timeout: 30_000 }).toBe(0);
  await runButton.click();
  await expect.poll(() => fileText(join(project.root, "script-root.txt")), { timeout: 30_000 }).toBe(project.root);

  // The keybinding reached the server's keybindings file: the menu row shows it.
  await page.getByRole("button", { name: "Script actions" }).click();
  const row = page.locator("[data-script-id='print-root']");
  await row.waitFor({ timeout: 10_000 });
  await expect.poll(() => row.innerText(), { timeout: 15_000 }).toContain("Ctrl+Shift+Y");
  expect(await row.innerText()).toContain("Print root (setup)");
  await shot(page, "script-menu");

  // The row's gear opens the Edit dialog with the stored binding read back, without running the script.
  await row.hover();
  await page.getByRole("button", { name: "Edit Print root" }).click();
  await dialog.waitFor({ timeout: 10_000 });
  expect(await dialog.getByRole("heading").first().innerText()).toBe("Edit Action");
  expect(await dialog.locator("#project-script-keybinding").inputValue()).toBe("mod+shift+y");
  await page.keyboard.press("Escape");
  // It leaves the page once its closing transition has run, however late a loaded page's frames come.
  await dialog.waitFor({ state: "detached" });
}, 180_000);

test("a script run while the drawer's shell is busy opens a new terminal for it, and the busy one runs on", async () => {
  const page = playground.page;
  const w = workspace();
  const shared = { scripts: [{ name: "Mark", command: "echo ran > script-mark.txt", icon: "play", runOnWorktreeCreate: false }] };
  const project = await w.gitProject("Busy project", { "README.md": "# Busy\n", "kavricode.json": `${JSON.stringify(shared, null, 2)}\n` });
  const threadId = await w.thread(project.projectId, "Busy shell");
  await openThread(page, `/${encodeURIComponent(w.server.environmentId)}/${encodeURIComponent(threadId)}`);
  await page.getByRole("button", { name: "Project actions" }).click();
  await page.locator("[data-testid='project-script-import']").click();
  const runButton = page.getByRole("button", { name: "Run Mark" });
  await runButton.waitFor({ timeout: 30_000 });

  // The drawer's one shell runs a program in its foreground: the server reports it, and the sidebar's row says so.
  await page.keyboard.press("Control+j");
  await terminal(page, "term-1").waitFor({ timeout: 30_000 });
  await terminalFocused(page, "drawer");
  await run(page, "sleep 120");
  const row = page.locator(`[data-thread-key$=":${threadId}"]`).first();
  await row.getByRole("img", { name: "1 terminal process running" }).waitFor({ timeout: 30_000 });

  // Run: the busy shell keeps its program, the script gets a terminal of its own, in a group of its own that the
  // drawer now shows.
  await runButton.click();
  await expect.poll(() => fileText(join(project.root, "script-mark.txt")), { timeout: 30_000 }).toBe("ran");
  await expect.poll(() => terminalIds(page), { timeout: 30_000 }).toEqual(["term-2"]);
  const key = `${w.server.environmentId}:${threadId}`;
  expect((await storedLayout(page)).state.terminalUiStateByThreadKey[key]).toMatchObject({
    terminalIds: ["term-1", "term-2"],
    activeTerminalId: "term-2",
    terminalGroups: [
      { id: "group-term-1", terminalIds: ["term-1"] },
      { id: "group-term-2", terminalIds: ["term-2"] },
    ],
  });
  await row.getByRole("img", { name: "1 terminal process running" }).waitFor({ timeout: 30_000 });
  await shot(page, "busy-terminal-new-terminal");
}, 180_000);

test("the right panel holds terminals of its own, and a hidden thread's drawer stays mounted", async () => {
  const page = playground.page;
  const w = workspace();
  const first = await w.thread(projectId, "Panel work");
  const second = await w.thread(projectId, "Other work");
  const routeOf = (threadId: string) => `/${encodeURIComponent(w.server.environmentId)}/${encodeURIComponent(threadId)}`;
  await openThread(page, routeOf(first));
  await page.locator("[data-testid='thread-composer']").waitFor({ timeout: 60_000 });

  // The drawer's term-1, then a panel terminal under the next free id.
  await page.keyboard.press("Control+j");
  await expect.poll(() => terminal(page, "term-1").getAttribute("data-terminal-status"), { timeout: 30_000 }).toBe("running");
  await terminalFocused(page, "drawer");
  await run(page, "echo drawer-before-switch");
  await page.locator("[data-testid='thread-composer'] [contenteditable='true']").first().click();
  await page.keyboard.press("Control+d");
  await page.locator("[data-testid='right-panel-add']").click();
  await page.locator("[data-add-kind='terminal']").click();
  const panelTerminal = panel(page).locator("[data-terminal-id='term-2']");
  await expect.poll(() => panelTerminal.getAttribute("data-terminal-status"), { timeout: 30_000 }).toBe("running");
  await panelTerminal.click();
  await run(page, 'echo "panel pane" | tee panel-seen.txt');
  await expect.poll(() => fileText(join(root, "panel-seen.txt")), { timeout: 15_000 }).toBe("panel pane");
  // Ctrl+D with the panel's terminal focused splits the panel's group, not the drawer's.
  await page.keyboard.press("Control+d");
  await expect.poll(() => panel(page).locator("[data-terminal-id]").count(), { timeout: 30_000 }).toBe(2);
  await expect.poll(() => terminalIds(page)).toEqual(["term-1"]);
  await page.waitForTimeout(500);
  await shot(page, "right-panel-terminal");

  // Another thread: the first one's drawer stays mounted, hidden, and shows again with its output when coming back.
  await openThread(page, routeOf(second));
  await expect.poll(() => page.locator("[data-testid='thread-header-title'], [data-testid='thread-actions']").first().innerText(), { timeout: 30_000 }).toContain("Other work");
  const firstDrawer = page.locator(`[data-terminal-owner='drawer'][data-thread-terminal-drawer='${first}']`);
  await expect.poll(() => drawer(page).count()).toBe(0);
  expect(await firstDrawer.count()).toBe(1);
  expect(await firstDrawer.isVisible()).toBe(false);
  await openThread(page, routeOf(first));
  await expect.poll(() => firstDrawer.isVisible(), { timeout: 30_000 }).toBe(true);
  expect(await terminal(page, "term-1").getAttribute("data-terminal-status")).toBe("running");
}, 180_000);

test("a thread opened before the page has heard of it, while the drawer's new size is still to be sent, shows once it is made", async () => {
  const page = playground.page;
  const w = workspace();
  const routeOf = (threadId: string) => `/${encodeURIComponent(w.server.environmentId)}/${encodeURIComponent(threadId)}`;
  const here = await w.thread(projectId, "Resized drawer");
  const elsewhere = await w.gitProject("Made meanwhile", { "README.md": "# Meanwhile\n" });
  await openThread(page, routeOf(here));
  await page.locator("[data-testid='thread-composer']").waitFor({ timeout: 60_000 });
  await page.keyboard.press("Control+j");
  await expect.poll(() => terminal(page, "term-1").getAttribute("data-terminal-status"), { timeout: 30_000 }).toBe("running");
  // The window shrinks, and before the terminal's new size goes to its shell a thread the page does not know yet
  // opens: the thread view comes down with that size still to be sent.
  const there = `thread-${randomUUID()}`;
  const size = page.viewportSize()!;
  await page.setViewportSize({ width: size.width - 160, height: size.height - 120 });
  await page.evaluate(
    (next) => new Promise<void>((done) => requestAnimationFrame(() => requestAnimationFrame(() => ((location.hash = next), done())))),
    `#${routeOf(there)}`,
  );
  await w.thread(elsewhere.projectId, "Made meanwhile", { threadId: there });
  await page.locator("[data-testid='thread-header-project']").filter({ hasText: "Made meanwhile" }).waitFor({ timeout: 30_000 });
  await openThread(page, routeOf(here));
  await expect.poll(() => terminal(page, "term-1").getAttribute("data-terminal-status"), { timeout: 30_000 }).toBe("running");
}, 180_000);

test("Ctrl+J pressed the moment a freshly loaded thread shows its prompt opens the drawer, its shell in the project", async () => {
  const page = playground.page;
  const w = workspace();
  const project = await w.gitProject("Early press project", { "README.md": "# Early press\n" });
  const threadId = await w.thread(project.projectId, "Early press");
  const earlyKey = `${w.server.environmentId}:${threadId}`;
  await openThread(page, `/${encodeURIComponent(w.server.environmentId)}/${encodeURIComponent(threadId)}`);
  // A fresh document: the thread's prompt can show before its project (the folder a shell starts in) is known.
  await page.reload({ waitUntil: "commit" });
  await page.locator("[data-testid='thread-composer']").waitFor({ timeout: 60_000 });
  const projectKnownAtPress = (await page.locator("[data-testid='thread-header-project']").count()) > 0;
  await page.keyboard.press("Control+j");
  console.info(`terminal-drawer: Ctrl+J pressed ${projectKnownAtPress ? "after" : "before"} the header named the project`);

  await expect.poll(() => terminal(page, "term-1").getAttribute("data-terminal-status"), { timeout: 30_000 }).toBe("running");
  await terminalFocused(page, "drawer");
  await run(page, 'printf "%s|%s\\n" "$PWD" "$KAVRICODE_PROJECT_ROOT" > early-seen.txt');
  await expect.poll(() => fileText(join(project.root, "early-seen.txt")), { timeout: 15_000 }).toBe(`${project.root}|${project.root}`);
  // One press, one terminal.
  expect(await terminalIds(page)).toEqual(["term-1"]);
  expect((await storedLayout(page)).state.terminalUiStateByThreadKey[earlyKey]).toMatchObject({ terminalOpen: true, terminalIds: ["term-1"] });
  await page.waitForTimeout(500);
  await shot(page, "drawer-early-press");
}, 180_000);

test("after a reload the thread's drawer comes back open, attached to the same running shell", async () => {
  const page = playground.page;
  const w = workspace();
  const threadId = await w.thread(projectId, "Reload work");
  await openThread(page, `/${encodeURIComponent(w.server.environmentId)}/${encodeURIComponent(threadId)}`);
  await page.locator("[data-testid='thread-composer']").waitFor({ timeout: 60_000 });
  await page.keyboard.press("Control+j");
  await expect.poll(() => terminal(page, "term-1").getAttribute("data-terminal-status"), { timeout: 30_000 }).toBe("running");
  await terminalFocused(page, "drawer");
  await run(page, "echo before-reload > reload-seen.txt");
  await expect.poll(() => fileText(join(root, "reload-seen.txt")), { timeout: 15_000 }).toBe("before-reload");

  // The stored layout survives the page's start, before its catalogue and threads have loaded.
  await page.reload();
  await expect.poll(() => terminal(page, "term-1").getAttribute("data-terminal-status"), { timeout: 60_000 }).toBe("running");
  await expect.poll(() => terminalIds(page)).toEqual(["term-1"]);
  await terminalFocused(page, "drawer");
  await run(page, "echo after-reload >> reload-seen.txt");
  await expect.poll(() => fileText(join(root, "reload-seen.txt")), { timeout: 15_000 }).toBe("before-reload\nafter-reload");
  await page.waitForTimeout(500);
  await shot(page, "drawer-after-reload");
}, 120_000);

test("a terminal closed and opened again under its id shows only the new shell, not the closed one's output", async () => {
  const page = playground.page;
  const w = workspace();
  const threadId = await w.thread(projectId, "Reuse work");
  await openThread(page, `/${encodeURIComponent(w.server.environmentId)}/${encodeURIComponent(threadId)}`);
  await page.locator("[data-testid='thread-composer']").waitFor({ timeout: 60_000 });
  await page.keyboard.press("Control+j");
  await expect.poll(() => terminal(page, "term-1").getAttribute("data-terminal-status"), { timeout: 30_000 }).toBe("running");
  await terminalFocused(page, "drawer");
  await run(page, "clear; echo $$ > reuse-first.txt; echo first-shell");
  await expect.poll(() => fileText(join(root, "reuse-first.txt")), { timeout: 15_000 }).toMatch(/^\d+$/);
  const firstShell = Number(fileText(join(root, "reuse-first.txt")));
  const alive = (pid: number) => {
    try {
      process.kill(pid, 0);
      return true;
    } catch {
      return false;
    }
  };

  // Ctrl+W ends the shell and closes the drawer; Ctrl+J opens it again with a new shell under the same id.
  await page.keyboard.press("Control+w");
  await expect.poll(() => drawer(page).count(), { timeout: 15_000 }).toBe(0);
  // Once the server has ended the first shell it no longer lists term-1, and the next terminal takes that id again.
  await expect.poll(() => alive(firstShell), { timeout: 15_000 }).toBe(false);
  await page.waitForTimeout(500);
  await page.keyboard.press("Control+j");
  await expect.poll(() => terminalIds(page), { timeout: 30_000 }).toEqual(["term-1"]);
  await expect.poll(() => terminal(page, "term-1").getAttribute("data-terminal-status"), { timeout: 30_000 }).toBe("running");
  await terminalFocused(page, "drawer");
  await run(page, "echo second-shell > reuse-second.txt; echo second-shell");
  await expect.poll(() => fileText(join(root, "reuse-second.txt")), { timeout: 15_000 }).toBe("second-shell");
  await page.waitForTimeout(500);
  await shot(page, "reused-terminal-id");

  // The new shell's prompt and command are the first row, its output the second: nothing of the first shell is above.
  expect(await rowText(page, "term-1", 1)).toMatch(/echo second-shell > reuse-second\.txt; echo second-shell$/);
  expect(await rowText(page, "term-1", 2)).toBe("second-shell");
}, 120_000);
