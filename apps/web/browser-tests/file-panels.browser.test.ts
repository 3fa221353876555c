// The files beside a thread against a real `kavri serve` and a git project: Mod+P finds a file by name and opens it
// in the right panel, the tree beside it searches, typing in the file writes it to disk after a pause, and a
// Markdown file read rendered ticks its task boxes in the source.
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, expect, test } from "vitest";
import { SCREENSHOT_ROOT, usePlayground } from "./harness.ts";
import { useRealWorkspace, withoutBridgeMembers, withRecordedPreview } from "./realWorkspace.ts";

// A stand-in for a code editor on the server's search path: it writes the arguments it was started with.
const editorDir = mkdtempSync(join(tmpdir(), "kavri-editor-"));
const editorArgs = join(editorDir, "code-args.txt");
writeFileSync(join(editorDir, "code"), `#!/bin/sh\nprintf '%s\\n' "$@" > '${editorArgs}.part' && mv '${editorArgs}.part' '${editorArgs}'\n`, { mode: 0o755 });
const agentBin = fileURLToPath(new URL("../../../node_modules/.bin", import.meta.url));
const workspace = useRealWorkspace({ claude: true, env: { PATH: `${editorDir}:${agentBin}:${process.env["PATH"] ?? ""}` } });
afterAll(() => rmSync(editorDir, { recursive: true, force: true }));
const playground = usePlayground("file-panels", { permissions: ["clipboard-read", "clipboard-write"] });
const WIDE = { width: 1400, height: 900 };
const LONG = 120_000;
const shot = (page: Page, name: string) => page.screenshot({ path: join(SCREENSHOT_ROOT, "file-panels", `${name}.png`) });

let route = "";
let root = "";
let projectId = "";
let mcpRoute = "";
let mcpRoot = "";
let mcpThreadId = "";

// A stdio MCP server of a few lines: it introduces itself, lists one read-only tool and answers nothing else. While the
// file HOLD_MCP_START exists in its folder it holds back its introduction, so the agent sees it connecting.
const HOLD_MCP_START = "hold-mcp-start";
const MCP_SERVER = `
const { existsSync } = require("node:fs");
const readline = require("node:readline");
const send = (message) => process.stdout.write(JSON.stringify(message) + "\\n");
readline.createInterface({ input: process.stdin }).on("line", (line) => {
  const request = JSON.parse(line);
  if (request.id === undefined) return;
  if (request.method === "initialize") {
    const introduce = () =>
      existsSync("${HOLD_MCP_START}")
        ? setTimeout(introduce, 50)
        : send({ jsonrpc: "2.0", id: request.id, result: { protocolVersion: request.params.protocolVersion, capabilities: { tools: {} }, serverInfo: { name: "local-notes", version: "1.2.3" } } });
    introduce();
  } else if (request.method === "tools/list")
    send({ jsonrpc: "2.0", id: request.id, result: { tools: [{ name: "read_note", description: "Reads one note by its title.", inputSchema: { type: "object", properties: { title: { type: "string" } } }, annotations: { readOnlyHint: true } }] } });
  else send({ jsonrpc: "2.0", id: request.id, error: { code: -32601, message: "no such method" } });
});
`;

const palette = (page: Page) => page.locator("[data-command-palette]");
const preview = (page: Page) => page.getByTestId("file-preview");
const tree = (page: Page) => page.getByTestId("file-browser");
const onDisk = (path: string) => readFileSync(join(root, path), "utf8");

beforeAll(async () => {
  const w = workspace();
  const project = await w.gitProject("Files project", { "README.md": "# Files project\n" });
  root = project.root;
  // nested files: the project helper writes only top-level ones
  const files: Record<string, string> = {
    "src/App.tsx": "export const App = () => null;\n",
    "src/lib/helpers.ts": "export const one = 1;\nexport const two = 2;\nexport const three = 3;\n",
    "TODO.md": "# Todo\n\n- [X] done already\n- [ ] still open\n",
    "site/index.html": "<!doctype html><title>Site</title><h1>Hello</h1>\n",
    "src/long.ts": Array.from({ length: 200 }, (_, n) => `export const line${n + 1} = ${n + 1};\n`).join(""),
    // 50,000 lines: past 1 MB (shown cut, read-only), and under it (editable)
    "bulk/huge.ts": Array.from({ length: 50_000 }, (_, n) => `export const line${n + 1} = ${n + 1}; // bulk\n`).join(""),
    "bulk/editable.ts": Array.from({ length: 50_000 }, (_, n) => `v${n + 1}=${n % 10};\n`).join(""),
    // past the 1 MB a preview reads, so it opens read-only under its note
    "gen/big.ts": Array.from({ length: 24_000 }, (_, n) => `export const entry${String(n + 1).padStart(6, "0")} = "generated entry of the module";\n`).join(""),
  };
  for (const [path, text] of Object.entries(files)) {
    mkdirSync(dirname(join(root, path)), { recursive: true });
    writeFileSync(join(root, path), text);
  }
  execFileSync("git", ["-C", root, "add", "-A"], { stdio: "ignore" });
  execFileSync("git", ["-C", root, "-c", "user.name=Kavri Tests", "-c", "user.email=tests@kavricode.invalid", "commit", "-q", "-m", "files"], { stdio: "ignore" });
  projectId = project.projectId;
  const threadId = await w.thread(project.projectId, "Files");
  route = `/${encodeURIComponent(w.server.environmentId)}/${encodeURIComponent(threadId)}`;

  // A project whose agent loads one working stdio MCP server and one whose program does not exist.
  const mcpProject = await w.gitProject("Tools project", {
    "notes-server.cjs": MCP_SERVER,
    ".mcp.json": JSON.stringify({
      mcpServers: {
        "local-notes": { command: "node", args: ["notes-server.cjs"] },
        "missing-tool": { command: "/nonexistent/kavri-missing-mcp-server" },
      },
    }),
  });
  mcpRoot = mcpProject.root;
  mkdirSync(join(mcpProject.root, ".claude"), { recursive: true });
  writeFileSync(join(mcpProject.root, ".claude", "settings.json"), JSON.stringify({ enableAllProjectMcpServers: true }));
  const mcpThread = await w.thread(mcpProject.projectId, "Tools");
  mcpThreadId = mcpThread;
  mcpRoute = `/${encodeURIComponent(w.server.environmentId)}/${encodeURIComponent(mcpThread)}`;
  await w.startTurn(mcpThread, "Say hello.");
  await w.waitForThread(mcpThread, "the first reply", (detail) => (detail.messages ?? []).some((message: { role: string }) => message.role === "assistant"), 180_000);
}, 400_000);

test("Mod+P finds a file by name, bolds the typed characters in order, and opens it beside the tree", async () => {
  const page = playground.page;
  await page.setViewportSize(WIDE);
  // the page draws its own context menus, as in a paired browser, so the checks can pick from them
  await withoutBridgeMembers(page, ["showContextMenu"]);
  await workspace().open(page, route);
  await page.getByRole("textbox").first().waitFor({ timeout: 60_000 });
  await page.keyboard.press("Control+p");
  await expect.poll(() => palette(page).getAttribute("aria-label"), { timeout: 30_000 }).toBe("File picker");
  await page.keyboard.type("@./src/App");
  const row = palette(page).getByRole("option").filter({ hasText: "src/App.tsx" });
  await row.waitFor({ timeout: 30_000 });
  expect(await row.locator("[data-slot='palette-item-description'] b").allInnerTexts()).toEqual(["src", "App"]);
  await shot(page, "picker-in-palette");

  await page.keyboard.press("Enter");
  await expect.poll(() => palette(page).count()).toBe(0);
  await expect.poll(() => preview(page).getAttribute("data-file-path"), { timeout: 30_000 }).toBe("src/App.tsx");
  await preview(page).getByText("export const App", { exact: false }).first().waitFor({ timeout: 30_000 });
  await tree(page).getByRole("treeitem", { name: /App\.tsx/ }).waitFor();
}, LONG);

test("the tree's search keeps only matching files and the folders on their way", async () => {
  const page = playground.page;
  await page.setViewportSize(WIDE);
  const search = page.getByRole("searchbox", { name: "Search Files project files" });
  await search.fill("helpers");
  await expect.poll(() => tree(page).getByRole("treeitem").allInnerTexts()).toEqual(["src", "lib", "helpers.ts"]);
  await shot(page, "tree-with-search");
  await tree(page).getByRole("treeitem", { name: /helpers\.ts/ }).click();
  await expect.poll(() => preview(page).getAttribute("data-file-path")).toBe("src/lib/helpers.ts");
  await search.press("Escape");
  await expect.poll(() => search.inputValue()).toBe("");
}, LONG);

test("typing in the file writes exactly the typed text to disk after a pause", async () => {
  const page = playground.page;
  await page.setViewportSize(WIDE);
  await preview(page).getByText("export const three", { exact: false }).first().click();
  await page.keyboard.press("End");
  await page.keyboard.type(" // edited", { delay: 30 });
  await expect.poll(() => onDisk("src/lib/helpers.ts"), { timeout: 15_000 }).toBe("export const one = 1;\nexport const two = 2;\nexport const three = 3; // edited\n");
  await shot(page, "editing-a-file");

  // A busy page handles a key before it tells the editor where the caret went: the caret moves to the end of the first
  // line and the key arrives in the same task, before the page's selection announcement. It still lands there.
  await page.evaluate(() => {
    const root = document.querySelector("[data-file-code-view] diffs-container")!.shadowRoot!;
    const content = root.querySelector<HTMLElement>("[contenteditable='true']")!;
    const walker = document.createTreeWalker(content.querySelector("[data-line='1']")!, NodeFilter.SHOW_TEXT);
    let last: Text | null = null;
    while (walker.nextNode()) last = walker.currentNode as Text;
    window.getSelection()!.collapse(last!, last!.length);
    const init = { bubbles: true, composed: true, cancelable: true };
    content.dispatchEvent(new KeyboardEvent("keydown", { ...init, key: " ", code: "Space" }));
    content.dispatchEvent(new InputEvent("beforeinput", { ...init, inputType: "insertText", data: " " }));
  });
  await page.keyboard.type("// one", { delay: 30 });
  await expect
    .poll(() => onDisk("src/lib/helpers.ts"), { timeout: 15_000 })
    .toBe("export const one = 1; // one\nexport const two = 2;\nexport const three = 3; // edited\n");
}, LONG);

test("a Markdown file read rendered ticks its task boxes in the source", async () => {
  const page = playground.page;
  await page.setViewportSize(WIDE);
  await tree(page).getByRole("treeitem", { name: /TODO\.md/ }).click();
  await expect.poll(() => preview(page).getAttribute("data-file-path")).toBe("TODO.md");
  const toggle = preview(page).getByRole("button", { name: "Show rendered markdown" });
  if ((await toggle.count()) > 0) await toggle.click();
  const boxes = preview(page).getByRole("checkbox", { name: "Toggle task" });
  await expect.poll(() => boxes.count(), { timeout: 30_000 }).toBe(2);
  await boxes.first().click();
  await expect.poll(() => onDisk("TODO.md"), { timeout: 15_000 }).toBe("# Todo\n\n- [ ] done already\n- [ ] still open\n");
  await expect.poll(() => boxes.first().isChecked()).toBe(false);
  await shot(page, "markdown-preview");
}, LONG);

test("a tree row's context menu copies the file's mention and adds it to the prompt", async () => {
  const page = playground.page;
  await page.setViewportSize(WIDE);
  const row = tree(page).getByRole("treeitem", { name: /App\.tsx/ });
  const menu = page.locator("[data-slot='menu-popup']");
  await row.click({ button: "right" });
  await expect.poll(() => menu.getByRole("menuitem").allInnerTexts()).toEqual(["Copy mention", "Add to chat"]);
  // the menu opens where the row was clicked; it is mounted hidden at the viewport's corner and placed a frame later,
  // so its box is read until it is placed
  const rowBox = (await row.boundingBox())!;
  await expect
    .poll(async () => {
      const menuBox = (await menu.boundingBox())!;
      return Math.abs(menuBox.y - (rowBox.y + rowBox.height / 2));
    })
    .toBeLessThan(rowBox.height);
  await shot(page, "tree-context-menu");
  await menu.getByRole("menuitem", { name: "Copy mention" }).click();
  const toast = page.locator("[data-slot='toast-popup']").filter({ hasText: "Mention copied" });
  await toast.waitFor();
  expect(await toast.locator("[data-slot='toast-description']").innerText()).toBe("src/App.tsx");
  expect(await page.evaluate(() => navigator.clipboard.readText())).toBe("[App.tsx](src/App.tsx)");
  // the toast sits over the top of the tree: dismissed, as a user would before the next right click
  await toast.locator("[data-slot='toast-close']").click();
  await toast.waitFor({ state: "detached" });

  await row.click({ button: "right" });
  await menu.getByRole("menuitem", { name: "Add to chat" }).click();
  const chip = page.getByTestId("thread-composer").locator("[data-composer-mention-chip]");
  await expect.poll(() => chip.allInnerTexts()).toEqual(["App.tsx"]);
}, LONG);

test("a file dragged from the tree drops into the composer as a mention", async () => {
  const page = playground.page;
  await page.setViewportSize(WIDE);
  const chips = page.getByTestId("thread-composer").locator("[data-composer-mention-chip]");
  const before = await chips.allInnerTexts();
  const row = tree(page).getByRole("treeitem", { name: /README\.md/ });
  await row.dragTo(page.getByTestId("thread-composer").getByTestId("composer-editor"));
  await expect.poll(() => chips.allInnerTexts()).toEqual([...before, "README.md"]);
  await shot(page, "tree-file-dropped-into-composer");
}, LONG);

test("a file named in a sent message opens in the preview with its line marked in the middle of the view", async () => {
  const page = playground.page;
  await page.setViewportSize(WIDE);
  await page.getByTestId("thread-composer").getByTestId("composer-editor").click();
  await page.keyboard.press("Control+End");
  await page.keyboard.type(" look at `src/long.ts:150` please");
  await page.keyboard.press("Enter");
  const chip = page.locator("[data-kept-timeline][data-shown='true'] [data-user-bubble] .chat-markdown-file-link").filter({ hasText: "long.ts" });
  await chip.first().waitFor({ timeout: 60_000 });
  await chip.first().click();
  await expect.poll(() => preview(page).getAttribute("data-file-path"), { timeout: 15_000 }).toBe("src/long.ts");
  // the line and its number are marked, and the line sits in the middle of the file's view
  const reveal = () =>
    page.evaluate(() => {
      const root = document.querySelector("[data-file-code-view] diffs-container")?.shadowRoot;
      const marked = Array.from(root?.querySelectorAll<HTMLElement>("[data-file-link-reveal]") ?? []);
      const scroller = document.querySelector<HTMLElement>("[data-file-scroll]");
      if (marked.length === 0 || !scroller) return null;
      const line = marked[0]!.getBoundingClientRect();
      const view = scroller.getBoundingClientRect();
      return { lines: [...new Set(marked.map((row) => row.dataset["line"]))], offCentre: Math.abs(line.top + line.height / 2 - (view.top + view.height / 2)), height: line.height };
    });
  await expect.poll(async () => (await reveal())?.lines, { timeout: 15_000 }).toEqual(["150"]);
  const placed = (await reveal())!;
  expect(placed.offCentre).toBeLessThanOrEqual(placed.height);
  await shot(page, "revealed-line");

  // The header's editor picker opens this file in an editor of this machine.
  await preview(page).getByRole("button", { name: "Choose editor" }).click();
  await page.locator("[data-slot='menu-popup'] [data-editor='vscode']").click();
  await expect.poll(() => (existsSync(editorArgs) ? readFileSync(editorArgs, "utf8").trim() : null), { timeout: 15_000 }).toBe(`${root}/src/long.ts`);
}, LONG);

/** The file's rows inside its scroller's visible part, the lines marked as revealed, and the scroller's offset. */
const shownLines = (page: Page) =>
  page.evaluate(() => {
    const scroller = document.querySelector("[data-file-code-view]")?.closest<HTMLElement>("[data-file-scroll]");
    const root = document.querySelector("[data-file-code-view] diffs-container")?.shadowRoot;
    if (!scroller || !root) return null;
    const view = scroller.getBoundingClientRect();
    const rows = Array.from(root.querySelectorAll<HTMLElement>("[data-line]"));
    const lines = rows
      .filter((row) => {
        const box = row.getBoundingClientRect();
        return box.height > 0 && box.bottom > view.top && box.top < view.bottom;
      })
      .map((row) => Number(row.dataset["line"]));
    if (lines.length === 0) return null;
    const marked = [...new Set(rows.filter((row) => row.hasAttribute("data-file-link-reveal")).map((row) => Number(row.dataset["line"])))];
    return { first: Math.min(...lines), last: Math.max(...lines), marked, scrollTop: scroller.scrollTop };
  });

/** A page of its own, as after a fresh start: no code theme, grammar or worker loaded yet. */
async function freshThreadPage(threadRoute: string): Promise<Page> {
  const page = await playground.isolate({ viewport: WIDE });
  await workspace().open(page, threadRoute);
  await page.getByRole("textbox").first().waitFor({ timeout: 60_000 });
  return page;
}

/** Lines shown above and below a revealed line differ by at most this: it sits in the middle of the view. */
const CENTRED_WITHIN_LINES = 2;

// The file view on a page of its own, opened on a fresh page: a read-only view draws nothing until the code theme has
// loaded, which is where a file opened at its end.
for (const { editable, reveal } of [
  { editable: false, reveal: null },
  { editable: false, reveal: 1500 },
  { editable: true, reveal: null },
  { editable: true, reveal: 1500 },
]) {
  test(`on a fresh page, ${editable ? "an editable" : "a read-only"} file view opens at ${reveal ? `line ${reveal}, marked in the middle` : "its first line"}`, async () => {
    // the kit's server has no favicon
    playground.expectConsoleErrors(/favicon\.ico/u);
    await playground.isolate({ viewport: WIDE });
    const page = await playground.open("file-view", { ...(editable ? { editable: "1" } : {}), ...(reveal ? { reveal: String(reveal) } : {}) });
    await page.getByRole("button", { name: "Open the file" }).click();
    // the view draws its rows again when their colours arrive; where it stands then is what the user is left with
    await shownHighlighted(page);
    if (reveal === null) {
      const shown = await shownLines(page);
      expect(shown).toMatchObject({ first: 1, scrollTop: 0, marked: [] });
      expect(shown!.last).toBeGreaterThan(30);
    } else {
      await expect.poll(async () => (await shownLines(page))?.marked, { timeout: 15_000 }).toEqual([reveal]);
      const shown = (await shownLines(page))!;
      expect(Math.abs(reveal - shown.first - (shown.last - reveal))).toBeLessThanOrEqual(CENTRED_WITHIN_LINES);
    }
    await shot(page, `fresh-file-view-${editable ? "editable" : "read-only"}${reveal ? `-at-${reveal}` : ""}`);
  }, LONG);
}

for (const { file, search, name, firstText } of [
  { file: "src/long.ts", search: "long", name: /long\.ts/, firstText: "export const line1 = 1;" },
  { file: "gen/big.ts", search: "big", name: /big\.ts/, firstText: "export const entry000001" },
]) {
  test(`on a fresh page the first file opened from the tree, ${file}, shows its first lines`, async () => {
    const page = await freshThreadPage(route);
    if ((await page.getByTestId("right-panel-add").count()) === 0) await page.keyboard.press("Control+d");
    await page.getByTestId("right-panel-add").click();
    await page.getByRole("menuitem", { name: "Files" }).click();
    await page.getByRole("searchbox", { name: "Search Files project files" }).fill(search);
    await tree(page).getByRole("treeitem", { name }).click();
    await expect.poll(() => preview(page).getAttribute("data-file-path"), { timeout: 30_000 }).toBe(file);
    // the view draws its rows again when their colours arrive; where it stands then is what the user is left with
    await shownHighlighted(page);
    const shown = await shownLines(page);
    expect(shown).toMatchObject({ first: 1, scrollTop: 0 });
    expect(shown!.last).toBeGreaterThan(10);
    await preview(page).getByText(firstText, { exact: false }).first().waitFor();
    await shot(page, `fresh-page-first-file-${search}`);
  }, LONG);
}

test("on a fresh page a file chip with a line opens the file at that line, marked in the middle of the view", async () => {
  const threadId = await workspace().thread(projectId, "Opened at a line");
  await workspace().startTurn(threadId, "Where is `src/long.ts:150` used?");
  await workspace().waitForThread(threadId, "the reply", (detail) => (detail.messages ?? []).some((message: { role: string }) => message.role === "assistant"), 180_000);
  const page = await freshThreadPage(`/${encodeURIComponent(workspace().server.environmentId)}/${encodeURIComponent(threadId)}`);
  const chip = page.locator("[data-kept-timeline][data-shown='true'] [data-user-bubble] .chat-markdown-file-link").filter({ hasText: "long.ts" });
  await chip.first().click({ timeout: 60_000 });
  await expect.poll(() => preview(page).getAttribute("data-file-path"), { timeout: 30_000 }).toBe("src/long.ts");
  await shownHighlighted(page);
  await expect.poll(async () => (await shownLines(page))?.marked, { timeout: 15_000 }).toEqual([150]);
  const shown = (await shownLines(page))!;
  expect(Math.abs(150 - shown.first - (shown.last - 150))).toBeLessThanOrEqual(CENTRED_WITHIN_LINES);
  await shot(page, "fresh-page-file-opened-at-line");
}, 240_000);

test("a comment on a file's line waits above the composer and follows its line when a line is added above it", async () => {
  const page = playground.page;
  await page.setViewportSize(WIDE);
  await expect.poll(() => preview(page).getAttribute("data-file-path")).toBe("src/long.ts");
  // a line is picked once the rows show as a user sees them, not while the highlight redraws them
  await shownHighlighted(page);
  // the line's number picks it, and the finished pick opens a comment draft under it
  await page.locator("[data-file-code-view] [data-column-number='150']").first().click();
  const area = page.getByRole("textbox", { name: "Comment on lines L150" });
  await area.waitFor();
  await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("Comment on lines L150");
  await page.keyboard.type("Why one hundred and fifty?");
  await page.keyboard.press("Control+Enter");
  await area.waitFor({ state: "detached" });
  const pill = page.getByTestId("composer-review-comments").locator("[data-review-comment-pill]");
  await expect.poll(() => pill.allInnerTexts()).toEqual(["src/long.ts L150"]);
  // the lines picked for it are let go once it is saved, and the comment shows under its line in the file
  const picked = page.locator("[data-file-code-view] [data-selected-line]");
  await expect.poll(() => picked.count()).toBe(0);
  const saved = preview(page).locator("[data-review-comment]");
  await expect.poll(() => saved.allInnerTexts()).toEqual([expect.stringContaining("Why one hundred and fifty?")]);
  // the widget sits between its line and the next one
  const placedUnder = (line: number) =>
    page.evaluate((number) => {
      const root = document.querySelector("[data-file-code-view] diffs-container")?.shadowRoot;
      const row = root?.querySelector<HTMLElement>(`[data-line='${number}']`)?.getBoundingClientRect();
      const next = root?.querySelector<HTMLElement>(`[data-line='${number + 1}']`)?.getBoundingClientRect();
      const widget = document.querySelector<HTMLElement>("[data-file-code-view] [data-review-comment]")?.getBoundingClientRect();
      return row && next && widget ? { afterLine: widget.top >= row.bottom - 1, beforeNext: widget.bottom <= next.top + 1 } : null;
    }, line);
  expect(await placedUnder(150)).toEqual({ afterLine: true, beforeNext: true });
  await shot(page, "file-comment-pill");

  // A line opened above the commented one: the comment moves down with its line.
  await preview(page).getByText("export const line149 = 149;").first().click();
  await page.keyboard.press("End");
  await page.keyboard.press("Enter");
  await page.keyboard.type("// above", { delay: 30 });
  await expect.poll(() => pill.allInnerTexts()).toEqual(["src/long.ts L151"]);
  // its widget in the file reads the new line and moved with it
  await expect.poll(() => saved.allInnerTexts()).toEqual([expect.stringMatching(/^Lines L151\s+Why one hundred and fifty\?/)]);
  expect(await placedUnder(151)).toEqual({ afterLine: true, beforeNext: true });
  await shot(page, "file-comment-moved");
  await expect.poll(() => onDisk("src/long.ts").split("\n").slice(149, 151)).toEqual(["// above", "export const line150 = 150;"]);

  // Escape lets go of the editor, and so does a press outside the file's view.
  const focusInFile = () => page.evaluate(() => document.activeElement?.closest("[data-file-code-view]") !== null && document.activeElement !== document.body);
  expect(await focusInFile()).toBe(true);
  await page.keyboard.press("Escape");
  await expect.poll(focusInFile).toBe(false);
  await preview(page).getByText("export const line140 = 140;").first().click();
  await expect.poll(focusInFile).toBe(true);
  await preview(page).getByRole("navigation", { name: "File path" }).click();
  await expect.poll(focusInFile).toBe(false);
  // the comment is taken out from its widget in the file
  await saved.getByRole("button", { name: "Delete comment" }).click();
  await expect.poll(() => pill.count()).toBe(0);
  await expect.poll(() => saved.count()).toBe(0);
}, LONG);

test("the MCP panel lists the agent's servers: the working one with its tool, the missing one failed", async () => {
  const page = playground.page;
  await page.setViewportSize(WIDE);
  await workspace().open(page, mcpRoute);
  await page.getByRole("textbox").first().waitFor({ timeout: 60_000 });
  if ((await page.getByTestId("mcp-panel").count()) === 0) {
    if ((await page.getByTestId("right-panel-add").count()) === 0) await page.keyboard.press("Control+d");
    await page.getByTestId("right-panel-add").click();
    await page.getByRole("menuitem", { name: "MCP" }).click();
  }
  const panel = page.getByTestId("mcp-panel");
  const server = (name: string) => panel.locator(`[data-server-name='${name}']`);
  await expect.poll(() => server("local-notes").getAttribute("data-status"), { timeout: 60_000 }).toBe("connected");
  await expect.poll(() => server("missing-tool").getAttribute("data-status"), { timeout: 60_000 }).toBe("failed");
  expect(await server("missing-tool").getByRole("button").allInnerTexts()).toEqual(["Reconnect", "Disable"]);
  await server("local-notes").getByRole("button", { name: "1 tool" }).click();
  await server("local-notes").getByText("read_note").waitFor();
  await server("local-notes").getByText("read-only").waitFor();
  await shot(page, "mcp-panel-with-failed-server");
}, 240_000);

const mcpServerRow = (page: Page, name: string) => page.getByTestId("mcp-panel").locator(`[data-server-name='${name}']`);

test("a server turning from connecting to connected keeps an open tool list open and then offers its own tools", async () => {
  const page = playground.page;
  await page.setViewportSize(WIDE);
  const panel = page.getByTestId("mcp-panel");
  const notes = mcpServerRow(page, "local-notes");
  const builtIn = mcpServerRow(page, "kavricode-code");
  await expect.poll(() => notes.getAttribute("data-status"), { timeout: 60_000 }).toBe("connected");
  // The agent answers status requests only once a reconnect has ended, so a server shows as connecting only while a
  // new agent process starts it: Reload tools ends the process, the next turn starts one, and the server's start
  // waits for the file to go.
  const hold = join(mcpRoot, HOLD_MCP_START);
  writeFileSync(hold, "");
  const builtInToggle = builtIn.getByRole("button", { name: /^\d+ tools$/ });
  try {
    await panel.getByRole("button", { name: "Reload tools" }).click();
    await panel.getByText("No MCP information").waitFor({ timeout: 60_000 });
    await workspace().startTurn(mcpThreadId, "Say hello again.");
    await expect.poll(() => notes.getAttribute("data-status"), { timeout: 60_000 }).toBe("pending");
    await expect.poll(() => builtIn.getAttribute("data-status"), { timeout: 60_000 }).toBe("connected");
    await builtInToggle.click();
    await builtIn.getByTestId("mcp-tools").waitFor();
    expect(await notes.getByText("Connecting").count()).toBe(1);
    await shot(page, "mcp-server-connecting");
  } finally {
    rmSync(hold, { force: true });
  }
  await expect.poll(() => notes.getAttribute("data-status"), { timeout: 60_000 }).toBe("connected");
  expect(await builtInToggle.getAttribute("aria-expanded")).toBe("true");
  await builtIn.getByTestId("mcp-tools").waitFor();
  await notes.getByRole("button", { name: "1 tool" }).click();
  await notes.getByTestId("mcp-tools").getByText("read_note").waitFor();
  await shot(page, "mcp-server-connected-tools-open");
}, 240_000);

test("Disable locks only that row until the command is stored; the list then shows it disabled with only Enable", async () => {
  const page = playground.page;
  const server = (name: string) => mcpServerRow(page, name);
  await server("local-notes").getByRole("button", { name: "Disable" }).click();
  await expect.poll(() => server("local-notes").getAttribute("data-status"), { timeout: 60_000 }).toBe("disabled");
  expect(await server("local-notes").getByRole("button").allInnerTexts()).toEqual(["Enable"]);
}, 240_000);

// The desktop's in-app browser, played by a preview member on the bridge stand-in that records its calls.
/**
 * Opens a file through Mod+P once the thread page is ready: the keys go to the picker only once it is open, and Enter
 * only once the list holds just the file typed (the list before the search answers holds every file).
 */
async function openWithPicker(page: Page, typed: string, path: string): Promise<void> {
  await page.getByRole("textbox").first().waitFor({ timeout: 60_000 });
  await page.keyboard.press("Control+p");
  await expect.poll(() => palette(page).getAttribute("aria-label"), { timeout: 30_000 }).toBe("File picker");
  await page.keyboard.type(typed);
  await expect.poll(() => palette(page).getByRole("option").allInnerTexts(), { timeout: 30_000 }).toEqual([expect.stringContaining(path)]);
  await page.keyboard.press("Enter");
  await expect.poll(() => preview(page).getAttribute("data-file-path"), { timeout: 30_000 }).toBe(path);
}

/** Waits until the file's rows show highlighted: the view draws them again when the highlight arrives. */
async function shownHighlighted(page: Page): Promise<void> {
  const highlighted = () =>
    page.evaluate(() => {
      const root = document.querySelector("[data-file-code-view] diffs-container")?.shadowRoot;
      return Array.from(root?.querySelectorAll("[data-line]") ?? []).some((row) => row.querySelector("span[style]") !== null);
    });
  await expect.poll(highlighted, { timeout: 30_000 }).toBe(true);
}

/**
 * What the page shows when the browser tab did not come up: the panel's tabs (the selected one marked), the stored
 * panel state, the toasts on screen and the calls the in-app browser stand-in received.
 */
const rightPanelReport = (page: Page) =>
  page.evaluate(() => {
    const tabs = Array.from(document.querySelectorAll("[data-testid='right-panel'] [role='tab']")).map(
      (tab) => `${tab.getAttribute("aria-selected") === "true" ? "*" : ""}${(tab.textContent ?? "").trim()}`,
    );
    const toasts = Array.from(document.querySelectorAll("[data-slot='toast-popup']")).map((toast) => (toast.textContent ?? "").trim());
    const calls = (window as unknown as { previewCalls?: Array<{ name: string }> }).previewCalls?.map((call) => call.name) ?? [];
    return [
      `panel tabs: ${JSON.stringify(tabs)}`,
      `stored panel state: ${localStorage.getItem("kavricode:right-panel-state:v2") ?? "none"}`,
      `toasts: ${JSON.stringify(toasts)}`,
      `browser calls: ${JSON.stringify(calls)}`,
    ].join("\n");
  });

test("a page of the workspace opens from its file's header in a browser tab of the thread", async () => {
  const page = playground.page;
  await page.setViewportSize(WIDE);
  await withRecordedPreview(page);
  await page.goto("about:blank");
  await workspace().open(page, route);
  await openWithPicker(page, "site/index", "site/index.html");
  // A freshly loaded page highlights its first file on the page itself (the editor's grammars load and compile
  // there): the page is busy for seconds on a loaded machine, so the header is used once the file shows highlighted,
  // as a user would see it.
  await shownHighlighted(page);
  const button = preview(page).getByRole("button", { name: "Open file in preview browser" });
  await button.click();
  await page
    .getByTestId("preview-panel")
    .waitFor({ timeout: 30_000 })
    .catch(async (error: unknown) => {
      throw new Error(`${error instanceof Error ? error.message : String(error)}\n${await rightPanelReport(page)}`);
    });
  const navigated = () =>
    page.evaluate(() => (window as unknown as { previewCalls: Array<{ name: string; args: unknown[] }> }).previewCalls.filter((call) => call.name === "navigate").map((call) => String(call.args[1])));
  await expect.poll(navigated, { timeout: 30_000 }).toEqual([expect.stringMatching(/^http:\/\/127\.0\.0\.1:\d+\/api\/assets\//)]);
  await expect.poll(() => page.getByTestId("preview-panel").getByRole("textbox", { name: "Address" }).inputValue(), { timeout: 15_000 }).toMatch(/\/api\/assets\//);
  await shot(page, "file-opened-in-preview-browser");

  // back on a TypeScript file the header has no such button
  await workspace().open(page, route);
  await openWithPicker(page, "src/App", "src/App.tsx");
  expect(await preview(page).getByRole("button", { name: "Open file in preview browser" }).count()).toBe(0);
}, LONG);

/**
 * The rows drawn in the file's view (rows under two characters, which may have no token, left out), how many of them
 * show coloured tokens, and the first one's line.
 */
const rowsInView = (page: Page) =>
  page.evaluate(() => {
    const root = document.querySelector("[data-file-code-view] diffs-container")?.shadowRoot;
    const rows = Array.from(root?.querySelectorAll("[data-line]") ?? []).filter((row) => (row.textContent ?? "").trim().length >= 2);
    return { rows: rows.length, coloured: rows.filter((row) => row.querySelector("span[style]") !== null).length, firstLine: Number(rows[0]?.getAttribute("data-line") ?? 0) };
  });

/** Waits (a liveness limit, not a time bound) until rows are drawn and every one of them shows coloured tokens. */
async function rowsInViewColoured(page: Page): Promise<{ firstLine: number }> {
  const allColoured = async () => {
    const now = await rowsInView(page);
    return now.rows > 0 && now.coloured === now.rows;
  };
  await expect.poll(allColoured, { timeout: 60_000 }).toBe(true);
  return rowsInView(page);
}

/**
 * How the file view at `path` gets its colours, as it shows on its element: the mode ("whole" or "windows"), the
 * lines the page's own highlighter laid out, the lines the workers coloured, and the lines the first colours handed
 * to the view covered.
 */
const highlightingOf = (page: Page, path: string) =>
  preview(page)
    .locator(`[data-file-code-view="${path}"]`)
    .evaluate((view: HTMLElement) => ({
      mode: view.dataset["highlight"],
      onPage: Number(view.dataset["pageHighlightedLines"] ?? Number.NaN),
      byWorkers: Number(view.dataset["workerColouredLines"] ?? 0),
      firstGiven: Number(view.dataset["firstColouredLines"] ?? 0),
    }));

// Opened read-only, a long file used to wait for the whole file's highlight (10 s and more for 50,000 lines)
// before the rows in view showed any colour. Its rows in view are now coloured by the first window a worker answers
// (the rows drawn and 100 lines each side, maybe with a 500-line chunk or two beside it), and no line is highlighted
// on the page. How soon is the benchmark's figure, not a bound here.
test("a long file opened read-only shows the rows in view coloured from a window around them, at its top and deep inside it", async () => {
  const page = playground.page;
  await page.setViewportSize(WIDE);
  await workspace().open(page, route);
  await openWithPicker(page, "bulk/huge", "bulk/huge.ts");
  await preview(page).getByTestId("file-truncated-note").waitFor({ timeout: 30_000 });
  await rowsInViewColoured(page);
  const opened = await highlightingOf(page, "bulk/huge.ts");
  expect(opened.mode).toBe("windows");
  expect(opened.onPage).toBe(0);
  // the first colours the view took cover the rows in view, not the file (tens of thousands of lines even cut short)
  expect(opened.firstGiven).toBeGreaterThanOrEqual(100);
  expect(opened.firstGiven).toBeLessThan(10_000);
  await shot(page, "long-file-read-only-opened");

  // far into the file at once: the rows there are coloured from their own window, still nothing on the page
  await page.evaluate(() => {
    const scroller = document.querySelector<HTMLElement>("[data-file-scroll]")!;
    scroller.scrollTop = scroller.scrollHeight * 0.6;
  });
  await expect.poll(async () => (await rowsInView(page)).firstLine, { timeout: 30_000 }).toBeGreaterThan(10_000);
  expect((await rowsInViewColoured(page)).firstLine).toBeGreaterThan(10_000);
  const deep = await highlightingOf(page, "bulk/huge.ts");
  expect(deep.mode).toBe("windows");
  expect(deep.onPage).toBe(0);
  expect(deep.firstGiven).toBe(opened.firstGiven);
  await shot(page, "long-file-read-only-deep");
}, LONG);

// The editor used to highlight a long file on the page in one task as it opened: 5 s and more with the page frozen
// (up to 27 s on a loaded machine). A long file's colours now come from the workers a window at a time, and the
// page's own highlighter lays out none of its lines; the view shows both on its element.
test("a long file opens in the editor coloured by the workers a window at a time, never highlighted on the page, and then takes typing", async () => {
  const page = playground.page;
  await page.setViewportSize(WIDE);
  await workspace().open(page, route);
  const highlighting = (path: string) => highlightingOf(page, path);
  const editable = (path: string) => () =>
    page.evaluate((path) => document.querySelector(`[data-file-code-view="${path}"] diffs-container`)?.shadowRoot?.querySelector("[contenteditable='true']") != null, path);

  // the control: a short file is highlighted whole, and the editor that takes it highlights it on the page
  await openWithPicker(page, "src/long", "src/long.ts");
  await expect.poll(editable("src/long.ts"), { timeout: 30_000 }).toBe(true);
  await expect.poll(async () => (await highlighting("src/long.ts")).onPage, { timeout: 30_000 }).toBeGreaterThanOrEqual(200);
  expect((await highlighting("src/long.ts")).mode).toBe("whole");

  await openWithPicker(page, "bulk/edit", "bulk/editable.ts");
  await rowsInViewColoured(page);
  await shot(page, "long-file-editor-coloured");
  await expect.poll(editable("bulk/editable.ts"), { timeout: 90_000 }).toBe(true);
  const atAttach = await highlighting("bulk/editable.ts");
  expect(atAttach.mode).toBe("windows");
  expect(atAttach.onPage).toBe(0);
  // the rows in view and their margin, from a worker: the editor starts from those, not from the whole file
  expect(atAttach.byWorkers).toBeGreaterThanOrEqual(100);
  expect(atAttach.firstGiven).toBeGreaterThanOrEqual(100);
  expect(atAttach.firstGiven).toBeLessThan(10_000);
  // the rest of the file follows from the workers; still nothing on the page (the file has 50,001 lines with the
  // empty one after its last break)
  await expect.poll(() => highlighting("bulk/editable.ts"), { timeout: 90_000 }).toMatchObject({ mode: "windows", onPage: 0, byWorkers: 50_001 });

  // typing and saving are as for any file; the edited line is coloured by the editor, not by a new highlight
  await preview(page).getByText("v2=1;", { exact: true }).first().click();
  await page.keyboard.press("End");
  await page.keyboard.type(" // two", { delay: 30 });
  await expect.poll(() => onDisk("bulk/editable.ts").split("\n").slice(0, 3), { timeout: 15_000 }).toEqual(["v1=0;", "v2=1; // two", "v3=2;"]);
  expect(onDisk("bulk/editable.ts").split("\n")).toHaveLength(50_001);
  expect((await highlighting("bulk/editable.ts")).onPage).toBe(0);
  await shot(page, "long-file-editor-typed");
}, LONG);
