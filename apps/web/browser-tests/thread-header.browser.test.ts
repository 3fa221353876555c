// The thread header in chromium against a real `kavri serve` with real git: committing some of the changed files
// with a typed or a blank message, pushing to a local bare origin, the question before pushing to the default
// branch, a folder that is not a repository, the inline rename, opening the folder with a stub file manager, and
// the composer strip's ref picker (paging, the create row, a ref checked out in another worktree, the base of a new
// worktree, copying the branch name from the host's menu).
// GitHub is unreachable: the scripted `gh` stand-in comes first on the server's search path.
import { execFileSync } from "node:child_process";
import { chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { randomUUID } from "node:crypto";
import { fileURLToPath } from "node:url";
import type { Page } from "playwright-core";
import { expect, test } from "vitest";
import { SCREENSHOT_ROOT, animationsEnded, usePlayground } from "./harness.ts";
import { useRealWorkspace, withoutBridgeMembers } from "./realWorkspace.ts";

const stubs = mkdtempSync(join(tmpdir(), "kavri-header-stubs-"));
const bin = join(stubs, "bin");
const ghState = join(stubs, "gh");
const openedLog = join(stubs, "opened.log");
mkdirSync(bin);
mkdirSync(ghState);
copyFileSync(fileURLToPath(new URL("../../../fixtures/gitactions/gh", import.meta.url)), join(bin, "gh"));
chmodSync(join(bin, "gh"), 0o755);
// The file manager the server starts for "Files": records the folder it was asked to show.
writeFileSync(join(bin, "xdg-open"), `#!/bin/sh\necho "$1" >> "${openedLog}"\n`);
chmodSync(join(bin, "xdg-open"), 0o755);

const playground = usePlayground("thread-header");
const workspace = useRealWorkspace({ claude: true, env: { PATH: `${bin}:${process.env["PATH"] ?? ""}`, KAVRI_FAKE_GH_DIR: ghState } });

const git = (cwd: string, ...args: string[]) =>
  execFileSync("git", ["-C", cwd, "-c", "user.name=Kavri Tests", "-c", "user.email=tests@kavricode.invalid", ...args], { encoding: "utf8" }).trim();

const shot = async (page: Page, name: string) => {
  mkdirSync(join(SCREENSHOT_ROOT, "thread-header"), { recursive: true });
  await page.screenshot({ path: join(SCREENSHOT_ROOT, "thread-header", `${name}.png`) });
};

const threadRoute = (threadId: string) => `/${workspace().server.environmentId}/${threadId}`;

/** A git project whose repository names its committer (the server's git runs with a home of its own). */
const gitProject = async (title: string) => {
  const made = await workspace().gitProject(title);
  git(made.root, "config", "user.name", "Kavri Tests");
  git(made.root, "config", "user.email", "tests@kavricode.invalid");
  return made;
};

/** A project whose `origin` is a local bare repository that already holds main. */
const projectWithOrigin = async (title: string) => {
  const { projectId, root } = await gitProject(title);
  const origin = mkdtempSync(join(tmpdir(), "kavri-origin-"));
  execFileSync("git", ["init", "-q", "--bare", "-b", "main", origin]);
  git(root, "remote", "add", "origin", origin);
  git(root, "push", "-q", "-u", "origin", "main");
  return { projectId, root, origin };
};

/** The thread's page; its host offers no native menus, so the thread menu is the page's own (as in a paired browser). */
const openThread = async (threadId: string, viewport = { width: 1280, height: 800 }) => {
  const page = await playground.isolate({ viewport });
  await withoutBridgeMembers(page, ["showContextMenu"]);
  await workspace().open(page, threadRoute(threadId));
  await page.getByTestId("thread-title").waitFor({ timeout: 60_000 });
  // Screenshots wait for the fonts; on a loaded machine the first page's can take a while.
  await page.evaluate(() => document.fonts.ready.then(() => undefined));
  return page;
};

const quickAction = (page: Page) => page.getByTestId("git-quick-action");
const quickLabel = async (page: Page) => (await quickAction(page).textContent())?.trim() ?? "";
/** The quick action once it can run: until the first status arrives it reads a disabled "Commit" as well. */
const runnableQuickLabel = async (page: Page) => ((await quickAction(page).getAttribute("data-disabled")) === "true" ? "" : quickLabel(page));
const toastTitles = (page: Page) => page.locator('[data-slot="toast-title"]');

/** Opens the commit dialog from the header's git menu. */
const openCommitDialog = async (page: Page) => {
  await page.getByTestId("git-action-options").click();
  await page.getByTestId("git-menu-commit").click();
  return page.getByTestId("git-commit-dialog");
};

type ToastSlot = "toast-title" | "toast-description";

/**
 * Records, in the page, each toast title (or description) as it first appears: a stage that shows only briefly on a
 * busy machine is still seen, where polling for it could fall between two looks.
 */
const recordToastTexts = (page: Page, slot: ToastSlot = "toast-title") =>
  page.evaluate((slot) => {
    const seen: string[] = [];
    const held = window as unknown as { toastTextsSeen?: Record<string, string[]> };
    held.toastTextsSeen = { ...held.toastTextsSeen, [slot]: seen };
    new MutationObserver(() => {
      for (const node of document.querySelectorAll(`[data-slot="${slot}"]`)) {
        const text = (node.textContent ?? "").trim();
        if (text !== "" && !seen.includes(text)) seen.push(text);
      }
    }).observe(document.body, { childList: true, subtree: true, characterData: true });
  }, slot);
const toastTextsSeen = (page: Page, slot: ToastSlot = "toast-title") =>
  page.evaluate((slot) => (window as unknown as { toastTextsSeen: Record<string, string[]> }).toastTextsSeen[slot]!, slot);

test("a typed message commits two of three files, Push sends them to origin, and the quick action follows the repository", async () => {
  const w = workspace();
  const { projectId, root, origin } = await projectWithOrigin("Commit project");
  const worktree = join(root, "..", `${root.split("/").at(-1)}-feature`);
  git(root, "worktree", "add", "-q", "-b", "feature", worktree);
  git(worktree, "push", "-q", "-u", "origin", "feature");
  for (const name of ["a.txt", "b.txt", "c.txt"]) writeFileSync(join(worktree, name), `${name}\n`);
  const threadId = await w.thread(projectId, "Commit thread", { branch: "feature", worktreePath: worktree });
  const page = await openThread(threadId);

  await expect.poll(() => quickLabel(page), { timeout: 30_000 }).toBe("Commit & push");
  await shot(page, "header-wide");
  const dialog = await openCommitDialog(page);
  await dialog.waitFor();
  await dialog.getByRole("button", { name: "Edit" }).click();
  await dialog.getByRole("checkbox", { name: "Include c.txt" }).click();
  await dialog.getByRole("button", { name: "Done" }).click();
  await dialog.getByText("(2 of 3)").waitFor();
  await dialog.getByTestId("git-commit-message").fill("Add a and b");
  await shot(page, "commit-dialog-excluded-file");
  await dialog.getByRole("button", { name: "Commit", exact: true }).click();

  await expect.poll(() => git(worktree, "log", "-1", "--format=%s"), { timeout: 30_000 }).toBe("Add a and b");
  expect(git(worktree, "show", "--name-only", "--format=", "HEAD").split("\n").sort()).toEqual(["a.txt", "b.txt"]);
  expect(git(worktree, "status", "--porcelain")).toBe("?? c.txt");
  await toastTitles(page).filter({ hasText: /commit/i }).first().waitFor({ timeout: 15_000 });
  // The outcome toast sits where the git menu opens (top right); a user closes it before reaching for the menu.
  for (const close of await page.locator('[data-slot="toast-close"]').all()) await close.click();
  await page.locator('[data-slot="toast-close"]').first().waitFor({ state: "detached" });

  // One commit ahead of origin with c.txt still uncommitted: the quick action offers to commit and push it, and
  // the menu's Push sends the commit alone.
  await expect.poll(() => quickLabel(page), { timeout: 30_000 }).toBe("Commit & push");
  // The commit moves only the remote half of the status (one ahead of origin): the stream's next reading sends it.
  await expect
    .poll(
      async () => {
        await page.getByTestId("git-action-options").click();
        const enabled = await page.getByTestId("git-menu-push").isEnabled();
        if (!enabled) await page.keyboard.press("Escape");
        return enabled;
      },
      { timeout: 30_000, interval: 1_000 },
    )
    .toBe(true);
  await page.getByTestId("git-menu-push").click();
  await expect.poll(() => refOf(origin, "feature"), { timeout: 30_000 }).toBe(git(worktree, "rev-parse", "HEAD"));
  // Without c.txt the branch is up to date: opening the menu refreshes the status, and nothing is left to run.
  execFileSync("rm", [join(worktree, "c.txt")]);
  await page.getByTestId("git-action-options").click();
  await page.keyboard.press("Escape");
  await expect.poll(() => quickLabel(page), { timeout: 30_000 }).toBe("Commit");
  expect(await quickAction(page).getAttribute("data-disabled")).toBe("true");
}, 180_000);

test("a blank message sends none: the toast first reads the generated-message stage and the action ends in one final toast", async () => {
  const w = workspace();
  const { projectId, root } = await gitProject("Blank message project");
  writeFileSync(join(root, "notes.md"), "notes\n");
  const threadId = await w.thread(projectId, "Blank message thread", { branch: "main" });
  const page = await openThread(threadId);
  await expect.poll(() => runnableQuickLabel(page), { timeout: 30_000 }).toBe("Commit");
  const before = git(root, "rev-parse", "HEAD");
  const dialog = await openCommitDialog(page);
  await recordToastTexts(page);
  await dialog.getByRole("button", { name: "Commit", exact: true }).click();
  await expect.poll(async () => (await toastTextsSeen(page))[0], { timeout: 15_000 }).toBe("Generating commit message...");
  await shot(page, "progress-toast");
  // The message is the server's to write (through the Claude CLI); whether it manages here, the progress toast turns
  // into the outcome, and a commit that landed holds the one changed file.
  const stages = ["Generating commit message...", "Committing..."];
  await expect
    .poll(async () => (await toastTitles(page).allTextContents()).filter((title) => !stages.includes(title.trim())).length, { timeout: 60_000 })
    .toBe(1);
  expect((await toastTitles(page).allTextContents()).some((title) => stages.includes(title.trim()))).toBe(false);
  if (git(root, "rev-parse", "HEAD") !== before) expect(git(root, "show", "--name-only", "--format=", "HEAD")).toBe("notes.md");
}, 180_000);

test("a slow commit's progress toast counts up the seconds it has run, and ends in one final toast", async () => {
  const w = workspace();
  const { projectId, root } = await gitProject("Slow hook project");
  // A hook that keeps the commit waiting, silently: the toast has only its clock to show.
  writeFileSync(join(root, ".git", "hooks", "pre-commit"), "#!/bin/sh\nsleep 3\n");
  chmodSync(join(root, ".git", "hooks", "pre-commit"), 0o755);
  writeFileSync(join(root, "slow.md"), "slow\n");
  const threadId = await w.thread(projectId, "Slow hook thread", { branch: "main" });
  const page = await openThread(threadId);
  await expect.poll(() => runnableQuickLabel(page), { timeout: 30_000 }).toBe("Commit");
  await recordToastTexts(page, "toast-description");
  const dialog = await openCommitDialog(page);
  await dialog.getByTestId("git-commit-message").fill("Slow commit");
  await dialog.getByRole("button", { name: "Commit", exact: true }).click();
  const seen = () => toastTextsSeen(page, "toast-description");
  await expect.poll(seen, { timeout: 15_000 }).toContain("Running for 1s");
  await shot(page, "slow-commit-clock");
  await expect.poll(() => git(root, "log", "-1", "--format=%s"), { timeout: 30_000 }).toBe("Slow commit");
  expect(await seen()).toEqual(expect.arrayContaining(["Running for 1s", "Running for 2s"]));
  await page.locator('[data-slot="toast-title"]:not([data-type="loading"])').first().waitFor({ timeout: 15_000 });
  await expect.poll(async () => toastTitles(page).count()).toBe(1);
}, 180_000);

test("pushing on the default branch asks first: Abort runs nothing, the feature-branch path runs once without asking again", async () => {
  const w = workspace();
  const { projectId, root, origin } = await projectWithOrigin("Default branch project");
  writeFileSync(join(root, "local.txt"), "local\n");
  git(root, "add", "local.txt");
  git(root, "commit", "-q", "-m", "Local commit");
  const threadId = await w.thread(projectId, "Default branch thread", { branch: "main" });
  const page = await openThread(threadId);
  await expect.poll(() => quickLabel(page), { timeout: 30_000 }).toBe("Push");

  await quickAction(page).click();
  const dialog = page.getByTestId("git-default-branch-dialog");
  await dialog.getByText("Push to default ref?").waitFor();
  await dialog.getByRole("button", { name: "Push to main" }).waitFor();
  await shot(page, "push-to-default-dialog");
  await dialog.getByRole("button", { name: "Abort" }).click();
  await dialog.waitFor({ state: "detached" });
  expect(refOf(origin, "main")).not.toBe(git(root, "rev-parse", "HEAD"));

  await quickAction(page).click();
  await dialog.getByRole("button", { name: "Checkout feature branch & continue" }).click();
  await expect.poll(() => branchesOf(origin).filter((name) => name.startsWith("kavri/")).length, { timeout: 60_000 }).toBe(1);
  // The question closed when the choice was made and is not asked again once the action has ended.
  await page.locator('[data-slot="toast-title"]:not([data-type="loading"])').first().waitFor({ timeout: 30_000 });
  await dialog.waitFor({ state: "detached" });
  expect(refOf(origin, "main")).not.toBe(git(root, "rev-parse", "HEAD"));
}, 180_000);

test("a folder that is not a repository shows only Initialize Git, which makes it one", async () => {
  const w = workspace();
  const root = mkdtempSync(join(tmpdir(), "kavri-plain-"));
  const projectId = `project-${randomUUID()}`;
  await w.dispatch({
    type: "project.create",
    commandId: randomUUID(),
    projectId,
    title: "Plain folder",
    workspaceRoot: root,
    createWorkspaceRootIfMissing: false,
    defaultModelSelection: null,
    createdAt: new Date().toISOString(),
  });
  const threadId = await w.thread(projectId, "Plain thread");
  const page = await playground.isolate({ viewport: { width: 1280, height: 800 } });
  const sent: string[] = [];
  page.on("websocket", (socket) => socket.on("framesent", (frame) => void (typeof frame.payload === "string" && sent.push(frame.payload))));
  await withoutBridgeMembers(page, ["showContextMenu"]);
  await workspace().open(page, threadRoute(threadId));
  const init = page.getByTestId("git-init");
  await init.waitFor({ timeout: 30_000 });
  expect(await page.getByTestId("git-actions").count()).toBe(0);
  const before = sent.length;
  await init.click();
  await expect.poll(() => existsSync(join(root, ".git")), { timeout: 30_000 }).toBe(true);
  // Once the repository is made the page asks for its status at once rather than at the stream's next look.
  const asksForStatus = () => sent.slice(before).some((frame) => frame.includes('"vcs.refreshStatus"') && frame.includes(JSON.stringify(root)));
  await expect.poll(asksForStatus, { timeout: 30_000 }).toBe(true);
  await page.getByTestId("git-actions").waitFor({ timeout: 30_000 });
}, 120_000);

test("rename in place: blank is refused, Enter then blur sends once, and the menu's Rename starts the edit", async () => {
  const w = workspace();
  const { projectId } = await w.gitProject("Rename project");
  const threadId = await w.thread(projectId, "Old title", { branch: "main" });
  const page = await openThread(threadId);
  await page.getByTestId("thread-actions").click();
  await page.getByTestId("thread-action-menu").getByRole("menuitem", { name: "Rename thread" }).click();
  const field = page.getByTestId("thread-title-input");
  await field.waitFor();
  await field.fill("   ");
  await field.press("Enter");
  await toastTitles(page).filter({ hasText: "Thread title cannot be empty" }).waitFor();
  expect((await w.threadDetail(threadId))["title"]).toBe("Old title");

  await page.getByTestId("thread-actions").click();
  await page.getByTestId("thread-action-menu").getByRole("menuitem", { name: "Rename thread" }).click();
  await field.fill("  New title  ");
  await field.press("Enter");
  await w.waitForThread(threadId, "renamed", (thread) => thread.title === "New title", 15_000);
  await page.getByTestId("thread-actions").filter({ hasText: "New title" }).waitFor({ timeout: 15_000 });
}, 120_000);

test("the header narrows to icons, and Files opens the worktree folder with the stub file manager", async () => {
  const w = workspace();
  const { projectId, root } = await w.gitProject("Editor project");
  writeFileSync(join(root, "notes.txt"), "notes\n");
  const threadId = await w.thread(projectId, "Editor thread", { branch: "main" });
  const page = await openThread(threadId, { width: 700, height: 700 });
  await page.getByTestId("open-in-picker").waitFor({ timeout: 30_000 });
  expect(await page.getByTestId("thread-title").getAttribute("data-wide")).toBe("false");
  // Buttons narrowed to their icon keep their label as their name and as the pointer's tooltip.
  const open = page.getByTestId("open-in-preferred");
  expect(await open.textContent()).toBe("Open");
  expect(await open.getAttribute("title")).toBe("Open");
  await expect.poll(() => runnableQuickLabel(page), { timeout: 30_000 }).toBe("Commit");
  expect(await quickAction(page).getAttribute("title")).toBe("Commit");
  // The joined buttons of a control share one height and line: the menu half does not stand out of its pair.
  const boxes = await Promise.all(["open-in-preferred", "open-in-choose", "git-action-options"].map((id) => page.getByTestId(id).boundingBox()));
  const [preferred, ...others] = boxes.map((box) => ({ top: Math.round(box!.y), height: Math.round(box!.height) }));
  for (const other of others) expect(other).toEqual(preferred);
  await shot(page, "header-narrow");
  await page.getByTestId("open-in-choose").click();
  await page.getByRole("menuitem", { name: "Files" }).click();
  await expect.poll(() => (existsSync(openedLog) ? readFileSync(openedLog, "utf8").trim().split("\n") : []), { timeout: 15_000 }).toContain(root);
}, 120_000);

test("on a phone the header keeps the title beside the project's icon, and every control stays reachable without covering it", async () => {
  const w = workspace();
  const { projectId } = await w.gitProject("Phone header project");
  const title = "Fix the login redirect on small screens";
  const threadId = await w.thread(projectId, title, { branch: "main" });
  const page = await openThread(threadId, { width: 400, height: 760 });
  const header = page.getByTestId("thread-title");
  await page.getByTestId("git-quick-action").waitFor({ timeout: 30_000 });
  await expect.poll(() => header.getAttribute("data-phone"), { timeout: 10_000 }).toBe("true");
  const titleButton = page.getByTestId("thread-actions");
  expect((await titleButton.textContent())?.trim()).toBe(title);
  expect(await titleButton.getAttribute("title")).toBe(title);
  // The project shows as its icon; its name stays the button's accessible name.
  await expect.poll(() => page.getByRole("button", { name: "New thread in Phone header project" }).isVisible()).toBe(true);

  type Box = { left: number; right: number; top: number; bottom: number };
  /** The header's parts as laid out now, each control after scrolling it into view. */
  const layout = () =>
    page.evaluate(() => {
      const box = (element: Element) => {
        const rect = element.getBoundingClientRect();
        return { left: rect.left, right: rect.right, top: rect.top, bottom: rect.bottom };
      };
      const header = document.querySelector('[data-testid="thread-title"]')!;
      const actions = header.querySelector("[data-header-actions]")!;
      const controls = [...actions.querySelectorAll("button")].filter((button) => button.getClientRects().length > 0);
      return {
        header: box(header),
        project: box(header.querySelector('[data-testid="thread-header-project"]')!),
        title: box(header.querySelector('[data-testid="thread-actions"]')!),
        actions: box(actions),
        controls: controls.map((control) => {
          control.scrollIntoView({ block: "nearest", inline: "nearest" });
          return { label: control.getAttribute("aria-label") ?? control.textContent?.trim() ?? "", ...box(control) };
        }),
      };
    });
  await shot(page, "header-phone");
  const seen = await layout();
  const inside = (inner: Box, outer: Box) => inner.left >= outer.left - 0.5 && inner.right <= outer.right + 0.5;
  // The title holds a readable share of the bar, right of the project's icon and left of the actions.
  expect(seen.title.right - seen.title.left).toBeGreaterThanOrEqual(80);
  expect(seen.project.right).toBeLessThanOrEqual(seen.title.left + 0.5);
  expect(seen.title.right).toBeLessThanOrEqual(seen.actions.left + 0.5);
  expect(inside(seen.actions, seen.header)).toBe(true);
  // Every control, once scrolled to, lies whole inside the actions area (and so never over the title).
  expect(seen.controls.length).toBeGreaterThanOrEqual(3);
  for (const control of seen.controls) expect({ label: control.label, inside: inside(control, seen.actions) }).toEqual({ label: control.label, inside: true });
  await shot(page, "header-phone-scrolled");
  // The git control's menu still opens from the phone's header.
  await page.getByTestId("git-action-options").click();
  await page.getByRole("menu").waitFor({ timeout: 10_000 });
  await shot(page, "header-phone-git-menu");
}, 120_000);

test("a header narrowed by the open right panel in a wide window keeps every control whole; the title gives way", async () => {
  const w = workspace();
  const { projectId } = await w.gitProject("Side panel header project");
  const title = "Fix login";
  const threadId = await w.thread(projectId, title, { branch: "main" });
  // The desktop's first window, wide enough for the panel to sit inline: the chat keeps about 300 px.
  const page = await openThread(threadId, { width: 1100, height: 760 });
  await page.getByTestId("git-quick-action").waitFor({ timeout: 30_000 });
  await page.getByRole("button", { name: /^Toggle right panel/ }).first().click();
  await expect.poll(() => page.locator("[data-testid='right-panel']").getAttribute("data-preview-panel-mode"), { timeout: 10_000 }).toBe("inline");
  const header = page.getByTestId("thread-title");
  await expect.poll(() => header.evaluate((element) => element.getBoundingClientRect().width), { timeout: 10_000 }).toBeLessThan(480);
  await animationsEnded(page, "[data-testid='right-panel']");
  const seen = await page.evaluate(() => {
    const header = document.querySelector('[data-testid="thread-title"]')!;
    const actions = header.querySelector<HTMLElement>("[data-header-actions]")!;
    const label = header.querySelector<HTMLElement>('[data-testid="thread-actions"] span')!;
    const headerRight = header.getBoundingClientRect().right;
    return {
      phone: header.getAttribute("data-phone"),
      actionsOverflow: actions.scrollWidth - actions.clientWidth,
      clippedControls: [...actions.querySelectorAll("button")]
        .filter((button) => button.getClientRects().length > 0 && button.getBoundingClientRect().right > headerRight + 0.5)
        .map((button) => button.getAttribute("aria-label") ?? button.textContent?.trim() ?? ""),
      titleShows: label.getBoundingClientRect().width >= 12,
    };
  });
  await shot(page, "header-beside-panel");
  expect(seen).toEqual({ phone: "false", actionsOverflow: 0, clippedControls: [], titleShows: true });
}, 120_000);

const refPicker = (page: Page) => page.getByTestId("ref-picker-trigger");
const refRows = (page: Page) => page.getByTestId("ref-picker-list").getByRole("option");

/** Opens the ref picker once its first page has loaded (the trigger is disabled until then). */
const openRefPicker = async (page: Page) => {
  await expect.poll(() => refPicker(page).isEnabled(), { timeout: 30_000 }).toBe(true);
  await refPicker(page).click();
  await page.getByTestId("ref-picker-search").waitFor();
};

test("the ref picker pages 250 refs by 100: the status line counts them, and scrolling near the end loads the next page", async () => {
  const w = workspace();
  const { projectId, root } = await gitProject("Many refs project");
  const head = git(root, "rev-parse", "HEAD");
  const names = Array.from({ length: 249 }, (_, index) => `topic-${String(index + 1).padStart(3, "0")}`);
  execFileSync("git", ["-C", root, "update-ref", "--stdin"], { input: names.map((name) => `create refs/heads/${name} ${head}\n`).join("") });
  const threadId = await w.thread(projectId, "Many refs thread", { branch: "main" });
  const page = await openThread(threadId);
  await expect.poll(async () => (await page.getByTestId("ref-picker-label").textContent())?.trim(), { timeout: 30_000 }).toBe("main");
  // Every text the status line shows, including the short-lived one while a page loads.
  await page.evaluate(() => {
    const seen: string[] = [];
    (window as unknown as { refStatusTexts: string[] }).refStatusTexts = seen;
    new MutationObserver(() => {
      const text = document.querySelector('[data-testid="ref-picker-status"]')?.textContent?.trim();
      if (text && seen.at(-1) !== text) seen.push(text);
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
  });
  await openRefPicker(page);
  const status = page.getByTestId("ref-picker-status");
  await expect.poll(async () => (await status.textContent())?.trim(), { timeout: 15_000 }).toBe("Showing 100 of 250 refs");
  // A virtual list: a 250-ref repository draws a screenful of rows, not a page of them.
  expect(await refRows(page).count()).toBeLessThan(40);
  await shot(page, "ref-picker-250-refs");
  await page.getByTestId("ref-picker-list").evaluate((list) => list.scrollTo({ top: list.scrollHeight }));
  await expect.poll(async () => (await status.textContent())?.trim(), { timeout: 15_000 }).toBe("Showing 200 of 250 refs");
  // The new page extends the list under the reader: the list keeps its place.
  expect(await page.getByTestId("ref-picker-list").evaluate((list) => list.scrollTop)).toBeGreaterThan(1_000);
  expect(await page.evaluate(() => (window as unknown as { refStatusTexts: string[] }).refStatusTexts)).toEqual([
    "Showing 100 of 250 refs",
    "Loading more refs...",
    "Showing 200 of 250 refs",
  ]);
}, 120_000);

test("the ref picker's create row: an exact name offers none, the same name in another letter case offers one", async () => {
  const w = workspace();
  const { projectId, root } = await gitProject("Create ref project");
  git(root, "branch", "feature-one");
  const threadId = await w.thread(projectId, "Create ref thread", { branch: "main" });
  const page = await openThread(threadId);
  await openRefPicker(page);
  const search = page.getByTestId("ref-picker-search");
  await search.fill("feature-one");
  await expect.poll(() => refRows(page).allTextContents(), { timeout: 15_000 }).toEqual(["feature-one"]);
  await search.fill("Feature-One");
  await expect.poll(() => refRows(page).allTextContents(), { timeout: 15_000 }).toEqual(["feature-one", 'Create new ref "Feature-One"']);
  await shot(page, "ref-picker-create-row");
  await refRows(page).filter({ hasText: "Create new ref" }).click();
  await expect.poll(() => git(root, "rev-parse", "--abbrev-ref", "HEAD"), { timeout: 30_000 }).toBe("Feature-One");
  await w.waitForThread(threadId, "branch recorded", (thread) => thread.branch === "Feature-One", 15_000);
}, 120_000);

test("choosing a ref checked out in another worktree moves the thread there and runs no git checkout", async () => {
  const w = workspace();
  const { projectId, root } = await gitProject("Other worktree project");
  const elsewhere = join(root, "..", `${root.split("/").at(-1)}-elsewhere`);
  git(root, "worktree", "add", "-q", "-b", "elsewhere", elsewhere);
  const threadId = await w.thread(projectId, "Other worktree thread", { branch: "main" });
  const page = await openThread(threadId);
  await openRefPicker(page);
  const row = refRows(page).filter({ hasText: "elsewhere" });
  await expect.poll(async () => (await row.textContent())?.trim(), { timeout: 15_000 }).toBe("elsewhereworktree");
  await row.click();
  await w.waitForThread(threadId, "moved to the worktree", (thread) => thread.worktreePath === elsewhere && thread.branch === "elsewhere", 15_000);
  // Both checkouts stay as they were.
  expect(git(root, "rev-parse", "--abbrev-ref", "HEAD")).toBe("main");
  expect(git(elsewhere, "rev-parse", "--abbrev-ref", "HEAD")).toBe("elsewhere");
  await expect.poll(async () => (await page.getByTestId("ref-picker-label").textContent())?.trim(), { timeout: 30_000 }).toBe("elsewhere");
  // The strip now reads the worktree's refs; the picker is ready again once their first page is in.
  await expect.poll(() => refPicker(page).isEnabled(), { timeout: 30_000 }).toBe(true);
  await shot(page, "ref-picker-other-worktree");
}, 120_000);

test("a new worktree starts from the default ref, or from origin's copy of it, and choosing its base checks nothing out", async () => {
  const w = workspace();
  const { projectId, root } = await projectWithOrigin("Worktree base project");
  git(root, "branch", "topic");
  const threadId = await w.thread(projectId, "Worktree base thread");
  const page = await openThread(threadId);
  const label = async () => (await page.getByTestId("ref-picker-label").textContent())?.trim();
  await expect.poll(label, { timeout: 30_000 }).toBe("main");
  // An empty thread may still choose where its first turn runs.
  await page.getByTestId("branch-toolbar-workspace").click();
  await page.getByRole("option", { name: "New worktree" }).click();
  // No base chosen yet: the default ref becomes the base, recorded on the thread; with an origin, new worktrees
  // start from origin's copy unless the switch says otherwise.
  await expect.poll(label, { timeout: 30_000 }).toBe("From origin/main");
  await w.waitForThread(threadId, "the default base recorded", (thread) => thread.branch === "main" && thread.worktreePath === null, 15_000);
  await openRefPicker(page);
  await page.getByRole("switch", { name: "Start worktree from origin" }).click();
  await expect.poll(label, { timeout: 10_000 }).toBe("From main");
  await shot(page, "ref-picker-worktree-base");
  await refRows(page).filter({ hasText: "topic" }).click();
  await expect.poll(label, { timeout: 15_000 }).toBe("From topic");
  await w.waitForThread(threadId, "the chosen base recorded", (thread) => thread.branch === "topic" && thread.worktreePath === null, 15_000);
  // A base is only remembered for the worktree to come: the checkout stays where it was.
  expect(git(root, "rev-parse", "--abbrev-ref", "HEAD")).toBe("main");
}, 120_000);

test("the host's menu on the ref picker copies the branch name", async () => {
  const w = workspace();
  const { projectId, root } = await gitProject("Copy branch project");
  const branch = "feature/copy-me";
  git(root, "checkout", "-q", "-b", branch);
  const threadId = await w.thread(projectId, "Copy branch thread", { branch });
  const page = await playground.isolate({ viewport: { width: 1280, height: 800 }, permissions: ["clipboard-read", "clipboard-write"] });
  // The desktop host's native menu, answered with its one item; what it was asked to show is kept.
  await page.addInitScript(() => {
    let bridge: Record<string, unknown> | undefined;
    const shown: string[][] = [];
    Object.assign(window, { hostMenusShown: shown });
    Object.defineProperty(window, "desktopBridge", {
      configurable: true,
      get: () => bridge,
      set: (value: Record<string, unknown>) => {
        value["showContextMenu"] = async (items: ReadonlyArray<{ id: string; label: string }>) => {
          shown.push(items.map((item) => item.label));
          return items[0]?.id ?? null;
        };
        bridge = value;
      },
    });
  });
  await w.open(page, threadRoute(threadId));
  await expect.poll(async () => (await page.getByTestId("ref-picker-label").textContent())?.trim(), { timeout: 60_000 }).toBe(branch);
  await page.getByTestId("ref-picker-trigger").click({ button: "right" });
  await expect.poll(() => toastTitles(page).allTextContents(), { timeout: 10_000 }).toContain("Branch name copied");
  expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(branch);
  expect(await page.evaluate(() => (window as unknown as { hostMenusShown: string[][] }).hostMenusShown)).toEqual([["Copy branch name"]]);
}, 120_000);

test("a new draft offers the worktree of the project's last worktree thread: on a phone from the run-context menu, and choosing it moves the draft there", async () => {
  const w = workspace();
  const { projectId, root } = await gitProject("Previous worktree project");
  const earlier = join(root, "..", `${root.split("/").at(-1)}-earlier`);
  git(root, "worktree", "add", "-q", "-b", "earlier", earlier);
  await w.thread(projectId, "Earlier worktree thread", { branch: "earlier", worktreePath: earlier });
  const threadId = await w.thread(projectId, "Local thread", { branch: "main" });
  const page = await openThread(threadId);
  // The header's project button starts a draft of the project, on the local checkout; then the phone's width.
  await page.getByTestId("thread-header-project").click();
  await page.locator('[data-testid="thread-route"][data-local-draft="true"]').waitFor({ timeout: 30_000 });
  await page.setViewportSize({ width: 400, height: 760 });
  const runContext = page.getByTestId("branch-toolbar-run-context");
  await expect.poll(async () => (await runContext.textContent())?.trim(), { timeout: 30_000 }).toBe("Current checkout");
  await runContext.click();
  const previous = page.getByRole("menuitemradio", { name: "Previous worktree (earlier)" });
  await previous.waitFor();
  await shot(page, "run-context-menu-phone");
  await previous.click();
  // The draft now runs in that worktree on its branch (a draft pointing at a worktree reads as its current
  // worktree); nothing was checked out anywhere.
  await expect.poll(async () => (await runContext.textContent())?.trim(), { timeout: 15_000 }).toBe("Current worktree");
  await expect.poll(async () => (await page.getByTestId("ref-picker-label").textContent())?.trim(), { timeout: 30_000 }).toBe("earlier");
  // The open draft's stored context (the route names it); the draft store writes a moment after the change.
  const draftId = decodeURIComponent(new URL(page.url()).hash.replace(/^#\/draft\//, ""));
  const storedDraft = async () => {
    const stored = await page.evaluate(() => localStorage.getItem("kavricode:composer-drafts:v1") ?? "");
    return (JSON.parse(stored) as { state: { draftThreadsByThreadKey: Record<string, unknown> } }).state.draftThreadsByThreadKey[draftId];
  };
  await expect.poll(storedDraft, { timeout: 15_000 }).toMatchObject({ projectId, worktreePath: earlier, branch: "earlier", envMode: "worktree" });
  expect(git(root, "rev-parse", "--abbrev-ref", "HEAD")).toBe("main");
  expect(git(earlier, "rev-parse", "--abbrev-ref", "HEAD")).toBe("earlier");
}, 120_000);

test("the composer strip's labels collapse to icons when they do not fit, and come back when the room returns", async () => {
  const w = workspace();
  const { projectId, root } = await gitProject("Strip project");
  const branch = "feature/a-rather-long-branch-name-that-needs-room";
  git(root, "checkout", "-q", "-b", branch);
  const threadId = await w.thread(projectId, "Strip thread", { branch });
  const page = await openThread(threadId, { width: 1280, height: 700 });
  const strip = page.getByTestId("branch-toolbar");
  await expect.poll(async () => (await page.getByTestId("ref-picker-label").textContent())?.trim(), { timeout: 30_000 }).toBe(branch);
  expect(await strip.getAttribute("data-compact")).toBe("false");
  await page.setViewportSize({ width: 420, height: 700 });
  await expect.poll(() => strip.getAttribute("data-compact"), { timeout: 10_000 }).toBe("true");
  // Collapsed labels take no room: the strip's controls fit inside it.
  const [stripBox, pickerBox] = await Promise.all([strip.boundingBox(), page.getByTestId("ref-picker-trigger").boundingBox()]);
  expect(pickerBox!.x + pickerBox!.width).toBeLessThanOrEqual(stripBox!.x + stripBox!.width + 1);
  await shot(page, "composer-strip-compact");
  await page.setViewportSize({ width: 1280, height: 700 });
  await expect.poll(() => strip.getAttribute("data-compact"), { timeout: 10_000 }).toBe("false");
  await shot(page, "composer-strip-wide");
}, 120_000);

function refOf(bare: string, branch: string): string {
  try {
    return execFileSync("git", ["--git-dir", bare, "rev-parse", `refs/heads/${branch}`], { encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] }).trim();
  } catch {
    return "";
  }
}

function branchesOf(bare: string): string[] {
  return execFileSync("git", ["--git-dir", bare, "for-each-ref", "--format=%(refname:short)", "refs/heads"], { encoding: "utf8" })
    .trim()
    .split("\n")
    .filter(Boolean);
}
