// A new user's first hour, by mouse and keyboard alone, against `scripts/run web` and the real claude CLI talking to
// the loopback Messages API stand-in: a local git repository with a bare `origin` (a file path) is the project. A new
// thread's first message turns its draft into the thread; the branch search keeps its typing; Commit with no message
// has one written, and a failed one says why and leaves the index as it was; a new branch is published by Push; a
// turn's diff is only what the turn changed, and the working tree's follows the repository; the project filter closes
// on Escape and outside presses; file tools read as "Read src/greet.py" in a work log in the order things happened,
// and an edit waiting for approval shows its change. Any error in the page's console fails the check.
import { execFileSync } from "node:child_process";
import { randomUUID } from "node:crypto";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import type { Page } from "playwright-core";
import { expect, test } from "vitest";
import { animationsEndedWithin, failOnConsoleErrors, opensNoPlayground, SCREENSHOT_ROOT, usePlayground } from "./harness.ts";
import { openPairedPage, startOwnedRunWeb, useSuiteRun, type OwnedRunWeb } from "./runWeb.ts";

const playground = usePlayground("first-hour");
opensNoPlayground();
failOnConsoleErrors();

// A turn of the real claude CLI, from its start to its end, on a loaded machine.
const TURN_MS = 180_000;

const e2e = (name: string) => fileURLToPath(new URL(`../../../tests/e2e/${name}.ts`, import.meta.url));

type Setup = OwnedRunWeb;

const suite = useSuiteRun((cleanup) => startOwnedRunWeb(cleanup));
const current = suite.current;

/** `scripts/run web` in a fresh state folder with the claude environment, less the names in `without`. */
const startServer = (without: ReadonlyArray<string> = []): Promise<Setup> => startOwnedRunWeb(suite.cleanup, without);

const shot = (page: Page, name: string) => page.screenshot({ path: join(SCREENSHOT_ROOT, "first-hour", `${name}.png`) });

const git = (cwd: string, ...args: string[]) =>
  execFileSync("git", ["-c", "user.name=Kavri Tests", "-c", "user.email=tests@kavricode.invalid", ...args], { cwd, encoding: "utf8" }).trim();

/**
 * A repository cloned from a bare `origin` beside it (a plain file path), its main pushed; made a project. Without
 * an origin (`withOrigin` false) it is a repository of its own, as a folder a user has just run `git init` in.
 */
const gitProject = async (s: Setup, title: string, files: Readonly<Record<string, string>> = {}, { withOrigin = true } = {}) => {
  const base = await s.makeDir();
  const origin = join(base, "origin.git");
  const root = join(base, title.toLowerCase().replace(/[^a-z0-9]+/g, "-"));
  if (withOrigin) {
    execFileSync("git", ["init", "-q", "--bare", "-b", "main", origin]);
    execFileSync("git", ["clone", "-q", origin, root], { stdio: "ignore" });
    git(root, "checkout", "-q", "-b", "main");
  } else {
    execFileSync("git", ["init", "-q", "-b", "main", root]);
  }
  // the commits the app makes are the user's: the repository knows who that is
  git(root, "config", "user.name", "Kavri Tests");
  git(root, "config", "user.email", "tests@kavricode.invalid");
  for (const [name, text] of Object.entries({ "README.md": `# ${title}\n`, "src/greet.py": 'def greet(name):\n    return f"Hello, {name}"\n', ...files })) {
    mkdirSync(dirname(join(root, name)), { recursive: true });
    writeFileSync(join(root, name), text);
  }
  git(root, "add", "-A");
  git(root, "commit", "-q", "-m", "initial");
  if (withOrigin) {
    git(root, "push", "-q", "-u", "origin", "main");
    git(root, "remote", "set-head", "origin", "-a");
  }
  const commands = (await import(e2e("commands"))) as { projectCreate: (root: string, title: string) => { projectId: string; command: Record<string, unknown> } };
  const { projectId, command } = commands.projectCreate(root, title);
  await s.dispatch({ ...command, defaultModelSelection: { instanceId: "claudeAgent", model: "claude-sonnet-4-5" } });
  return { projectId, root, origin };
};

/** A fresh profile paired with the server: the index leaves the pairing form and the sidebar can start threads. */
const openPaired = (s: Setup, address?: string): Promise<Page> => openPairedPage((options) => playground.isolate(options), s.run, address);

/** Scopes the sidebar to one project through its filter menu (new threads start there). */
const scopeTo = async (page: Page, title: string) => {
  await page.getByRole("button", { name: "Filter threads by project" }).click();
  await page.getByTestId("project-scope-menu").getByRole("menuitemradio", { name: title, exact: true }).click();
  await expect.poll(() => page.getByTestId("project-scope-label").textContent()).toBe(title);
};

/** Opens a new thread (a draft) in the scoped project; answers its composer once it can be typed in. */
const openNewThread = async (page: Page) => {
  await page.getByTestId("sidebar").getByRole("button", { name: "New thread" }).click();
  const composer = page.getByTestId("thread-composer");
  await composer.getByTestId("composer-editor").waitFor({ timeout: 60_000 });
  return composer;
};

/** Opens a new thread that will run in a new worktree of the scoped project; answers its composer. */
const openNewWorktreeThread = async (page: Page) => {
  const composer = await openNewThread(page);
  await page.getByTestId("branch-toolbar-workspace").click();
  await page.getByRole("option", { name: "New worktree" }).click();
  await expect.poll(() => page.getByTestId("branch-toolbar-workspace").textContent()).toContain("New worktree");
  return composer;
};

/** Starts a new thread in the scoped project and sends `prompt` with the keyboard. */
const sendInNewThread = async (page: Page, prompt: string) => {
  const composer = await openNewThread(page);
  const box = composer.getByTestId("composer-editor");
  await composer.getByRole("button", { name: "Send message" }).waitFor();
  await box.click();
  await page.keyboard.type(prompt);
  await page.keyboard.press("Enter");
  await page.getByTestId("thread-route").getByText(prompt, { exact: true }).first().waitFor({ timeout: 30_000 });
};

/** The project's thread on the server, once it is there (other checks than the draft's own do not wait on its address). */
const serverThreadOf = async (s: Setup, projectId: string): Promise<string> => {
  let found = "";
  await expect
    .poll(
      async () => {
        const answer = await fetch(`${s.run.httpBase}/api/orchestration/shell`, { headers: { authorization: `Bearer ${s.run.ownerToken}` } });
        const shell = (await answer.json()) as { threads: Array<{ id: string; projectId: string }> };
        found = shell.threads.find((thread) => thread.projectId === projectId)?.id ?? "";
        return found;
      },
      { timeout: TURN_MS },
    )
    .not.toBe("");
  return found;
};

/** The thread the address names, once it names one. */
const routedThreadId = async (page: Page, environmentId: string): Promise<string> => {
  const prefix = `#/${encodeURIComponent(environmentId)}/`;
  await expect.poll(() => new URL(page.url()).hash.startsWith(prefix), { timeout: TURN_MS }).toBe(true);
  return decodeURIComponent(new URL(page.url()).hash.slice(prefix.length).split("/")[0]!);
};

test("a new thread's first message turns its draft into the thread: its own address, no polling, search open after a reload", async () => {
  const s = current();
  const { root } = await gitProject(s, "Draft project");
  const page = await openPaired(s, s.run.address);
  const missing: string[] = [];
  page.on("response", (response) => {
    if (response.status() === 404 && response.url().includes("/api/orchestration/threads/")) missing.push(response.url());
  });
  await scopeTo(page, "Draft project");
  await sendInNewThread(page, "Please write the marker file");
  // The route moves from the draft to the thread itself.
  const threadId = await routedThreadId(page, s.run.environmentId);
  expect(new URL(page.url()).hash).not.toContain("/draft/");
  await page.getByTestId("thread-route").getByText("The command printed kavri-tool-ran.").waitFor({ timeout: TURN_MS });
  await expect.poll(() => existsSync(join(root, "kavri-marker")), { timeout: TURN_MS }).toBe(true);
  await shot(page, "1-draft-became-thread");
  // The draft session is gone from the stored drafts: nothing refers to the thread it reserved.
  await expect.poll(() => page.evaluate(() => localStorage.getItem("kavricode:composer-drafts:v1") ?? ""), { timeout: 10_000 }).not.toContain(threadId);

  // A new draft of the same project asks the server nothing about its thread before it exists.
  await page.getByTestId("sidebar").getByRole("button", { name: "New thread" }).click();
  await expect.poll(() => new URL(page.url()).hash.startsWith("#/draft/"), { timeout: 30_000 }).toBe(true);
  await page.getByTestId("thread-composer").getByTestId("composer-editor").waitFor({ timeout: 60_000 });
  await page.waitForTimeout(3_000);
  expect(missing).toEqual([]);

  // Back on the thread, reloaded: searching files of the thread's project is possible at once.
  await page.goto(`${new URL(page.url()).origin}/#/${encodeURIComponent(s.run.environmentId)}/${encodeURIComponent(threadId)}`);
  await page.getByTestId("thread-composer").getByTestId("composer-editor").waitFor({ timeout: 60_000 });
  await page.getByTestId("thread-route").getByText("The command printed kavri-tool-ran.").waitFor({ timeout: 60_000 });
  await page.keyboard.press("Control+p");
  const dialog = page.getByRole("dialog");
  await dialog.getByRole("combobox").first().waitFor({ timeout: 20_000 });
  await dialog.getByText("src/greet.py").first().waitFor({ timeout: 20_000 });
  expect(await dialog.getByText("Open a project to search its files.").count()).toBe(0);
  await shot(page, "1-file-search-after-reload");
  // Escape steps back to the palette, and again closes it.
  await page.keyboard.press("Escape");
  await page.locator("[data-command-palette][data-palette-mode='command']").waitFor();
  await page.keyboard.press("Escape");
  await dialog.waitFor({ state: "hidden" });
  await page.keyboard.press("Control+Shift+F");
  await page.getByRole("dialog").getByRole("combobox").first().waitFor({ timeout: 20_000 });
  expect(await page.getByRole("dialog").getByText("Open a project to search its files.").count()).toBe(0);
  await shot(page, "1-content-search-after-reload");
  await page.keyboard.press("Escape");
  expect(missing).toEqual([]);
}, 2 * TURN_MS + 180_000);

test("a new thread's draft in a repository without a remote still belongs to its project after a reload", async () => {
  const s = current();
  await gitProject(s, "Local project", {}, { withOrigin: false });
  const page = await openPaired(s);
  await scopeTo(page, "Local project");
  const composer = await openNewThread(page);
  const headline = page.getByTestId("thread-route").getByRole("heading", { name: /What should we build in/ });
  await headline.waitFor({ timeout: 30_000 });
  const draftRoute = new URL(page.url()).hash;
  expect(draftRoute.startsWith("#/draft/")).toBe(true);

  // Its project is known by the folder's location (there is no repository to name it by); the draft stored under
  // that key must come back as the same project's draft.
  await page.reload();
  await composer.getByTestId("composer-editor").waitFor({ timeout: 60_000 });
  await headline.waitFor({ timeout: 30_000 });
  expect(await headline.textContent()).toContain("Local project");
  expect(new URL(page.url()).hash).toBe(draftRoute);
  expect(await page.getByText("Choose a project to start").count()).toBe(0);
  await composer.getByTestId("composer-editor").click();
  await page.keyboard.type("Ready when you are");
  await expect.poll(() => composer.getByRole("button", { name: "Send message" }).isEnabled()).toBe(true);
  await shot(page, "1-local-draft-after-reload");
}, 120_000);

/** The turn has ended and its checkpoint is recorded: its changed-files card is on the page. */
const turnSettled = async (page: Page) => {
  await page.getByTestId("thread-composer").getByRole("button", { name: "Send message" }).waitFor({ timeout: TURN_MS });
  await page.getByTestId("thread-route").getByText(/^\d+ changed files?$/).first().waitFor({ timeout: TURN_MS });
};

/** Waits for the toast titled `title` (a stacked thread toast) and answers its text. */
const toastText = async (page: Page, title: string, timeoutMs = TURN_MS): Promise<string> => {
  const toast = page.locator("[data-slot='toast-popup']").filter({ has: page.locator("[data-slot='toast-title']", { hasText: title }) }).last();
  await toast.waitFor({ timeout: timeoutMs });
  return (await toast.textContent()) ?? "";
};

/** Creates `name` from the composer's ref picker by the keyboard alone: the search keeps every key typed. */
const createBranchFromPicker = async (page: Page, name: string) => {
  const trigger = page.getByTestId("ref-picker-trigger");
  await expect.poll(() => trigger.isEnabled(), { timeout: 60_000 }).toBe(true);
  await trigger.click();
  const search = page.getByTestId("ref-picker-search");
  await search.waitFor();
  for (const key of name) {
    await page.keyboard.type(key);
    // every key lands in the field, which keeps the focus while the refs for the query load
    await expect.poll(() => search.evaluate((element) => element === document.activeElement)).toBe(true);
  }
  expect(await search.inputValue()).toBe(name);
  await page.getByRole("option", { name: `Create new ref "${name}"` }).waitFor();
  await shot(page, "2-branch-search-typed");
  await page.keyboard.press("Enter");
  await expect.poll(() => page.getByTestId("ref-picker-label").textContent(), { timeout: 30_000 }).toBe(name);
};

test("a new branch from the branch search: Commit with no message has one written, and Push publishes the branch", async () => {
  const s = current();
  const { projectId, root, origin } = await gitProject(s, "Branch project");
  const page = await openPaired(s);
  await scopeTo(page, "Branch project");
  await sendInNewThread(page, "Please write the marker file");
  await serverThreadOf(s, projectId);
  await turnSettled(page);

  await createBranchFromPicker(page, "feature/greeting");
  // the label names the branch once it is asked for; the checkout lands in the repository after it
  await expect.poll(() => git(root, "symbolic-ref", "--short", "HEAD"), { timeout: 30_000 }).toBe("feature/greeting");

  // Commit from the menu, with the message left empty: the Claude CLI writes it on a fresh install.
  writeFileSync(join(root, "src/greet.py"), 'def greet(name):\n    return f"Hi, {name}"\n');
  const options = page.getByTestId("git-action-options");
  await options.click();
  const commitItem = page.getByTestId("git-menu-commit");
  await expect.poll(() => commitItem.getAttribute("data-disabled"), { timeout: 30_000 }).toBe(null);
  await commitItem.click();
  const message = page.getByTestId("git-commit-message");
  await message.waitFor();
  expect(await message.inputValue()).toBe("");
  await shot(page, "2-commit-dialog");
  await page.getByRole("button", { name: "Commit", exact: true }).click();
  await toastText(page, "Committed");
  expect(git(root, "log", "-1", "--format=%s")).toBe("Fix the login form");
  expect(git(root, "status", "--porcelain")).toBe("");

  // A new branch has no upstream: what it has beyond main is what Push sends, and Push sets the upstream.
  const quick = page.getByTestId("git-quick-action");
  await expect.poll(() => quick.textContent(), { timeout: 30_000 }).toBe("Push");
  await expect.poll(() => quick.getAttribute("data-disabled"), { timeout: 30_000 }).toBe(null);
  await shot(page, "2-push-offered");
  await quick.click();
  await toastText(page, "Pushed");
  expect(git(root, "rev-parse", "--abbrev-ref", "feature/greeting@{u}")).toBe("origin/feature/greeting");
  expect(execFileSync("git", ["--git-dir", origin, "log", "-1", "--format=%s", "feature/greeting"], { encoding: "utf8" }).trim()).toBe("Fix the login form");
  await expect.poll(() => quick.textContent(), { timeout: 30_000 }).toBe("Commit");

  // Commit & push on another new branch, from the quick action with the keyboard: written, committed, published.
  await createBranchFromPicker(page, "feature/second");
  writeFileSync(join(root, "NOTES.md"), "# Notes\n");
  await expect.poll(() => quick.textContent(), { timeout: 30_000 }).toBe("Commit & push");
  await quick.focus();
  await page.keyboard.press("Enter");
  // (the first push's toast may still show: the repository tells when this one is done)
  await expect.poll(() => { try { return git(root, "rev-parse", "--abbrev-ref", "feature/second@{u}"); } catch { return ""; } }, { timeout: TURN_MS }).toBe("origin/feature/second");
  expect(git(root, "log", "-1", "--format=%s", "origin/feature/second")).toBe("Fix the login form");
  await shot(page, "2-commit-and-push-done");
}, 2 * TURN_MS + 240_000);

test("a commit whose message cannot be written says why under its title and leaves the index as it was", async () => {
  const s = current();
  const { projectId, root } = await gitProject(s, "Writer project");
  // The user picked a model that cannot write commit messages.
  await s.call("server.updateSettings", { patch: { sourceControlWriterModelSelection: { instanceId: "codex", model: "gpt-5.2" } } });
  try {
    const page = await openPaired(s);
    await scopeTo(page, "Writer project");
    await sendInNewThread(page, "Please write the marker file");
    await serverThreadOf(s, projectId);
    await turnSettled(page);
    writeFileSync(join(root, "README.md"), "# Changed by hand\n");
    writeFileSync(join(root, "staged.txt"), "staged by the user\n");
    git(root, "add", "staged.txt");
    const indexBefore = git(root, "ls-files", "--stage");
    await page.getByTestId("git-action-options").click();
    await page.getByTestId("git-menu-commit").click();
    await page.getByRole("button", { name: "Commit", exact: true }).click();
    const text = await toastText(page, "Action failed");
    expect(text).toContain(
      "Could not write the commit message: no Claude model is selected for writing commit messages; pick one under Settings, General, Source control writer. Nothing was committed",
    );
    await shot(page, "3-commit-failed-with-reason");
    expect(git(root, "ls-files", "--stage")).toBe(indexBefore);
    expect(git(root, "diff", "--cached", "--name-only")).toBe("staged.txt");
    expect(git(root, "rev-list", "--count", "HEAD")).toBe("1");
  } finally {
    await s.call("server.updateSettings", { patch: { sourceControlWriterModelSelection: null } });
  }
}, TURN_MS + 180_000);

/** Sends `prompt` in the open thread with the keyboard. */
const sendHere = async (page: Page, prompt: string) => {
  const box = page.getByTestId("thread-composer").getByTestId("composer-editor");
  await box.click();
  await page.keyboard.type(prompt);
  await page.keyboard.press("Enter");
  await page.getByTestId("thread-route").getByText(prompt, { exact: true }).first().waitFor({ timeout: 30_000 });
};

/** The server's thread detail as the owner reads it. */
const threadDetail = async (s: Setup, threadId: string): Promise<any> => {
  const answer = await fetch(`${s.run.httpBase}/api/orchestration/threads/${encodeURIComponent(threadId)}`, { headers: { authorization: `Bearer ${s.run.ownerToken}` } });
  return ((await answer.json()) as { thread: unknown }).thread;
};

test("a turn's diff holds what that turn changed, and the working tree's diff follows the repository", async () => {
  const s = current();
  const { projectId, root } = await gitProject(s, "Diff project");
  const page = await openPaired(s);
  await scopeTo(page, "Diff project");
  await sendInNewThread(page, "Start the app kavri-edit-one");
  const threadId = await serverThreadOf(s, projectId);
  await page.getByTestId("thread-route").getByText("Edited the app.").waitFor({ timeout: TURN_MS });
  await turnSettled(page);

  // Between the turns the user edits a file of their own and commits it.
  writeFileSync(join(root, "README.md"), "# Diff project\n\nWritten by the user.\n");
  git(root, "commit", "-q", "-am", "The user's own change");

  await sendHere(page, "Again please kavri-edit-two");
  await page.getByTestId("thread-route").getByText("Edited it again.").waitFor({ timeout: TURN_MS });
  await expect.poll(async () => ((await threadDetail(s, threadId)).checkpoints ?? []).length, { timeout: TURN_MS }).toBe(2);
  const second = ((await threadDetail(s, threadId)).checkpoints as Array<{ checkpointTurnCount: number; files: Array<{ path: string }> }>).find((c) => c.checkpointTurnCount === 2)!;
  expect(second.files.map((file) => file.path).sort()).toEqual(["NOTES.md", "src/app.ts"]);
  // The latest turn's card and its diff name only the turn's own files.
  const route = page.getByTestId("thread-route");
  await route.getByText("2 changed files").first().waitFor({ timeout: 30_000 });
  await route.getByRole("button", { name: "Open diff" }).last().click();
  const panel = page.getByTestId("diff-panel");
  await panel.waitFor({ timeout: 30_000 });
  // (the files are drawn inside the code view's own tree: the locators reach into it)
  await panel.getByText("NOTES.md").first().waitFor({ timeout: 30_000 });
  await panel.getByText("src/app.ts").first().waitFor();
  expect(await panel.getByText("README.md").count()).toBe(0);
  await shot(page, "4-latest-turn-diff");

  // The working tree's diff, then a commit from the header: the panel follows without a refresh by hand.
  await page.getByTestId("diff-scope-trigger").click();
  await page.getByRole("menuitem", { name: "Working tree" }).click();
  await expect.poll(() => panel.getAttribute("data-diff-scope")).toBe("unstaged");
  await panel.getByText("NOTES.md").first().waitFor({ timeout: 30_000 });
  await shot(page, "4-working-tree-before-commit");
  await page.getByTestId("git-action-options").click();
  await page.getByTestId("git-menu-commit").click();
  await page.getByTestId("git-commit-message").click();
  await page.keyboard.type("Keep the agent's edits");
  await page.getByRole("button", { name: "Commit", exact: true }).click();
  await toastText(page, "Committed");
  expect(git(root, "status", "--porcelain")).toBe("");
  await expect.poll(() => panel.getByText("NOTES.md").count(), { timeout: 30_000 }).toBe(0);
  expect(await page.getByRole("button", { name: "Refresh diff" }).count()).toBeGreaterThan(0);
  await shot(page, "4-working-tree-after-commit");
}, 3 * TURN_MS + 180_000);

test("the project filter closes on Escape and on a press outside, and leaves the first row free", async () => {
  const s = current();
  const { projectId } = await gitProject(s, "Filter alpha");
  await gitProject(s, "Filter beta");
  const page = await openPaired(s);
  await scopeTo(page, "Filter alpha");
  await sendInNewThread(page, "Please write the marker file");
  const trigger = page.getByRole("button", { name: "Filter threads by project" });
  const menu = page.getByTestId("project-scope-menu");

  // Opened while the draft becomes its thread: the thread's view, mounted anew, leaves the focus in the menu.
  await trigger.click();
  await menu.waitFor();
  await page.waitForURL((url) => !url.hash.includes("/draft/"), { timeout: TURN_MS });
  await serverThreadOf(s, projectId);
  expect(await menu.evaluate((element) => element.contains(document.activeElement))).toBe(true);
  await shot(page, "5-filter-open");
  await page.keyboard.press("Escape");
  await menu.waitFor({ state: "hidden" });
  await expect.poll(() => trigger.evaluate((element) => element === document.activeElement)).toBe(true);

  await trigger.click();
  await menu.waitFor();
  await page.getByTestId("thread-route").click({ position: { x: 400, y: 300 } });
  await menu.waitFor({ state: "hidden" });

  // Open, it lies beside the sidebar: the list's rows stay uncovered and within reach.
  const firstRow = page.getByTestId("project-list").getByText("Fix login").first();
  await trigger.click();
  await menu.waitFor();
  // Until it is placed the menu waits unseen in the page's corner; its box is read once it is placed and at rest.
  await expect.poll(() => menu.evaluate((element) => element.closest<HTMLElement>("[data-slot=menu-positioner]")?.style.opacity)).toBe("");
  await animationsEndedWithin(menu);
  const rowBox = (await firstRow.boundingBox())!;
  const menuBox = (await menu.boundingBox())!;
  const sidebarBox = (await page.getByTestId("sidebar").boundingBox())!;
  expect(menuBox.x).toBeGreaterThanOrEqual(sidebarBox.x + sidebarBox.width - 1);
  expect(menuBox.x >= rowBox.x + rowBox.width || menuBox.y >= rowBox.y + rowBox.height || menuBox.y + menuBox.height <= rowBox.y).toBe(true);
  await shot(page, "5-filter-open-beside-the-list");
  await page.keyboard.press("Escape");
  await menu.waitFor({ state: "hidden" });

  // The keyboard alone: Arrow keys walk the items, Enter picks one.
  const names = await (async () => {
    await trigger.click();
    await menu.waitFor();
    // every item the arrows visit, in their order: each project's actions come right after it
    const all = await menu.locator('[role="menuitemradio"], [role="menuitem"]').allTextContents();
    await page.keyboard.press("Escape");
    await menu.waitFor({ state: "hidden" });
    return all.map((name) => name.trim());
  })();
  await trigger.focus();
  await page.keyboard.press("ArrowDown");
  await menu.waitFor();
  for (let i = 0; i < names.indexOf("Filter beta"); i++) await page.keyboard.press("ArrowDown");
  await page.keyboard.press("Enter");
  await expect.poll(() => page.getByTestId("project-scope-label").textContent()).toBe("Filter beta");
  await shot(page, "5-filter-by-keyboard");
}, TURN_MS + 120_000);

/** Unfolds the settled turn and its runs of tool rows; answers every work row's accessible text, heading first. */
const unfoldedWorkRows = async (route: ReturnType<Page["getByTestId"]>): Promise<string[]> => {
  await route.getByText(/^Worked for/).first().click();
  for (let i = 0; i < 5; i++) {
    const toggle = route.getByRole("button", { name: /previous (tool call|log entr)/ }).first();
    if ((await toggle.count()) === 0) break;
    await toggle.click();
  }
  return route.locator("[data-work-row]").evaluateAll((elements) => elements.map((element) => element.getAttribute("aria-label") ?? ""));
};

test("file tools read as the tool and its file, an edit waiting for approval shows its change, and the work log keeps the order", async () => {
  const s = current();
  const { projectId, root } = await gitProject(s, "Greet project");
  const page = await openPaired(s);
  await scopeTo(page, "Greet project");
  const composer = await openNewThread(page);
  await composer.getByTestId("composer-runtime-mode").click();
  await page.getByRole("option", { name: /^Supervised/ }).click();
  await expect.poll(() => composer.getByTestId("composer-runtime-mode").textContent()).toContain("Supervised");
  await composer.getByTestId("composer-editor").click();
  await page.keyboard.type("Tidy the greeting kavri-greet");
  await page.keyboard.press("Enter");
  await serverThreadOf(s, projectId);

  // The edit waits: the panel shows the file and its lines removed and added, not the JSON of the input.
  const approval = page.getByTestId("pending-approval");
  await approval.waitFor({ timeout: TURN_MS });
  const change = approval.locator("[data-approval-detail='change']");
  await change.waitFor({ timeout: 30_000 });
  expect(await change.textContent()).toContain("src/greet.py");
  expect(await change.locator("[data-diff-line='added']").first().textContent()).toContain("Hi");
  expect(await approval.textContent()).not.toContain('"old_string"');
  // The request in the work log is not marked done while it waits.
  const route = page.getByTestId("thread-route");
  const requestRow = route.locator("[data-work-row]").filter({ hasText: "File-change approval requested" }).last();
  await requestRow.waitFor({ timeout: 30_000 });
  expect(await requestRow.locator("[data-status-mark='completed']").count()).toBe(0);
  await shot(page, "6-edit-waits-for-approval");
  await page.getByTestId("pending-approval-actions").getByRole("button", { name: "Approve once", exact: true }).click();

  // The write of a new file waits too, showing its content.
  await expect.poll(async () => (await approval.locator("[data-approval-detail='change']").textContent().catch(() => "")) ?? "", { timeout: TURN_MS }).toContain("farewell.py");
  await shot(page, "6-write-waits-for-approval");
  await page.getByTestId("pending-approval-actions").getByRole("button", { name: "Approve once", exact: true }).click();
  await route.getByText("Updated the greeting.").waitFor({ timeout: TURN_MS });
  await expect.poll(() => readFileSync(join(root, "src/greet.py"), "utf8")).toContain("Hi, {name}");

  // The settled turn's work, unfolded: the file tools by name and file, each approval before its tool's result.
  const headings = (await unfoldedWorkRows(route)).map((label) => label.split(" - ")[0]!);
  expect(headings).toContain("Read src/greet.py");
  const at = (heading: string) => headings.findIndex((candidate) => candidate === heading);
  expect(at("File-change approval requested")).toBeGreaterThanOrEqual(0);
  expect(at("File-change approval requested")).toBeLessThan(at("Edit src/greet.py"));
  expect(at("Approval resolved")).toBeGreaterThanOrEqual(0);
  expect(at("Approval resolved")).toBeLessThan(at("Edit src/greet.py"));
  expect(at("Edit src/greet.py")).toBeLessThan(at("Write src/farewell.py"));
  await shot(page, "6-work-log-in-order");
}, 3 * TURN_MS + 180_000);

test("a worktree thread's setup script runs in its new worktree", async () => {
  const s = current();
  const { projectId } = await gitProject(s, "Setup project");
  await s.dispatch({
    type: "project.meta.update",
    commandId: randomUUID(),
    projectId,
    scripts: [
      { id: "setup", name: "Install", command: "printf '%s' \"$KAVRICODE_WORKTREE_PATH\" > setup-ran", icon: "configure", runOnWorktreeCreate: true },
    ],
  });
  const page = await openPaired(s);
  await scopeTo(page, "Setup project");
  const composer = await openNewWorktreeThread(page);
  await composer.getByTestId("composer-editor").click();
  await page.keyboard.type("Please write the marker file");
  await page.keyboard.press("Enter");
  const threadId = await serverThreadOf(s, projectId);
  const worktree = await expect
    .poll(async () => ((await threadDetail(s, threadId)).worktreePath as string | null) ?? "", { timeout: TURN_MS })
    .not.toBe("")
    .then(async () => (await threadDetail(s, threadId)).worktreePath as string);
  await expect.poll(() => (existsSync(join(worktree, "setup-ran")) ? readFileSync(join(worktree, "setup-ran"), "utf8") : ""), { timeout: 60_000 }).toBe(worktree);
  expect(s.run.output()).not.toContain("not supported yet");
  await page.getByTestId("thread-route").getByText("The command printed kavri-tool-ran.").waitFor({ timeout: TURN_MS });
  await shot(page, "7-worktree-thread-after-setup");
}, TURN_MS + 180_000);

test("in a paired browser the General page's text generation model picks from the paired server's models", async () => {
  const s = current();
  await gitProject(s, "Settings project");
  const page = await openPaired(s);
  await page.getByTestId("sidebar").getByRole("button", { name: "Settings" }).click();
  const row = page.getByText("Text generation model", { exact: true }).locator("xpath=ancestor::*[.//button][1]");
  await row.scrollIntoViewIfNeeded();
  await row.getByRole("button").first().click();
  const picker = page.locator("[data-model-picker-content]");
  await picker.getByRole("option", { name: /Claude Haiku 4\.5/ }).first().waitFor({ timeout: 30_000 });
  expect(await picker.getByText("No models found").count()).toBe(0);
  await shot(page, "9-text-generation-model-picker");
  await page.keyboard.press("Escape");
});

/**
 * A server of its own run as root without a sandbox, where the CLI refuses to skip its permission prompts (the
 * default "Full access"), and a new thread of project `title` whose first message it so refused.
 */
const refusedFirstTurn = async (title: string) => {
  const s = await startServer(["IS_SANDBOX"]);
  const { projectId } = await gitProject(s, title);
  const page = await openPaired(s, s.run.address);
  await scopeTo(page, title);
  await sendInNewThread(page, "Please write the marker file");
  return { s, page, threadId: await serverThreadOf(s, projectId) };
};

test("an agent program that exits before it answers says why in the thread; a thread whose first turn failed is named by a later one", async () => {
  const { s, page, threadId } = await refusedFirstTurn("Root project");
  const refusal = "cannot be used with root/sudo privileges for security reasons";
  // The thread's error says why, after the driver's own words.
  expect(await toastText(page, "Thread error")).toMatch(new RegExp(`process exited before answering initialize: .*${refusal}`));
  expect((await threadDetail(s, threadId)).session.lastError).toMatch(new RegExp(`^process exited before answering initialize: [^]*${refusal}`));
  expect(s.run.output()).toContain("the claude CLI exited before it answered");
  expect(s.run.output()).toContain(refusal);
  await shot(page, "8-agent-refused-to-start");
  expect((await threadDetail(s, threadId)).title).toBe("Please write the marker file");

  // Supervised, the CLI starts; the turn goes through after the approval and the thread gets its generated title.
  const composer = page.getByTestId("thread-composer");
  await composer.getByTestId("composer-runtime-mode").click();
  await page.getByRole("option", { name: /^Supervised/ }).click();
  await sendHere(page, "Please try again");
  await page.getByTestId("pending-approval").waitFor({ timeout: TURN_MS });
  await page.getByTestId("pending-approval-actions").getByRole("button", { name: "Approve once", exact: true }).click();
  await page.getByTestId("thread-route").getByText("The command printed kavri-tool-ran.").waitFor({ timeout: TURN_MS });
  await expect.poll(async () => (await threadDetail(s, threadId)).title, { timeout: TURN_MS }).toBe("Fix login");
  await page.getByTestId("sidebar").getByText("Fix login").first().waitFor({ timeout: 30_000 });
  // The message the failed start was for stays in view above its failure row: the short thread shows all of itself.
  const route = page.getByTestId("thread-route");
  const inView = (text: string) =>
    route
      .locator("[data-timeline-row-kind]")
      .filter({ hasText: text })
      .first()
      .evaluate((row) => {
        const scroller = row.closest("[data-messages-timeline] > div")!.getBoundingClientRect();
        const box = row.getBoundingClientRect();
        return box.top >= scroller.top && box.bottom <= scroller.bottom;
      });
  await expect.poll(() => inView("Please write the marker file"), { timeout: 30_000 }).toBe(true);
  expect(await inView("Claude Code did not start")).toBe(true);
  await shot(page, "8-named-by-a-later-turn");
}, 3 * TURN_MS + 300_000);

test("as root, a first turn the CLI refuses in Full access stays in the thread with its reason, and one click sends it again under Auto-accept edits", async () => {
  const { s, page, threadId } = await refusedFirstTurn("Refused project");
  const route = page.getByTestId("thread-route");
  // The thread keeps the failure as a row of its own, with the CLI's reason, also after a reload.
  const failure = route.locator("[data-work-row]").filter({ hasText: "Claude Code did not start" });
  await failure.waitFor({ timeout: TURN_MS });
  expect(await failure.textContent()).toContain("cannot be used with root/sudo privileges");
  await page.reload();
  await failure.waitFor({ timeout: 60_000 });
  const retry = route.getByRole("button", { name: "Switch to Auto-accept edits and send again" });
  await retry.waitFor({ timeout: 30_000 });
  await shot(page, "10-refused-start-offers-the-mode-that-works");

  await retry.click();
  // The composer reads the mode the message went with at once, and the turn runs under it.
  await expect.poll(() => page.getByTestId("thread-composer").getByTestId("composer-runtime-mode").textContent()).toContain("Auto-accept edits");
  await route.getByText("The command printed kavri-tool-ran.").waitFor({ timeout: TURN_MS });
  // One copy of the message, answered; the failure stays, without its button.
  expect(await route.locator("[data-message-role='user']").count()).toBe(1);
  expect(await failure.count()).toBe(1);
  expect(await retry.count()).toBe(0);
  expect((await threadDetail(s, threadId)).runtimeMode).toBe("auto-accept-edits");
  await shot(page, "10-sent-again-under-auto-accept-edits");
}, 3 * TURN_MS + 300_000);

test("a turn cut off by a server restart says the restart ended it, not the user", async () => {
  const s = await startServer();
  await gitProject(s, "Restart project");
  const page = await openPaired(s, s.run.address);
  await scopeTo(page, "Restart project");
  await sendInNewThread(page, "Please write the kavri-held answer");
  const route = page.getByTestId("thread-route");
  // The answer is held halfway: the turn is still running when the server stops.
  await route.getByText("Paragraph 20 of the long answer", { exact: false }).waitFor({ timeout: TURN_MS });
  // While the server is away the page's requests to it fail, as they would for a user.
  const port = new URL(s.run.httpBase).port;
  playground.expectConsoleErrors(new RegExp(`ERR_CONNECTION_REFUSED \\(http://127\\.0\\.0\\.1:${port}/`));
  playground.expectConsoleErrors(new RegExp(`WebSocket connection to 'ws://127\\.0\\.0\\.1:${port}/`));
  await s.restart();
  // The page reconnects to the server on its port; the turn it shows folds under what ended it.
  const fold = route.locator('[data-timeline-row-kind="turn-fold"] button');
  await expect.poll(() => fold.textContent(), { timeout: TURN_MS }).toMatch(/^Interrupted by a server restart after \d/);
  expect(await route.getByText(/You stopped/).count()).toBe(0);
  // The page saw the turn end in front of it, so the turn stays open in place; the restart's row is in it.
  if ((await fold.getAttribute("aria-expanded")) !== "true") await fold.click();
  const cut = route.locator("[data-work-row]").filter({ hasText: "Interrupted by a server restart" });
  await cut.waitFor({ timeout: 30_000 });
  await cut.scrollIntoViewIfNeeded();
  await shot(page, "12-turn-cut-off-by-a-restart");
}, 2 * TURN_MS + 300_000);

test("in a worktree thread the working row names the edit it waits on as the work log does, and the work log reads paths from the worktree", async () => {
  const s = current();
  const { projectId } = await gitProject(s, "Worktree greet");
  const page = await openPaired(s);
  await scopeTo(page, "Worktree greet");
  const composer = await openNewWorktreeThread(page);
  await composer.getByTestId("composer-runtime-mode").click();
  await page.getByRole("option", { name: /^Supervised/ }).click();
  await composer.getByTestId("composer-editor").click();
  await page.keyboard.type("Tidy the greeting kavri-greet");
  await page.keyboard.press("Enter");
  const threadId = await serverThreadOf(s, projectId);
  const route = page.getByTestId("thread-route");

  // The edit waits for approval: the working row names it by the tool and its file, not by its JSON input.
  await page.getByTestId("pending-approval").waitFor({ timeout: TURN_MS });
  const working = route.locator("[data-working-row]");
  await expect.poll(() => working.locator("[data-working-detail]").textContent(), { timeout: 30_000 }).toBe("Edit src/greet.py");
  expect(await working.textContent()).not.toContain("old_string");
  await shot(page, "11-working-row-names-the-edit");
  await page.getByTestId("pending-approval-actions").getByRole("button", { name: "Approve once", exact: true }).click();
  await expect.poll(() => working.locator("[data-working-detail]").textContent(), { timeout: TURN_MS }).toBe("Write src/farewell.py");
  await page.getByTestId("pending-approval-actions").getByRole("button", { name: "Approve once", exact: true }).click();
  await route.getByText("Updated the greeting.").waitFor({ timeout: TURN_MS });

  // The settled turn's rows read their files from the thread's worktree, as a local thread's read from the project.
  const worktree = (await threadDetail(s, threadId)).worktreePath as string;
  expect(worktree).toBeTruthy();
  const labels = await unfoldedWorkRows(route);
  const headings = labels.map((label) => label.split(" - ")[0]!);
  expect(headings).toEqual(expect.arrayContaining(["Read src/greet.py", "Edit src/greet.py", "Write src/farewell.py"]));
  // (a row's preview may quote the agent's own words, which name the file as it does)
  for (const heading of headings) expect(heading).not.toContain(worktree);
  await route.locator("[data-work-row]").filter({ hasText: "Edit src/greet.py" }).last().click();
  const pane = route.locator('[data-tool-pane="File change"]').last();
  await pane.waitFor({ timeout: 30_000 });
  expect(await pane.textContent()).not.toContain(worktree);
  await shot(page, "11-worktree-work-log-paths");
}, 3 * TURN_MS + 180_000);
