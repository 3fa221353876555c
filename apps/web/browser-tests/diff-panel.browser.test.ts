// The right panel's diff against a real `kavri serve` and real git: the claude CLI, offline against the Messages
// API stand-in, edits files over two turns; the panel shows each turn's checkpoint diff, the working tree and the
// branch against a base, toggles with Ctrl+D, and turns into a sheet on a narrow window.
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { basename, join } from "node:path";
import type { Locator, Page } from "playwright-core";
import { beforeAll, expect, test } from "vitest";
import { SCREENSHOT_ROOT, usePlayground } from "./harness.ts";
import { useRealWorkspace } from "./realWorkspace.ts";

const workspace = useRealWorkspace({ claude: true });
const playground = usePlayground("diff-panel");
const WIDE = { width: 1400, height: 900 };
const shot = (page: Page, name: string) => page.screenshot({ path: join(SCREENSHOT_ROOT, "diff-panel", `${name}.png`) });

let route = "";
let root = "";
let threadId = "";

const panel = (page: Page) => page.locator("[data-testid='diff-panel']");
const scope = (page: Page) => page.getByTestId("diff-scope-trigger");
const chooseScope = async (page: Page, label: string) => {
  await scope(page).click();
  await page.getByRole("menuitem", { name: label, exact: true }).click();
};
const chooseTurn = async (page: Page, label: string) => {
  await scope(page).click();
  await page.getByRole("menuitem", { name: "Turn", exact: true }).hover();
  await page.getByRole("menuitem", { name: new RegExp(`^${label}\\b`) }).click();
};
/** Ctrl+D unless the thread's panel already shows (the panel's state is kept per thread across reloads). */
const openDiff = async (page: Page) => {
  if ((await page.locator("[data-testid='diff-panel']").count()) === 0) await page.keyboard.press("Control+d");
  await panel(page).waitFor({ timeout: 30_000 });
};
/** The thread at the given size, its second reply in, with its diff panel open. */
const openThreadDiff = async (page: Page, size = WIDE) => {
  await page.setViewportSize(size);
  await workspace().open(page, route);
  await page.getByText("Edited it again.").first().waitFor({ timeout: 60_000 });
  await openDiff(page);
};
/** The replies' changed-files cards in the shown timeline. */
const changedFilesCards = (page: Page) => page.locator("[data-kept-timeline][data-shown='true'] [data-changed-files-card]");
/** The thread at the wide size with its diff panel on the latest turn. */
const openLatestTurnDiff = async (page: Page) => {
  await openThreadDiff(page);
  await chooseScope(page, "Latest turn");
  await expect.poll(() => scope(page).innerText()).toBe("Latest turn");
};
/** Presses the gutter's button on the line with `from` and drags it down to the line with `to`. */
const pickLines = async (page: Page, within: Locator, from: string, to: string) => {
  const start = within.getByText(from, { exact: false }).first();
  await start.hover();
  const plus = within.locator("[data-utility-button]");
  await plus.waitFor({ timeout: 10_000 });
  const button = (await plus.boundingBox())!;
  const end = (await within.getByText(to, { exact: false }).first().boundingBox())!;
  await page.mouse.move(button.x + button.width / 2, button.y + button.height / 2);
  await page.mouse.down();
  await page.mouse.move(button.x + button.width / 2, end.y + end.height / 2, { steps: 4 });
  await page.mouse.up();
};
const git = (...args: string[]) => execFileSync("git", ["-C", root, ...args], { stdio: "ignore" });
const commit = (message: string, ...flags: string[]) =>
  git("-c", "user.name=Kavri Tests", "-c", "user.email=tests@kavricode.invalid", "commit", "-q", ...flags, "-m", message);
// The diff view renders inside its own shadow trees; playwright's text locators pierce them.
const diffText = (page: Page, text: string) => panel(page).getByText(text, { exact: false }).first();

beforeAll(async () => {
  const w = workspace();
  const project = await w.gitProject("Diff project", { "README.md": "# Diff project\n" });
  root = project.root;
  threadId = await w.thread(project.projectId, "Edits");
  route = `/${encodeURIComponent(w.server.environmentId)}/${encodeURIComponent(threadId)}`;
  await w.startTurn(threadId, "Please make the kavri-edit-one change.");
  await w.waitForThread(threadId, "the first checkpoint", (detail) => (detail.checkpoints ?? []).length >= 1, 180_000);
  await w.startTurn(threadId, "Now the kavri-edit-two change.");
  await w.waitForThread(threadId, "the second checkpoint", (detail) => (detail.checkpoints ?? []).length >= 2, 180_000);
}, 400_000);

test("Ctrl+D opens the diff; both turns are listed and each shows its own changes", async () => {
  const page = playground.page;
  await page.setViewportSize(WIDE);
  await workspace().open(page, route);
  await page.getByText("Edited it again.").first().waitFor({ timeout: 60_000 });
  // Both turns' checkpoints have reached the page once both replies carry their changed-files card.
  const cards = changedFilesCards(page);
  await expect.poll(() => cards.count(), { timeout: 30_000 }).toBe(2);
  await openDiff(page);
  expect(await page.locator("[data-testid='right-panel']").getAttribute("data-preview-panel-mode")).toBe("inline");

  await chooseScope(page, "Latest turn");
  await expect.poll(() => scope(page).innerText()).toBe("Latest turn");
  await diffText(page, "NOTES.md").waitFor({ timeout: 60_000 });
  await diffText(page, "answer = 42").waitFor();
  await shot(page, "turn-diff-unified");

  await page.getByRole("button", { name: "Split diff view" }).click();
  await diffText(page, "answer = 41").waitFor({ timeout: 30_000 });
  await shot(page, "turn-diff-split");
  await page.getByRole("button", { name: "Stacked diff view" }).click();

  // Turn 1 is the whole thread up to it: the new file with its first content, no NOTES.md yet.
  await scope(page).click();
  await page.getByRole("menuitem", { name: "Turn", exact: true }).hover();
  // The changed-files cards carry data-turn-id too: count only the menu's turn items.
  const turnItems = page.locator("[role='menuitem'][data-turn-id]");
  await expect.poll(() => turnItems.count()).toBe(2);
  await page.keyboard.press("Escape");
  await page.keyboard.press("Escape");
  await chooseTurn(page, "Turn 1");
  await expect.poll(() => scope(page).innerText()).toBe("Turn 1");
  await diffText(page, "answer = 41").waitFor({ timeout: 60_000 });
  expect(await panel(page).getByText("NOTES.md").count()).toBe(0);
  await shot(page, "full-thread-diff-turn-1");

  // Ctrl+D with the diff shown closes the panel.
  await page.keyboard.press("Control+d");
  await page.locator("[data-testid='right-panel']").waitFor({ state: "detached", timeout: 10_000 });

  // The first reply's changed-files card opens its own turn's diff.
  await cards.first().getByText("1 changed file").waitFor();
  await cards.first().locator("[data-open-turn-diff]").click();
  await panel(page).waitFor({ timeout: 30_000 });
  await expect.poll(() => scope(page).innerText()).toBe("Turn 1");
  await diffText(page, "answer = 41").waitFor({ timeout: 60_000 });
  await shot(page, "changed-files-card-opens-turn-1");
}, 240_000);

test("beside the open diff on a 1100 px window, each changed-files card keeps its labels on one line each, apart", async () => {
  const page = playground.page;
  await openThreadDiff(page, { width: 1100, height: 800 });
  const cards = changedFilesCards(page);
  await expect.poll(() => cards.count(), { timeout: 30_000 }).toBe(2);
  await cards.last().getByText("Collapse all folders").waitFor();
  for (const card of [cards.first(), cards.last()]) {
    const layout = await card.evaluate((element) => {
      // the header: the toggle with its heading, counts and "Show files" / "Hide files", then the card's buttons
      const header = element.firstElementChild!;
      const toggle = header.querySelector("button[aria-expanded]")!;
      const labels = [...toggle.querySelectorAll(":scope > span"), ...[...header.querySelectorAll("button")].filter((button) => button !== toggle)];
      const box = element.getBoundingClientRect();
      return {
        width: box.width,
        labels: labels.map((label) => {
          const rect = label.getBoundingClientRect();
          const lineHeight = parseFloat(getComputedStyle(label).lineHeight);
          return { text: label.textContent ?? "", left: rect.left, right: rect.right, top: rect.top, bottom: rect.bottom, lines: Math.round(rect.height / lineHeight), inside: rect.left >= box.left && rect.right <= box.right };
        }),
      };
    });
    // the column is narrow enough that the header cannot hold everything on one line
    expect(layout.width).toBeLessThan(400);
    for (const label of layout.labels) expect({ text: label.text, lines: label.lines, inside: label.inside }).toEqual({ text: label.text, lines: 1, inside: true });
    for (const [index, a] of layout.labels.entries()) {
      for (const b of layout.labels.slice(index + 1)) {
        const apart = a.right <= b.left || b.right <= a.left || a.bottom <= b.top || b.bottom <= a.top;
        expect(apart, `"${a.text}" and "${b.text}" overlap`).toBe(true);
      }
    }
  }
  await shot(page, "changed-files-cards-beside-the-diff");
}, 120_000);

test("Working tree and branch changes: a base ref chosen for the branch comes back after the working tree", async () => {
  const page = playground.page;
  // A base to compare against: "main" stays where it was, the work moves onto a branch.
  git("checkout", "-q", "-B", "feature");
  git("add", "-A");
  commit("edits", "--allow-empty");
  await openThreadDiff(page);

  await chooseScope(page, "Branch changes");
  await expect.poll(() => scope(page).innerText()).toBe("Branch changes");
  const trigger = page.getByTestId("diff-base-ref-trigger");
  await trigger.waitFor({ timeout: 60_000 });
  // "Automatic", the first choice, compares with the repository's default branch: main.
  await diffText(page, "answer = 42").waitFor({ timeout: 60_000 });
  await expect.poll(() => trigger.innerText()).toMatch(/main$/);
  await shot(page, "branch-diff-automatic");
  await trigger.click();
  await page.getByTestId("diff-base-ref-search").fill("mai");
  // The rows are git's answer to the server's two ref listings: wait for it as for every other answer here, then
  // choose (a click's own wait is meant for the page, not for git on a loaded machine).
  const mainRow = page.locator("[data-base-ref='main'] button");
  await mainRow.waitFor({ timeout: 60_000 });
  await mainRow.click();
  await expect.poll(() => trigger.innerText()).toMatch(/main$/);
  await diffText(page, "answer = 42").waitFor({ timeout: 60_000 });
  await shot(page, "branch-diff-base-main");

  await chooseScope(page, "Working tree");
  await expect.poll(() => scope(page).innerText()).toBe("Working tree");
  await chooseScope(page, "Branch changes");
  await expect.poll(() => trigger.innerText(), { timeout: 30_000 }).toMatch(/main$/);
}, 240_000);

test("branch changes on a long branch name at 1280 px: the scope and the line counts keep one line each", async () => {
  const page = playground.page;
  // A branch named as the commit dialog's new branches are: its name fills the comparison picker.
  git("checkout", "-q", "-b", "kavri/2027-01-01t08-50-49-593z");
  try {
    await openThreadDiff(page, { width: 1280, height: 800 });
    await chooseScope(page, "Branch changes");
    await expect.poll(() => scope(page).innerText()).toBe("Branch changes");
    const trigger = page.getByTestId("diff-base-ref-trigger");
    await trigger.waitFor({ timeout: 60_000 });
    await diffText(page, "answer = 42").waitFor({ timeout: 60_000 });
    // the header is at its fullest once the picker names the base it compares with
    await expect.poll(() => trigger.innerText(), { timeout: 30_000 }).toMatch(/main$/);
    const header = panel(page).locator("[data-diff-stat]").first();
    await header.waitFor();
    await shot(page, "branch-diff-long-branch-name");
    // the lines its text is set on: the distinct tops of its text (the trigger's own box has a fixed height)
    const lines = async (locator: Locator) =>
      locator.evaluate((element) => {
        const tops = new Set<number>();
        const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
        for (let node = walker.nextNode(); node; node = walker.nextNode()) {
          const range = document.createRange();
          range.selectNodeContents(node);
          for (const rect of range.getClientRects()) if (rect.width > 0) tops.add(Math.round(rect.top));
        }
        return tops.size;
      });
    expect(await lines(scope(page))).toBe(1);
    expect(await lines(header)).toBe(1);
    // the counts still name themselves for assistive technology
    expect(await header.getAttribute("aria-label")).toMatch(/^\d+ additions, \d+ deletions$/);
  } finally {
    git("checkout", "-q", "feature");
    git("branch", "-q", "-D", "kavri/2027-01-01t08-50-49-593z");
  }
}, 240_000);

test("Working tree: the unchanged lines hidden above a change expand from the file's whole contents", async () => {
  const page = playground.page;
  const lines = Array.from({ length: 40 }, (_, index) => `ctx-${String(index + 1).padStart(2, "0")}`);
  writeFileSync(join(root, "context.txt"), `${lines.join("\n")}\n`);
  git("add", "context.txt");
  commit("context");
  writeFileSync(join(root, "context.txt"), `${lines.map((line) => (line === "ctx-30" ? "ctx-30 changed" : line)).join("\n")}\n`);
  await openThreadDiff(page);
  await chooseScope(page, "Working tree");
  await expect.poll(() => scope(page).innerText()).toBe("Working tree");
  // The file changed behind the page's back (no turn, no window focus, the same document): the panel may
  // still hold the working tree it read in the check before, so ask it again as a user would.
  await page.getByRole("button", { name: "Refresh diff" }).click();
  await diffText(page, "ctx-30 changed").waitFor({ timeout: 60_000 });
  // git shows three lines around the change; the 26 above them are hidden behind the separator
  await diffText(page, "ctx-27").waitFor();
  expect(await panel(page).getByText("ctx-10", { exact: true }).count()).toBe(0);
  await shot(page, "working-tree-before-expanding");
  // The whole bar expands: the renderer's buttons are hidden, and a click on the bar's left end (on the rule, away
  // from the count) opens the hidden lines.
  expect(await panel(page).locator("[data-expand-button]").evaluateAll((buttons) => buttons.filter((button) => getComputedStyle(button).display !== "none").length)).toBe(0);
  const bar = panel(page).locator("[data-separator='line-info'] [data-unmodified-lines]").filter({ visible: true }).first();
  const box = (await bar.boundingBox())!;
  expect(box.width).toBeGreaterThan(300);
  await page.mouse.click(box.x + 4, box.y + box.height / 2);
  await panel(page).getByText("ctx-10", { exact: true }).waitFor({ timeout: 30_000 });
  await shot(page, "working-tree-expanded");
  // the panel keeps its scope per thread: leave it on the latest turn for the checks after this one
  await chooseScope(page, "Latest turn");
  await expect.poll(() => scope(page).innerText()).toBe("Latest turn");
}, 240_000);

test("Working tree: a long file's diff is coloured from its first rows at once, and far down once the whole file is", async () => {
  const page = playground.page;
  // a comment and a template string open above the changes: a line's colours depend on the lines before it
  const source = (changed: boolean) => {
    let text = "/* a long module\n * of many helpers\n */\nconst banner = `\nlong module\n`;\n";
    for (let line = 0; line < 300; line += 1)
      text += changed && line % 6 === 0 ? `export const value${line} = compute(${line}); // updated\n` : `export function helper_${line}(input: number): number { return input * ${line}; }\n`;
    return text;
  };
  writeFileSync(join(root, "long.ts"), source(false));
  git("add", "long.ts");
  commit("long module");
  writeFileSync(join(root, "long.ts"), source(true));
  await openThreadDiff(page);
  await chooseScope(page, "Working tree");
  await expect.poll(() => scope(page).innerText()).toBe("Working tree");
  await page.getByRole("button", { name: "Refresh diff" }).click();
  const coloured = async (text: string) => {
    const line = panel(page).locator("[data-line]").filter({ hasText: text }).first();
    if ((await line.count()) === 0) return "not drawn";
    return (await line.evaluate((element) => element.querySelector("span[style]") !== null)) ? "coloured" : "plain";
  };
  await panel(page).locator("[data-line]").filter({ hasText: "helper_1(" }).first().waitFor({ timeout: 60_000 });
  await expect.poll(() => coloured("helper_1("), { timeout: 30_000 }).toBe("coloured");
  await expect.poll(() => coloured("long module"), { timeout: 30_000 }).toBe("coloured");
  await shot(page, "working-tree-long-file-first-rows");
  // far below the first screenful: drawn as the wheel reaches it, in colour once the whole file's are in
  const view = (await panel(page).locator("[data-diff-code-view]").boundingBox())!;
  await page.mouse.move(view.x + view.width / 2, view.y + view.height / 2);
  await expect
    .poll(
      async () => {
        const state = await coloured("helper_150(");
        if (state === "not drawn") await page.mouse.wheel(0, 400);
        return state;
      },
      { timeout: 60_000 },
    )
    .toBe("coloured");
  await shot(page, "working-tree-long-file-far-down");
  git("checkout", "--", "long.ts");
  // the panel keeps its scope per thread: leave it on the latest turn for the checks after this one
  await chooseScope(page, "Latest turn");
  await expect.poll(() => scope(page).innerText()).toBe("Latest turn");
}, 240_000);

test("a project that is no git repository says so in the diff panel", async () => {
  const page = playground.page;
  const w = workspace();
  const project = await w.gitProject("Plain project");
  rmSync(join(project.root, ".git"), { recursive: true, force: true });
  const plainThread = await w.thread(project.projectId, "Plain");
  await w.open(page, `/${encodeURIComponent(w.server.environmentId)}/${encodeURIComponent(plainThread)}`);
  await page.getByText("Send a message to start the conversation.").waitFor({ timeout: 60_000 });
  await page.keyboard.press("Control+d");
  await page.getByText("Turn diffs are unavailable because this project is not a git repository.").waitFor({ timeout: 30_000 });
  await shot(page, "not-a-repository");
}, 120_000);

test("at 900 px the panel is a sheet that cannot be maximised", async () => {
  const page = playground.page;
  await openThreadDiff(page, { width: 900, height: 800 });
  expect(await page.locator("[data-testid='right-panel']").getAttribute("data-preview-panel-mode")).toBe("sheet");
  expect(await page.getByRole("button", { name: "Maximize panel" }).count()).toBe(0);
  await diffText(page, "src/app.ts").waitFor({ timeout: 60_000 });
  await shot(page, "sheet-900");
}, 120_000);

test("the stacked diff is drawn as rows, wrapped or not, that take review comments too", async () => {
  const page = playground.page;
  await openLatestTurnDiff(page);
  // Lines 2 and 3 picked by their new side's numbers in the split rows first, to compare with the stacked rows below.
  await page.getByRole("button", { name: "Split diff view" }).click();
  const splitRows = panel(page).locator("[data-diff-rows] .diff-rows-body[data-split]");
  await splitRows.getByText("answer = 41").first().waitFor({ timeout: 60_000 });
  await expect.poll(() => splitRows.locator(".diff-row-code span[class^='diff-token-']").count(), { timeout: 30_000 }).toBeGreaterThan(0);
  const newSide = (text: string) => splitRows.locator(".diff-row-split:not([hidden]) > .diff-row-cell[data-side='additions']").filter({ hasText: text }).first();
  const viewNumber = (text: string) => newSide(text).locator(".diff-row-number");
  await viewNumber("export const answer = 42;").click();
  await viewNumber("export const extra = true;").click({ modifiers: ["Shift"] });
  // the split rows mark the removed line beside them too
  const pickedTexts = async () => (await splitRows.locator(".diff-row[data-selected-line] .diff-row-code").allInnerTexts()).map((text) => text.trim()).filter(Boolean);
  await expect.poll(pickedTexts).toEqual(expect.arrayContaining(["export const answer = 41;", "export const answer = 42;", "export const extra = true;"]));
  // a picked added line's number shows the pick's bar, in the modified colour, in place of its own green one
  const barOf = (cell: Locator) => cell.evaluate((element) => getComputedStyle(element).boxShadow.replace(/\)\s.*$/, ")"));
  const viewBar = await barOf(viewNumber("export const extra = true;"));
  const modified = await splitRows.evaluate((element) => {
    const probe = element.appendChild(Object.assign(document.createElement("span"), { style: "color: var(--diffs-modified-color)" }));
    const color = getComputedStyle(probe).color;
    probe.remove();
    return color;
  });
  expect(viewBar).toBe(modified);
  await shot(page, "selected-lines");
  // pressing the one picked line again unpicks it
  await viewNumber("export const extra = true;").click();
  await viewNumber("export const extra = true;").click();
  await expect.poll(() => panel(page).locator("[data-selected-line]").count()).toBe(0);

  // stacked, wrapped as by default, then unwrapped: rows either way
  await page.getByRole("button", { name: "Stacked diff view" }).click();
  await panel(page).locator("[data-diff-rows][data-wrap] .diff-row-code span[class^='diff-token-']").first().waitFor({ timeout: 30_000 });
  await shot(page, "turn-diff-rows-wrapped");
  await page.getByRole("button", { name: "Disable diff line wrapping" }).click();
  const rows = panel(page).locator("[data-diff-rows]:not([data-wrap])");
  const answer = rows.getByText("export const answer = 42;").first();
  await answer.waitFor({ timeout: 60_000 });
  await expect.poll(() => rows.locator(".diff-row-code span[class^='diff-token-']").count(), { timeout: 30_000 }).toBeGreaterThan(0);
  await shot(page, "turn-diff-rows");

  // The same pick on the rows: a press on line 2's number, a shift-press on line 3's. The gutter's button waits on
  // line 3 and, pressed, opens a draft on both lines; Escape drops it and the pick with it.
  const rowNumber = (text: string) => rows.locator(".diff-row-line").filter({ hasText: text }).first().locator(".diff-row-number");
  await rowNumber("export const answer = 42;").click();
  expect(await rows.locator("[data-selected-line]").count()).toBe(1);
  await rowNumber("export const extra = true;").click({ modifiers: ["Shift"] });
  expect(await rows.locator("[data-selected-line]").count()).toBe(2);
  // picked lines look as they do in the code view: the modified colour's tint and a bar of it on their numbers
  expect(await rowNumber("export const extra = true;").evaluate((cell) => getComputedStyle(cell).boxShadow)).toBe(`${viewBar} 4px 0px 0px 0px inset`);
  await shot(page, "selected-lines-rows");
  await rows.locator("[data-utility-button]").click();
  const picked = page.getByRole("textbox", { name: "Comment on lines +2 to +3" });
  await picked.waitFor({ timeout: 10_000 });
  await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("Comment on lines +2 to +3");
  // picking is off while the draft is open
  await rowNumber("greeting").click();
  expect(await rows.locator("[data-selected-line]").count()).toBe(2);
  await picked.focus();
  await page.keyboard.press("Escape");
  await picked.waitFor({ state: "detached", timeout: 10_000 });
  await expect.poll(() => rows.locator("[data-selected-line]").count()).toBe(0);

  // The gutter's button on new line 2, dragged down to new line 3, opens a draft under line 3 with both lines picked.
  await pickLines(page, rows, "export const answer = 42;", "export const extra = true;");
  const plus = rows.locator("[data-utility-button]");
  const area = page.getByRole("textbox", { name: "Comment on lines +2 to +3" });
  await area.waitFor({ timeout: 10_000 });
  await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("Comment on lines +2 to +3");
  expect(await rows.locator("[data-selected-line]").count()).toBe(2);
  await answer.hover();
  expect(await plus.count()).toBe(0);
  await page.keyboard.type("Rows take comments.");
  await shot(page, "review-comment-draft-rows");
  await page.keyboard.press("Control+Enter");

  // Saved, it shows under its lines and waits above the composer; deleted there, it is gone from both.
  await area.waitFor({ state: "detached", timeout: 10_000 });
  // the pick is let go as the draft closes: its marks leave with the next drawing of the rows, not with the draft
  await expect.poll(() => rows.locator("[data-selected-line]").count()).toBe(0);
  const saved = rows.locator("[data-review-comment]");
  await saved.getByText("Rows take comments.").waitFor({ timeout: 10_000 });
  const pill = page.getByTestId("composer-review-comments").locator("[data-review-comment-pill]");
  await expect.poll(() => pill.allInnerTexts()).toEqual(["src/app.ts +2 to +3"]);
  await shot(page, "review-comment-saved-rows");
  await saved.getByRole("button", { name: "Delete comment" }).click();
  await saved.waitFor({ state: "detached", timeout: 10_000 });
  await expect.poll(() => pill.count()).toBe(0);

  // wrapped again, as the checks after this one expect
  await page.getByRole("button", { name: "Enable diff line wrapping" }).click();
  await panel(page).locator("[data-diff-rows][data-wrap]").waitFor({ timeout: 10_000 });
}, 120_000);

// Last: it sends a third turn, after which the latest turn no longer holds the edits the checks above read.
test("review comments: lines picked in the diff get a comment that waits above the composer and goes out with the next prompt", async () => {
  const page = playground.page;
  await openLatestTurnDiff(page);
  const answer = diffText(page, "answer = 42");
  await answer.waitFor({ timeout: 60_000 });

  // The gutter's button on "answer = 42" (new line 2), dragged down to "extra = true" (new line 3).
  await pickLines(page, panel(page), "answer = 42", "extra = true");
  const plus = panel(page).locator("[data-utility-button]");

  const area = page.getByRole("textbox", { name: "Comment on lines +2 to +3" });
  await area.waitFor({ timeout: 10_000 });
  await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("Comment on lines +2 to +3");
  const commentButton = panel(page).getByRole("button", { name: "Comment", exact: true });
  expect(await commentButton.isDisabled()).toBe(true);
  // While the draft is open no second one can start: the gutter button is gone.
  await answer.hover();
  expect(await plus.count()).toBe(0);
  await page.keyboard.type("Name this constant after what it counts.");
  await shot(page, "review-comment-draft");
  await page.keyboard.press("Control+Enter");

  await area.waitFor({ state: "detached", timeout: 10_000 });
  const saved = panel(page).locator("[data-review-comment]");
  await saved.getByText("Name this constant after what it counts.").waitFor({ timeout: 10_000 });
  const pill = page.getByTestId("composer-review-comments").locator("[data-review-comment-pill]");
  await expect.poll(() => pill.allInnerTexts()).toEqual(["src/app.ts +2 to +3"]);
  await shot(page, "review-comment-saved");

  // A second draft, cancelled with Escape, leaves nothing behind.
  await diffText(page, "greeting").hover();
  await plus.click();
  await page.getByRole("textbox", { name: "Comment on lines 1" }).waitFor({ timeout: 10_000 });
  // the draft takes the focus once it is drawn: typing (and Escape) before that would go elsewhere
  await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("Comment on lines 1");
  await page.keyboard.type("never mind");
  await page.keyboard.press("Escape");
  await page.getByRole("textbox", { name: "Comment on lines 1" }).waitFor({ state: "detached", timeout: 10_000 });
  expect(await pill.count()).toBe(1);

  // The comment survives a reload (it is part of the stored draft) and is sent with the prompt.
  await workspace().open(page, route);
  await expect.poll(() => pill.allInnerTexts(), { timeout: 60_000 }).toEqual(["src/app.ts +2 to +3"]);
  await saved.getByText("Name this constant after what it counts.").waitFor({ timeout: 60_000 });
  const composer = page.getByTestId("thread-composer");
  const box = composer.getByTestId("composer-editor");
  await box.fill("Please look at my note.");
  await box.press("Enter");
  const sent = await workspace().waitForThread(threadId, "the prompt with the review comment", (detail) =>
    (detail.messages as Array<{ role: string; text: string }>).some((message) => message.role === "user" && message.text.includes("<review_comment")),
  );
  const text = (sent.messages as Array<{ role: string; text: string }>).filter((message) => message.role === "user").at(-1)!.text;
  const secondTurn = (sent.checkpoints as Array<{ turnId: string; checkpointTurnCount: number }>).find((checkpoint) => checkpoint.checkpointTurnCount === 2)!.turnId;
  expect(text).toBe(
    [
      "Please look at my note.",
      "",
      '<review_comment sectionId="turn:' + secondTurn + '" sectionTitle="Turn 2" filePath="src/app.ts" startIndex="2" endIndex="3" rangeLabel="+2 to +3">',
      "Name this constant after what it counts.",
      "```diff",
      "@@ -0,0 +2,2 @@",
      "+export const answer = 42;",
      "+export const extra = true;",
      "```",
      "</review_comment>",
    ].join("\n"),
  );
  // the real CLI passed it on to the model
  const file = workspace().server.messagesApi!.requestsFile;
  await expect.poll(() => existsSync(file) && readFileSync(file, "utf8").includes("Name this constant after what it counts."), { timeout: 60_000 }).toBe(true);
  await pill.first().waitFor({ state: "detached", timeout: 30_000 });

  // The sent message shows the comment as a card under its own text: the file in the workspace, the turn and the
  // lines, the comment, and the quoted lines drawn as a diff; none of the block's markup.
  const bubble = page.locator("[data-kept-timeline][data-shown='true'] [data-user-bubble]").filter({ hasText: "Please look at my note." });
  const card = bubble.locator("[data-review-comment-card]");
  await card.waitFor({ timeout: 30_000 });
  expect(await card.locator("[data-review-comment-path]").innerText()).toBe(`${basename(root)}/src/app.ts`);
  expect(await card.locator("[data-review-comment-label]").innerText()).toBe("Turn 2 · +2 to +3");
  expect(await card.locator("[data-review-comment-text]").innerText()).toBe("Name this constant after what it counts.");
  const quoted = card.locator("[data-review-comment-diff]");
  await quoted.getByText("export const extra = true;").waitFor({ timeout: 30_000 });
  expect(await bubble.innerText()).not.toContain("<review_comment");
  expect(await bubble.innerText()).not.toContain("```");
  await shot(page, "review-comment-sent");
  // a long message starts collapsed; opened, the whole card shows
  await bubble.getByRole("button", { name: "Show full message" }).click();
  await quoted.getByText("export const answer = 42;").waitFor();
  await card.scrollIntoViewIfNeeded();
  await shot(page, "review-comment-sent-expanded");
}, 240_000);
