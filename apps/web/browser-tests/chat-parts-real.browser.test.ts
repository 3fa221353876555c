// The conversation's parts against a real `kavri serve` whose claude CLI streams from the loopback Messages API
// stand-in: right-click menus on a reply's link and file chip, its code card and the word-wrap setting, a Bash
// call's highlighted command, the predicted next prompt taken with Tab, a pending approval answered from the
// collapsed composer of a narrow window, a sub-agent's thinking row, a draft's picked element sent with the
// prompt, and the sidebar's New thread button.
import { join } from "node:path";
import type { Page } from "playwright-core";
import { expect, test } from "vitest";
import { SCREENSHOT_ROOT, usePlayground } from "./harness.ts";
import { useRealWorkspace, withoutBridgeMembers, withRecordedPreview } from "./realWorkspace.ts";

const workspace = useRealWorkspace({ claude: true });
const playground = usePlayground("chat-parts-real", { permissions: ["clipboard-read", "clipboard-write"] });
const LONG = 240_000;

const shot = (page: Page, name: string) => page.screenshot({ path: join(SCREENSHOT_ROOT, "chat-parts-real", `${name}.png`) });
const shown = (page: Page) => page.locator('[data-kept-timeline][data-shown="true"]');
const menu = (page: Page) => page.locator("[data-slot='menu-popup']");
const menuItems = (page: Page) => menu(page).getByRole("menuitem").allInnerTexts();
const composer = (page: Page) => page.getByTestId("thread-composer");
const editor = (page: Page) => composer(page).getByTestId("composer-editor");

/** A fresh page, drawing its own context menus as a paired browser does, on a new thread of a new project. */
const openThread = async (
  title: string,
  options: { readonly viewport?: { width: number; height: number }; readonly thread?: Record<string, unknown>; readonly inAppBrowser?: boolean } = {},
) => {
  const w = workspace();
  const { projectId, root } = await w.gitProject(`${title} project`, { "README.md": `# ${title}\n`, "src/app.ts": "export const a = 1;\nexport const answer = 42;\n" });
  const threadId = await w.thread(projectId, title, options.thread);
  const page = await playground.isolate(options.viewport ? { viewport: options.viewport } : {});
  // the desktop's in-app browser (where links can open) is what gives a link its menu
  if (options.inAppBrowser) await withRecordedPreview(page, ["showContextMenu"]);
  else await withoutBridgeMembers(page, ["showContextMenu"]);
  const route = `/${encodeURIComponent(w.server.environmentId)}/${encodeURIComponent(threadId)}`;
  await w.open(page, route);
  await page.getByText("Send a message to start the conversation.").waitFor({ timeout: 60_000 });
  return { page, threadId, projectId, root, route };
};

test("a reply's link and file chip open their menus on a right-click, and its code card starts from the word-wrap setting", async () => {
  const { page, threadId, route } = await openThread("Links", { inAppBrowser: true });
  const w = workspace();
  await w.startTurn(threadId, "Please answer kavri-links.");
  const reply = shown(page).locator(".chat-markdown").filter({ hasText: "for the details" });
  await reply.waitFor({ timeout: 120_000 });

  // the site's icon comes from the favicon service (the check answers it), and the address shows in a tooltip
  const link = reply.locator("a", { hasText: "the guide" });
  await expect.poll(() => link.locator(".chat-markdown-link-favicon img").getAttribute("src")).toContain("/s2/favicons?domain=example.com&sz=32");
  await link.hover();
  await page.locator("[data-slot='tooltip-popup']").filter({ hasText: "https://example.com/guide" }).waitFor();
  await link.click({ button: "right" });
  await expect.poll(() => menuItems(page)).toEqual(["Open in integrated browser", "Open in system browser", "Copy Link"]);
  await shot(page, "link-menu");
  await menu(page).getByRole("menuitem", { name: "Copy Link" }).click();
  await expect.poll(() => page.evaluate(() => navigator.clipboard.readText())).toBe("https://example.com/guide");

  // an address written out in JSON links to the address alone, and the same text as inline code links nowhere
  const written = reply.locator("a", { hasText: "https://example.com/a" });
  expect(await written.getAttribute("href")).toBe("https://example.com/a");
  expect(await written.innerText()).toBe("https://example.com/a");
  expect(await reply.locator("code a").count()).toBe(0);

  const chip = reply.locator(".chat-markdown-file-link");
  expect(await chip.innerText()).toContain("app.ts");
  await chip.click({ button: "right" });
  await expect.poll(() => menuItems(page)).toEqual(["Open in editor", "Copy relative path", "Copy full path"]);
  await shot(page, "file-chip-menu");
  await menu(page).getByRole("menuitem", { name: "Copy relative path" }).click();
  await page.locator("[data-slot='toast-popup']").filter({ hasText: "Relative path copied" }).waitFor();
  expect(await page.evaluate(() => navigator.clipboard.readText())).toMatch(/src\/app\.ts:2$/);

  // code cards wrap by default; with the setting off, a card made afterwards starts unwrapped
  const firstCard = reply.locator(".chat-markdown-codeblock");
  expect(await firstCard.getAttribute("data-wrap")).toBe("true");
  await page.evaluate(() => void (location.hash = "#/settings/appearance"));
  const wrap = page.getByRole("switch", { name: "Wrap code, tables, diffs, and file previews by default" });
  await wrap.click();
  await expect.poll(() => wrap.getAttribute("aria-checked")).toBe("false");
  await page.evaluate((path) => void (location.hash = `#${path}`), route);
  await w.startTurn(threadId, "Once more, kavri-links.");
  const cards = shown(page).locator(".chat-markdown-codeblock");
  await expect.poll(() => cards.count(), { timeout: 120_000 }).toBe(2);
  expect(await cards.nth(1).getAttribute("data-wrap")).toBe("false");
  await cards.nth(1).scrollIntoViewIfNeeded();
  await shot(page, "unwrapped-code-card");
}, LONG);

test("a Bash call's command shows highlighted in its tool pane", async () => {
  const { page, threadId } = await openThread("Highlight");
  await workspace().startTurn(threadId, "Please run the kavri-listing scenario.");
  await page.getByText("The listing has 40 lines.").waitFor({ timeout: 120_000 });
  await shown(page).locator('[data-timeline-row-kind="turn-fold"] button').click();
  const row = shown(page).locator("[data-work-row]", { hasText: "listing line" });
  await row.click();
  const pane = shown(page).locator('[data-tool-pane="Command"]');
  const command = pane.locator('[data-section="code"][data-language="bash"]');
  await expect.poll(() => command.getAttribute("data-highlighted"), { timeout: 30_000 }).toBe("true");
  // tokens in their own colours, not one run of text
  expect(await command.locator(".tool-output-shiki .line span[style]").count()).toBeGreaterThan(3);
  await shot(page, "highlighted-command");
}, LONG);

test("the predicted next prompt shows in the empty composer and Tab makes it the prompt", async () => {
  const { page, threadId } = await openThread("Suggest");
  await workspace().startTurn(threadId, "Please reply, kavri-suggest.");
  await expect.poll(() => editor(page).getAttribute("aria-placeholder"), { timeout: 120_000 }).toBe("run the tests next  ⇥");
  await shot(page, "suggestion-placeholder");
  await editor(page).click();
  await page.keyboard.press("Tab");
  await expect.poll(() => editor(page).innerText()).toBe("run the tests next");
  // the prompt is the suggestion now: the placeholder gives way to the ordinary one once the text is gone
  await page.keyboard.press("Control+a");
  await page.keyboard.press("Backspace");
  await expect.poll(() => editor(page).getAttribute("aria-placeholder")).toBe("run the tests next  ⇥");
  await shot(page, "suggestion-taken");
}, LONG);

test("on a narrow screen the collapsed composer shows a pending approval, which is answered from there", async () => {
  const { page, threadId } = await openThread("Narrow approval", {
    viewport: { width: 420, height: 820 },
    thread: { runtimeMode: "approval-required" },
  });
  await workspace().startTurn(threadId, "Run the marker command.", { runtimeMode: "approval-required" });
  const surface = composer(page).getByTestId("chat-composer");
  const band = surface.locator("[data-chat-composer-collapsed-controls='true']");
  await band.getByRole("button", { name: "Approve once" }).waitFor({ timeout: 120_000 });
  expect(await surface.getAttribute("data-chat-composer-mobile-collapsed")).toBe("true");
  expect(await band.innerText()).toContain("Command approval requested");
  await shot(page, "collapsed-approval");
  await band.getByRole("button", { name: "Approve once" }).click();
  await shown(page).getByText("The command printed kavri-tool-ran.").waitFor({ timeout: 120_000 });
  await band.waitFor({ state: "detached" });
  // nothing pending: the collapsed composer is its prompt row again
  expect(await surface.getAttribute("data-chat-composer-mobile-collapsed")).toBe("true");
  await surface.getByRole("button", { name: "Expand composer" }).waitFor();
  await shot(page, "collapsed-after-approval");
}, LONG);

test("a sub-agent's reasoning shows in the agent view as its thinking row", async () => {
  // The CLI hands the server a sub-agent's blocks once each is complete, so the row arrives settled; the live row of
  // a block still streaming is checked on the timeline's playground page.
  const { page, threadId } = await openThread("Thinking");
  await workspace().startTurn(threadId, "Please start the kavri-thinking scenario.");
  await shown(page).locator("[data-spawn-row] a").first().click({ timeout: 120_000 });
  const view = page.locator("[data-agent-thread-view]");
  await view.getByText("Thought it through.").first().waitFor({ timeout: 120_000 });
  // The thinking and the answer can carry one time, and at equal times a message comes first: the thinking row then
  // joins the sub-agent's completion in one log, which shows its last entry and folds the thinking. Once the
  // completion is there, nothing more arrives, so the check opens that fold when there is one.
  await view.locator("[data-work-row]", { hasText: "Agent finished" }).waitFor({ timeout: 120_000 });
  const fold = view.getByRole("button", { name: "+1 previous log entry" });
  if ((await fold.count()) > 0) await fold.click();
  const thinking = view.locator("[data-work-row]", { hasText: "Weighing which of the three files" });
  await thinking.waitFor();
  expect(await thinking.innerText()).toMatch(/^Thinking/);
  expect(await view.locator("[data-live-thinking]").count()).toBe(0);
  await shot(page, "agent-thinking-row");
}, LONG);

test("an element picked into a draft is sent with the prompt and shows as a chip of the message", async () => {
  const w = workspace();
  const { projectId } = await w.gitProject("Elements project");
  const threadId = await w.thread(projectId, "Elements");
  const page = await playground.isolate();
  const draftKey = `${w.server.environmentId}:${threadId}`;
  const element = {
    id: "el_1",
    threadId,
    pickedAt: "2026-01-01T10:00:00.000Z",
    pageUrl: "http://127.0.0.1:5173/",
    pageTitle: "Shop",
    tagName: "button",
    selector: "#buy",
    htmlPreview: '<button id="buy">Buy</button>',
    componentName: "BuyButton",
    source: { functionName: "BuyButton", fileName: "src/BuyButton.tsx", lineNumber: 12, columnNumber: 3 },
    styles: "color: red;",
  };
  // A draft as an earlier page left it in the browser's storage, written once before the interface starts.
  await page.addInitScript(
    ([key, context]) => {
      if (sessionStorage.getItem("kavri-seeded")) return;
      sessionStorage.setItem("kavri-seeded", "1");
      const state = {
        draftsByThreadKey: { [key as string]: { prompt: "Why is this red?", attachments: [], elementContexts: [context] } },
        draftThreadsByThreadKey: {},
        logicalProjectDraftThreadKeyByLogicalProjectKey: {},
        stickyModelSelectionByProvider: {},
        stickyActiveProvider: null,
      };
      localStorage.setItem("kavricode:composer-drafts:v1", JSON.stringify({ state, version: 8 }));
    },
    [draftKey, element] as const,
  );
  await w.open(page, `/${encodeURIComponent(w.server.environmentId)}/${encodeURIComponent(threadId)}`);
  const pending = composer(page).getByRole("button", { name: "Remove <BuyButton>" });
  await pending.waitFor({ timeout: 60_000 });
  await expect.poll(() => editor(page).innerText()).toBe("Why is this red?");
  await shot(page, "element-in-draft");
  await editor(page).click();
  await page.keyboard.press("End");
  await page.keyboard.press("Enter");
  const detail = await w.waitForThread(threadId, "the user message", (thread) =>
    (thread.messages as Array<{ role: string }>).some((message) => message.role === "user"),
  );
  const sent = (detail.messages as Array<{ role: string; text: string }>).find((message) => message.role === "user")!.text;
  expect(sent).toBe(
    [
      "Why is this red?",
      "",
      "<element_context>",
      "- <BuyButton> (BuyButton.tsx:12):",
      "  url: http://127.0.0.1:5173/",
      "  selector: #buy",
      "  source: src/BuyButton.tsx:12:3",
      "  html:",
      '    <button id="buy">Buy</button>',
      "  styles:",
      "    color: red;",
      "</element_context>",
    ].join("\n"),
  );
  const bubble = shown(page).locator("[data-user-bubble]").first();
  await bubble.locator("[data-sent-element-context]").waitFor({ timeout: 30_000 });
  expect(await bubble.innerText()).not.toContain("<element_context>");
  expect(await bubble.locator("[data-sent-element-context]").innerText()).toContain("<BuyButton>");
  await shot(page, "element-sent");
}, LONG);

test("with two projects the New thread button names its shortcut and asks which project", async () => {
  const w = workspace();
  const first = await w.gitProject("Alpha");
  await w.gitProject("Bravo");
  const threadId = await w.thread(first.projectId, "Alpha talk");
  const page = await playground.isolate({ viewport: { width: 1200, height: 860 } });
  await w.open(page, `/${encodeURIComponent(w.server.environmentId)}/${encodeURIComponent(threadId)}`);
  const button = page.getByTestId("sidebar").getByRole("button", { name: "New thread" });
  await expect.poll(() => button.isEnabled(), { timeout: 60_000 }).toBe(true);
  await button.hover();
  await page.locator("[data-slot='tooltip-popup']").filter({ hasText: /^New thread \(.+\)$/ }).waitFor();
  await shot(page, "new-thread-tooltip");
  await button.click();
  const palette = page.locator("[data-command-palette]");
  await palette.waitFor();
  await expect.poll(() => palette.locator("[data-palette-item]").allInnerTexts()).toEqual(expect.arrayContaining([expect.stringContaining("Alpha"), expect.stringContaining("Bravo")]));
  await shot(page, "new-thread-in-picker");
}, LONG);
