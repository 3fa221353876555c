// The command palette against a real `kavri serve`: adding a project from an empty workspace through the sources
// page and the folder browser (the typed folder is created and a new thread opens on it), adding an existing
// project's folder (its latest thread opens instead), the clone flow up to the server's answer, Mod+K toggling the
// palette and Backspace on an empty query going back a page; project content search with highlighted lines opening a
// match in the thread's right panel; Mod+N asking for the project among several.
import { existsSync, mkdirSync, mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { expect, test } from "vitest";
import { SCREENSHOT_ROOT, usePlayground } from "./harness.ts";
import { useRealWorkspace, type RealWorkspace } from "./realWorkspace.ts";

const playground = usePlayground("command-palette", { viewport: { width: 1200, height: 860 } });
const workspace = useRealWorkspace();

const shot = (page: Page, name: string) => page.screenshot({ path: join(SCREENSHOT_ROOT, "command-palette", `${name}.png`) });
const palette = (page: Page) => page.locator("[data-command-palette]");
const input = (page: Page) => palette(page).locator('[data-testid="command-palette-input"]');
const rowTitles = (page: Page) => palette(page).locator('[data-slot="palette-item-title"]').allTextContents();
const groupLabels = (page: Page) => palette(page).locator('[data-slot="command-group-label"]').allTextContents();

const shellProjects = async (w: RealWorkspace): Promise<Array<{ id: string; workspaceRoot: string; title: string }>> => {
  const answer = await fetch(`${w.server.httpBase}/api/orchestration/shell`, { headers: { authorization: `Bearer ${w.server.ownerToken}` } });
  const body = (await answer.json()) as { projects?: Array<{ id: string; workspaceRoot: string; title: string; deletedAt?: string | null }> };
  return (body.projects ?? []).filter((project) => !project.deletedAt);
};

const waitForProjectAt = (w: RealWorkspace, root: string) =>
  expect.poll(async () => (await shellProjects(w)).find((project) => project.workspaceRoot === root) ?? null, { timeout: 30_000 }).not.toBeNull();

/** From the palette's root page: finds "Add project" by typing and runs it; one environment leads to the sources page. */
const openSources = async (page: Page) => {
  await input(page).fill("add project");
  await expect.poll(async () => (await rowTitles(page))[0]).toBe("Add project");
  await page.keyboard.press("Enter");
  await expect.poll(() => groupLabels(page)).toEqual(["Sources"]);
};
const pressMod = (page: Page, key: string) => page.keyboard.press(`Control+${key}`);
// Connected: the index (the account pool's home) shows the server's answer (it is not linked to a pool).
const connected = (page: Page) =>
  page.locator("[data-slot='qlix-home-unavailable'][data-reason='state-missing']").first().waitFor({ timeout: 60_000 });
const LONG = 180_000;

test("with no projects, Add project leads through the sources page and the folder browser; Enter creates the typed folder as a project and opens a draft on it", async () => {
  const w = workspace();
  const scratch = mkdtempSync(join(tmpdir(), "kavri-palette-"));
  for (const name of ["project-one", "Proto", ".protected", "other"]) mkdirSync(join(scratch, name));
  const page = await playground.isolate({ viewport: { width: 1200, height: 860 } });
  await w.open(page, "/");
  await connected(page);

  await page.getByRole("button", { name: "Add project" }).first().click({ timeout: 60_000 });
  await palette(page).waitFor();
  // One connected environment: straight to the sources.
  await expect.poll(() => groupLabels(page)).toEqual(["Sources"]);
  expect(await rowTitles(page)).toEqual(["Local folder", "Git URL"]);
  expect(await palette(page).getAttribute("aria-label")).toBe("Command palette");

  await page.keyboard.press("Enter");
  // An empty base directory starts the browser at the home directory.
  await expect.poll(() => input(page).inputValue()).toBe("~/");
  expect(await input(page).getAttribute("placeholder")).toBe("Enter path (e.g. ~/projects/my-app)");

  // Names starting with the typed letters, ignoring case; hidden ones only after a leading dot.
  await input(page).fill(`${scratch}/pro`);
  await expect.poll(() => rowTitles(page), { timeout: 15_000 }).toEqual(["..", "Proto", "project-one"]);
  await input(page).fill(`${scratch}/.pro`);
  await expect.poll(() => rowTitles(page), { timeout: 15_000 }).toEqual(["..", ".protected"]);

  const target = join(scratch, "fresh-app");
  await input(page).fill(target);
  const submit = palette(page).locator('[data-testid="command-palette-submit"]');
  await expect.poll(() => submit.textContent(), { timeout: 15_000 }).toContain("Create & Add");
  // Without an active project a relative path lists nothing and cannot be added.
  await input(page).fill("./somewhere");
  await expect.poll(() => palette(page).locator('[data-testid="command-palette-empty"]').textContent()).toBe(
    "Relative paths require an active project.",
  );
  expect(await submit.isDisabled()).toBe(true);
  await input(page).fill(`${scratch}/`);
  await expect.poll(() => rowTitles(page), { timeout: 15_000 }).toEqual(["..", "Proto", "other", "project-one"]);
  await shot(page, "2-folder-browser");
  await input(page).fill(target);
  await expect.poll(() => submit.textContent(), { timeout: 15_000 }).toContain("Create & Add");
  await page.keyboard.press("Enter");

  await waitForProjectAt(w, target);
  expect(existsSync(target)).toBe(true);
  const created = (await shellProjects(w)).find((project) => project.workspaceRoot === target)!;
  expect(created.title).toBe("fresh-app");
  await page.waitForFunction(() => location.hash.startsWith("#/draft/"), undefined, { timeout: 30_000 });
  await expect.poll(() => palette(page).count()).toBe(0);
}, LONG);

test("Mod+K toggles the palette; Backspace on an empty query goes back; adding an existing project's folder opens its latest thread", async () => {
  const w = workspace();
  const { projectId, root } = await w.gitProject("Ledger");
  // A minute apart: two threads made in the same millisecond would tie, and a tie goes by id.
  await w.thread(projectId, "Older work", { createdAt: new Date(Date.now() - 60_000).toISOString() });
  const latest = await w.thread(projectId, "Latest work");
  const page = await playground.isolate({ viewport: { width: 1200, height: 860 } });
  await w.open(page, "/");
  await page.getByText("Latest work").first().waitFor({ timeout: 60_000 });

  await pressMod(page, "k");
  await palette(page).waitFor();
  await expect.poll(() => groupLabels(page)).toEqual(["Actions", "Recent Threads"]);
  expect(await input(page).getAttribute("placeholder")).toBe("Search commands, projects, and threads...");
  await expect.poll(() => rowTitles(page)).toEqual(
    expect.arrayContaining(["Go to file", "Search project contents", "Add project", "Open settings", "Latest work", "Older work"]),
  );
  await shot(page, "1-root");
  await pressMod(page, "k");
  await expect.poll(() => palette(page).count()).toBe(0);

  await pressMod(page, "k");
  await palette(page).waitFor();
  await openSources(page);
  await page.keyboard.press("Backspace");
  await expect.poll(() => input(page).getAttribute("placeholder")).toBe("Search commands, projects, and threads...");
  await expect.poll(() => groupLabels(page)).toEqual(["Actions", "Recent Threads"]);
  // Backspace on the root page does nothing.
  await page.keyboard.press("Backspace");
  expect(await palette(page).count()).toBe(1);

  await openSources(page);
  await page.keyboard.press("Enter");
  await expect.poll(() => input(page).inputValue()).toBe("~/");
  await input(page).fill(root);
  const submit = palette(page).locator('[data-testid="command-palette-submit"]');
  await expect.poll(() => submit.textContent(), { timeout: 15_000 }).toMatch(/^Add/);
  const before = (await shellProjects(w)).length;
  await page.keyboard.press("Enter");
  await page.waitForFunction((id) => location.hash.endsWith(`/${id}`), latest, { timeout: 30_000 });
  await expect.poll(() => palette(page).count()).toBe(0);
  expect((await shellProjects(w)).length).toBe(before);
}, LONG);

test("Git URL asks for the repository, then for the destination; a failed clone keeps the destination step", async () => {
  const w = workspace();
  const { root: source } = await w.gitProject("Upstream");
  const scratch = mkdtempSync(join(tmpdir(), "kavri-clone-"));
  const page = await playground.isolate({ viewport: { width: 1200, height: 860 } });
  await w.open(page, "/");
  await connected(page);

  await pressMod(page, "k");
  await palette(page).waitFor();
  await input(page).fill("clone");
  await expect.poll(async () => (await rowTitles(page))[0]).toBe("Add project");
  await page.keyboard.press("Enter");
  await expect.poll(() => groupLabels(page)).toEqual(["Sources"]);
  await palette(page).locator('[data-palette-item$=":url"]').click();
  await expect.poll(() => input(page).getAttribute("placeholder")).toBe("Enter Git clone URL");
  expect(await palette(page).locator('[data-testid="command-palette-empty"]').textContent()).toBe("Enter a Git clone URL and press Enter to continue.");
  expect(await palette(page).locator('[data-testid="command-palette-enter-hint"]').textContent()).toContain("Continue");

  await input(page).fill(source);
  await page.keyboard.press("Enter");
  const repository = palette(page).locator('[data-testid="command-palette-clone-repository"]');
  await repository.waitFor();
  expect(await repository.textContent()).toContain(source);
  await expect.poll(() => input(page).inputValue()).toBe("~/");
  const destination = join(scratch, "upstream-copy");
  await input(page).fill(destination);
  const submit = palette(page).locator('[data-testid="command-palette-submit"]');
  await expect.poll(() => submit.textContent(), { timeout: 15_000 }).toContain("Create & Clone");
  await shot(page, "3-clone-destination");
  await page.keyboard.press("Enter");

  // This server has no source-control provider: the clone is refused, the toast says why, and the step stays.
  await page.getByText("Clone failed").first().waitFor({ timeout: 30_000 });
  await page.getByText("No source-control provider is configured on this server.").first().waitFor();
  expect(await repository.count()).toBe(1);
  expect(await input(page).inputValue()).toBe(destination);
  expect(existsSync(destination)).toBe(false);
}, LONG);

test("Open in Files adds the folder the desktop's folder picker returns", async () => {
  const w = workspace();
  const picked = mkdtempSync(join(tmpdir(), "kavri-picked-"));
  const page = await playground.isolate({ viewport: { width: 1200, height: 860 } });
  await w.open(page, "/");
  await connected(page);
  await page.evaluate((path) => {
    const bridge = (window as unknown as { desktopBridge: { pickFolder: (options?: unknown) => Promise<string | null> } }).desktopBridge;
    bridge.pickFolder = async (options) => {
      (window as unknown as { pickOptions: unknown }).pickOptions = options ?? null;
      return path;
    };
  }, picked);

  await pressMod(page, "k");
  await palette(page).waitFor();
  await openSources(page);
  await page.keyboard.press("Enter");
  await expect.poll(() => input(page).inputValue()).toBe("~/");
  await palette(page).getByRole("button", { name: "Open in Files" }).click();

  await waitForProjectAt(w, picked);
  // The picker opens at the browsed directory as the server resolved it.
  const options = (await page.evaluate(() => (window as unknown as { pickOptions: unknown }).pickOptions)) as { initialPath?: string } | null;
  expect(options?.initialPath).toMatch(/^\/.+[^/]$/);
  await page.waitForFunction(() => location.hash.startsWith("#/draft/"), undefined, { timeout: 30_000 });
}, LONG);

test("typing two or more letters searches the threads' messages, and the row shows the matching message", async () => {
  const w = workspace();
  const { projectId } = await w.gitProject("Notes");
  const threadId = await w.thread(projectId, "Plain title");
  await w.startTurn(threadId, "remember the quokkaword please");
  await w.waitForThread(threadId, "the user message", (thread) => (thread.messages ?? []).some((message: { text?: string }) => message.text?.includes("quokkaword")));
  const page = await playground.isolate({ viewport: { width: 1200, height: 860 } });
  await w.open(page, "/");
  await connected(page);

  await pressMod(page, "k");
  await palette(page).waitFor();
  await input(page).fill("quokkaword");
  const match = palette(page).locator('[data-group="threads-search"] [data-slot="palette-item-match"]').first();
  await match.waitFor({ timeout: 30_000 });
  expect(await match.textContent()).toBe("You: remember the quokkaword please");
  expect(await match.locator("mark").textContent()).toBe("quokkaword");
  expect(await palette(page).locator('[data-group="threads-search"] [data-slot="palette-item-title"]').first().textContent()).toBe("Plain title");
  await shot(page, "4-message-search");
}, LONG);

test("the open event with new-thread-in lists the active thread's project first as Mod+1; Mod+2 starts a thread in the next one", async () => {
  const w = workspace();
  const first = await w.gitProject("Alpha");
  const second = await w.gitProject("Bravo");
  await w.thread(first.projectId, "Alpha talk");
  const active = await w.thread(second.projectId, "Bravo talk");
  const page = await playground.isolate({ viewport: { width: 1200, height: 860 } });
  await w.open(page, `/${w.server.environmentId}/${active}`);
  await page.getByText("Bravo talk").first().waitFor({ timeout: 60_000 });

  await page.evaluate(() => window.dispatchEvent(new CustomEvent("kavricode:open-command-palette", { detail: { open: "new-thread-in" } })));
  await palette(page).waitFor();
  await expect.poll(() => groupLabels(page)).toEqual(["Projects"]);
  const titles = await rowTitles(page);
  expect(titles[0]).toBe("Bravo");
  expect(titles).toContain("Alpha");
  const firstRow = palette(page).locator("[data-palette-item]").first();
  expect(await firstRow.locator('[data-slot="command-shortcut"]').textContent()).toBe("Ctrl+1");
  expect(await palette(page).locator('[data-testid="command-palette-back"]').count()).toBe(1);

  await pressMod(page, "2");
  await page.waitForFunction(() => location.hash.startsWith("#/draft/"), undefined, { timeout: 30_000 });
  await expect.poll(() => palette(page).count()).toBe(0);
}, LONG);

test("Mod+P switches the overlay to the file picker, Escape returns to the palette, Escape again closes it", async () => {
  const w = workspace();
  const page = await playground.isolate({ viewport: { width: 1200, height: 860 } });
  await w.open(page, "/");
  await connected(page);

  await pressMod(page, "k");
  await palette(page).waitFor();
  expect(await palette(page).getAttribute("data-palette-mode")).toBe("command");
  await pressMod(page, "p");
  await expect.poll(() => palette(page).getAttribute("aria-label")).toBe("File picker");
  expect(await palette(page).getAttribute("data-palette-mode")).toBe("files");
  await page.keyboard.press("Escape");
  await expect.poll(() => palette(page).getAttribute("aria-label")).toBe("Command palette");
  await page.keyboard.press("Escape");
  await expect.poll(() => palette(page).count()).toBe(0);
  expect(await page.evaluate(() => document.querySelector("[data-command-palette]") === null)).toBe(true);
}, LONG);

const contentLines = (page: Page) => palette(page).locator('[data-slot="content-search-line"]');
const contentStatus = (page: Page) => palette(page).locator('[data-testid="content-search-status"]');
const rightPanelFiles = (page: Page) =>
  page.evaluate(() => {
    const stored = JSON.parse(localStorage.getItem("kavricode:right-panel-state:v2") ?? "null") as {
      state?: { byThreadKey?: Record<string, { surfaces: Array<{ kind: string; relativePath?: string; revealLine?: number | null }> }> };
    } | null;
    return Object.entries(stored?.state?.byThreadKey ?? {}).flatMap(([key, panel]) =>
      panel.surfaces.filter((surface) => surface.kind === "file").map((surface) => [key, surface.relativePath, surface.revealLine]),
    );
  });

test("Mod+Shift+F searches the active project's files: blanks send nothing, matches are listed highlighted, Enter opens the file at the line", async () => {
  const w = workspace();
  const { projectId } = await w.gitProject("Quarry", {
    "src/ledger.ts": "export const start = 0;\n// the quarrytotal of a day\nexport function quarrytotal(rows: number[]) {\n  return rows.length;\n}\n",
    "notes/plan.md": "# Plan\n\nKeep quarrytotal small.\nabcd\n",
    "big.txt": Array.from({ length: 600 }, (_, index) => `haystack needle ${index}`).join("\n") + "\n",
  });
  // The other project's files are not searched.
  await w.gitProject("Elsewhere", { "other.ts": "const quarrytotal = 1;\n" });
  const threadId = await w.thread(projectId, "Search here");
  const page = await playground.isolate({ viewport: { width: 1200, height: 860 } });
  await w.open(page, `/${w.server.environmentId}/${threadId}`);
  await page.getByText("Search here").first().waitFor({ timeout: 60_000 });

  await page.keyboard.press("Control+Shift+F");
  await palette(page).waitFor();
  expect(await palette(page).getAttribute("data-palette-mode")).toBe("content");
  expect(await palette(page).getAttribute("aria-label")).toBe("Search project contents");
  expect(await palette(page).getByRole("region").getAttribute("aria-label")).toBe("Search file contents in Quarry");
  expect(await input(page).getAttribute("placeholder")).toBe("Search in Quarry");
  expect(await palette(page).locator('[data-testid="command-palette-enter-hint"]').textContent()).toContain("Open file");
  expect(await palette(page).getByRole("button", { name: "Match case" }).getAttribute("aria-pressed")).toBe("false");

  // Blanks only: nothing is sent, no status line.
  await input(page).fill("   ");
  await expect.poll(() => palette(page).locator('[data-testid="command-palette-empty"]').textContent()).toBe("Type to search across your project.");
  expect(await contentStatus(page).count()).toBe(0);

  await input(page).fill("quarrytotal");
  await expect.poll(() => contentStatus(page).textContent(), { timeout: 30_000 }).toBe("3 results in 2 files");
  expect(await palette(page).locator('[data-slot="content-search-file"]').allTextContents()).toEqual(
    expect.arrayContaining([expect.stringContaining("ledger.tssrc"), expect.stringContaining("plan.mdnotes")]),
  );
  const first = contentLines(page).first();
  expect(await first.getAttribute("data-selected")).toBe("true");
  expect(await first.locator('[data-slot="search-line-match"]').allTextContents()).toEqual(["quarrytotal"]);
  // The line takes its syntax colours once the file's grammar is there; the mark keeps the colour of its token.
  await expect
    .poll(() => palette(page).locator('[data-slot="content-search-line"][data-file="src/ledger.ts"] [data-slot="search-line"][data-highlighted] span[style*="color"]').count(), { timeout: 15_000 })
    .toBeGreaterThan(0);
  await shot(page, "5-content-search");

  // Up on the first line wraps to the last; Down comes back.
  await page.keyboard.press("ArrowUp");
  await expect.poll(() => contentLines(page).last().getAttribute("data-selected")).toBe("true");
  await page.keyboard.press("ArrowDown");
  await expect.poll(() => contentLines(page).first().getAttribute("data-selected")).toBe("true");
  const selectedLine = Number(await first.locator("span").first().textContent());

  // Enter right after typing opens nothing: the listed lines answer the previous query. Typed and pressed in one task
  // of the page, so that the new query's answer cannot have come in between, as it can between two steps of a check.
  await input(page).evaluate((element: HTMLInputElement) => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(element, "quarrytota");
    element.dispatchEvent(new InputEvent("input", { bubbles: true, inputType: "insertText" }));
    element.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", code: "Enter", bubbles: true, cancelable: true }));
  });
  expect(await input(page).inputValue()).toBe("quarrytota");
  expect(await palette(page).count()).toBe(1);
  expect(await rightPanelFiles(page)).toEqual([]);
  await input(page).fill("quarrytotal");
  await expect.poll(() => contentStatus(page).textContent(), { timeout: 30_000 }).toBe("3 results in 2 files");
  await expect.poll(() => contentLines(page).first().isDisabled()).toBe(false);
  await page.keyboard.press("Enter");
  await expect.poll(() => palette(page).count()).toBe(0);
  const firstPath = await rightPanelFiles(page);
  expect(firstPath).toHaveLength(1);
  expect(firstPath[0]![0]).toBe(`${w.server.environmentId}:${threadId}`);
  expect(firstPath[0]![2]).toBe(selectedLine);
  expect(["src/ledger.ts", "notes/plan.md"]).toContain(firstPath[0]![1]);

  // Touching matches of one expression are marked as one; a cut answer of 500 reads "500+".
  await page.keyboard.press("Control+Shift+F");
  await palette(page).waitFor();
  await palette(page).getByRole("button", { name: "Use regular expression" }).click();
  await input(page).fill("ab|cd");
  await expect.poll(() => contentStatus(page).textContent(), { timeout: 30_000 }).toBe("1 results in 1 files");
  expect(await contentLines(page).first().locator('[data-slot="search-line-match"]').allTextContents()).toEqual(["abcd"]);
  await input(page).fill("needle");
  await expect.poll(() => contentStatus(page).textContent(), { timeout: 30_000 }).toBe("500+ results in 1 files");
  // The first window of 100 rows is drawn a part per frame; the first part fills the view.
  // (the suite saves this end state as the test's screenshot)
  expect(await contentLines(page).count()).toBeGreaterThan(0);
  await expect.poll(() => contentLines(page).count(), { timeout: 30_000 }).toBe(100);
}, LONG);

test("Mod+N with several project groups opens the palette's project list; Mod+N again changes nothing; keys typed in the palette stay out of the composer", async () => {
  const w = workspace();
  const first = await w.gitProject("Kestrel");
  await w.gitProject("Lantern");
  const threadId = await w.thread(first.projectId, "Kestrel talk");
  const page = await playground.isolate({ viewport: { width: 1200, height: 860 } });
  await w.open(page, `/${w.server.environmentId}/${threadId}`);
  await page.getByText("Kestrel talk").first().waitFor({ timeout: 60_000 });
  const composer = page.getByTestId("composer-editor");
  await composer.waitFor({ timeout: 60_000 });
  const route = await page.evaluate(() => location.hash);

  await pressMod(page, "n");
  await palette(page).waitFor();
  await expect.poll(() => groupLabels(page)).toEqual(["Projects"]);
  expect((await rowTitles(page))[0]).toBe("Kestrel");
  await pressMod(page, "n");
  expect(await palette(page).count()).toBe(1);
  expect(await groupLabels(page)).toEqual(["Projects"]);
  expect(await page.evaluate(() => location.hash)).toBe(route);

  await page.keyboard.type("lan");
  await expect.poll(() => input(page).inputValue()).toBe("lan");
  await page.keyboard.press("Escape");
  await page.keyboard.press("Escape");
  await expect.poll(() => palette(page).count()).toBe(0);
  expect((await composer.textContent())?.trim()).toBe("");
  expect(await page.evaluate(() => location.hash)).toBe(route);
}, LONG);

test("the Add button's tooltip names its key and leaves with the palette when Enter adds the folder under the pointer", async () => {
  const w = workspace();
  const { projectId, root } = await w.gitProject("Tooltip project");
  await w.thread(projectId, "Tooltip thread");
  const page = await playground.isolate({ viewport: { width: 1200, height: 860 } });
  await w.open(page, "/");
  await page.getByText("Tooltip thread").first().waitFor({ timeout: 60_000 });
  await pressMod(page, "k");
  await palette(page).waitFor();
  await openSources(page);
  await page.keyboard.press("Enter");
  await expect.poll(() => input(page).inputValue()).toBe("~/");
  await input(page).fill(root);
  const submit = palette(page).locator('[data-testid="command-palette-submit"]');
  await expect.poll(() => submit.textContent(), { timeout: 15_000 }).toMatch(/^Add/);
  await submit.hover();
  const tooltip = page.locator("[data-slot='tooltip-popup']");
  await tooltip.getByText("Add (Enter)").waitFor();
  await shot(page, "6-add-tooltip");
  // Enter with the pointer still on the button: the palette closes, and nothing of it stays on screen.
  await page.keyboard.press("Enter");
  await expect.poll(() => palette(page).count(), { timeout: 30_000 }).toBe(0);
  await expect.poll(() => tooltip.count()).toBe(0);
  expect(await page.locator("[title='Add (Enter)']").count()).toBe(0);
  await shot(page, "7-closed-without-tooltip");
}, LONG);
