// The thread composer in chromium against a real `kavri serve` whose real claude CLI talks to the loopback
// Messages API stand-in: the @ path search on the server, the / menu and /model, the approval panel and its four
// decisions, the question panel, a thread switch that reopens the path menu, and the state with every provider
// turned off.
import { execFileSync } from "node:child_process";
import { randomUUID } from "node:crypto";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import type { Page } from "playwright-core";
import { expect, test } from "vitest";
import { SCREENSHOT_ROOT, usePlayground } from "./harness.ts";
import { useRealWorkspace, type RealWorkspace } from "./realWorkspace.ts";

const playground = usePlayground("composer-real");
const workspace = useRealWorkspace({ claude: true });

const shot = (page: Page, name: string) => page.screenshot({ path: join(SCREENSHOT_ROOT, "composer-real", `${name}.png`), timeout: 30_000 });

/** The thread's stored events of one type, in log order, read from the server's own database. */
const eventsOf = (w: RealWorkspace, threadId: string, type: string): Array<Record<string, unknown>> => {
  const candidates = [join(w.server.stateDir, "kavri.sqlite"), join(w.server.stateDir, "userdata", "kavri.sqlite")];
  const database = candidates.find((path) => existsSync(path));
  if (!database) throw new Error(`no event database under ${w.server.stateDir}`);
  const rows = execFileSync(
    "sqlite3",
    ["-readonly", "-json", database, `SELECT payload_json FROM events WHERE aggregate_id = '${threadId}' AND event_type = '${type}' ORDER BY sequence`],
    { encoding: "utf8" },
  );
  return (rows.trim() ? (JSON.parse(rows) as Array<{ payload_json: string }>) : []).map((row) => JSON.parse(row.payload_json) as Record<string, unknown>);
};

const until = async <A>(what: string, check: () => A | undefined | false, timeoutMs = 60_000): Promise<A> => {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
};

interface SearchFrame {
  readonly query: string;
  readonly limit: number;
  readonly at: number;
}

/** Opens the thread with a record of the page's `projects.searchEntries` requests. */
const openThread = async (w: RealWorkspace, threadId: string) => {
  const page = await playground.isolate();
  const searches: SearchFrame[] = [];
  page.on("websocket", (socket) =>
    socket.on("framesent", ({ payload }) => {
      const text = typeof payload === "string" ? payload : payload.toString("utf8");
      if (!text.includes("projects.searchEntries")) return;
      const query = /"query":"((?:[^"\\]|\\.)*)"/u.exec(text)?.[1] ?? "";
      const limit = Number(/"limit":(\d+)/u.exec(text)?.[1] ?? NaN);
      searches.push({ query, limit, at: Date.now() });
    }),
  );
  page.setDefaultTimeout(20_000);
  await w.open(page, `/${encodeURIComponent(w.server.environmentId)}/${encodeURIComponent(threadId)}`);
  const composer = page.getByTestId("thread-composer");
  const editor = composer.getByTestId("composer-editor");
  await page.locator('[data-testid="thread-composer"][data-thread-status="live"]').waitFor({ timeout: 90_000 });
  await editor.waitFor({ timeout: 90_000 });
  return { page, composer, editor, searches };
};

const rows = (page: Page) => page.locator("[data-composer-item-id]").evaluateAll((els) => els.map((el) => (el as HTMLElement).dataset["composerItemId"]));
const active = (page: Page) => page.locator("[data-composer-item-id][data-active=true]").getAttribute("data-composer-item-id");
const userTexts = (detail: { messages: Array<{ role: string; text: string }> }) => detail.messages.filter((m) => m.role === "user").map((m) => m.text);

test("@ searches the server once after the pause with limit 80; the chosen entry becomes a link and one space; @ alone searches nothing", async () => {
  const w = workspace();
  const { projectId } = await w.gitProject("Mention project", {
    "README.md": "# Mention\n",
    "app.ts": "export {};\n",
    "apply.ts": "export {};\n",
    "api.md": "# API\n",
  });
  const threadId = await w.thread(projectId, "Mention thread");
  const { page, editor, searches } = await openThread(w, threadId);
  await editor.click();
  await page.keyboard.type("see @");
  const menu = page.getByTestId("composer-command-menu");
  await expect.poll(() => menu.textContent()).toContain("No matching files or folders.");
  await page.waitForTimeout(400);
  expect(searches).toEqual([]);

  await page.evaluate(() => document.addEventListener("input", () => ((window as unknown as { lastKeyAt: number }).lastKeyAt = Date.now()), true));
  // "ap" arrives as one input: two key presses can reach a busy page further apart than the pause
  await page.keyboard.insertText("ap");
  const typedAt = await page.evaluate(() => (window as unknown as { lastKeyAt: number }).lastKeyAt);
  await expect.poll(() => rows(page), { timeout: 15_000 }).toContain("path:file:apply.ts");
  await page.waitForTimeout(400);
  expect(searches.map((entry) => [entry.query, entry.limit])).toEqual([["ap", 80]]);
  expect(searches[0]!.at - typedAt).toBeGreaterThanOrEqual(115);
  await shot(page, "1-path-menu");

  // Nothing highlighted by the user: ArrowUp lands on the last row, Enter takes it.
  const listed = await rows(page);
  await page.keyboard.press("ArrowUp");
  expect(await active(page)).toBe(listed.at(-1));
  const path = listed.at(-1)!.replace(/^path:(file|directory):/u, "");
  await page.keyboard.press("Enter");
  await expect.poll(() => menu.count()).toBe(0);
  await page.keyboard.type("now");
  await page.keyboard.press("Enter");
  const sent = await w.waitForThread(threadId, "the sent mention", (detail) => userTexts(detail).length > 0, 60_000);
  expect(userTexts(sent)).toEqual([`see [${path.split("/").at(-1)}](${path}) now`]);
}, 240_000);

test("/ lists /model under Built-in before the provider's commands; /mo is one ranked list; /model clears the text and opens the model picker with its search focused", async () => {
  const w = workspace();
  const { projectId } = await w.gitProject("Slash project");
  const threadId = await w.thread(projectId, "Slash thread");
  const { page, editor } = await openThread(w, threadId);
  await editor.click();
  await page.keyboard.type("/");
  const menu = page.getByTestId("composer-command-menu");
  await menu.waitFor();
  const groups = await menu.locator("[role=group]").evaluateAll((list) => list.map((group) => group.getAttribute("aria-label")));
  expect(groups[0]).toBe("Built-in");
  expect(groups.slice(1).every((label) => label === "Provider")).toBe(true);
  expect((await rows(page))[0]).toBe("slash:model");
  expect(await menu.textContent()).toContain("Switch response model for this thread");
  await shot(page, "2-slash-menu");
  await page.keyboard.type("mo");
  await expect.poll(async () => (await rows(page))[0]).toBe("slash:model");
  expect(await menu.locator("[role=group][aria-label]").count()).toBe(0);
  await page.keyboard.press("Enter");
  // The picker opens with its search field focused.
  await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("Search models");
  await page.waitForTimeout(150);
  expect(await page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("Search models");
  await expect.poll(() => page.getByRole("dialog", { name: "Choose a model" }).isVisible()).toBe(true);
  expect(await editor.textContent()).toBe("");
}, 120_000);

test("a pending approval empties and locks the editor; Approve once, Decline, Cancel turn and Always allow send their decisions", async () => {
  const w = workspace();
  const { projectId } = await w.gitProject("Approval project");
  const threadId = await w.thread(projectId, "Approval thread", { runtimeMode: "approval-required" });
  const { page, composer, editor } = await openThread(w, threadId);
  const approval = composer.getByTestId("pending-approval");
  const decisions = () => eventsOf(w, threadId, "thread.approval-response-requested").map((event) => event["decision"]);
  const ask = async (text: string) => {
    await editor.click();
    await page.keyboard.type(text);
    await page.keyboard.press("Enter");
    await approval.waitFor({ timeout: 90_000 });
  };

  await ask("Please look around the repository first");
  // The editor is emptied and disabled; its placeholder is the request's detail; typing opens no menu.
  expect(await editor.textContent()).toBe("");
  expect(await editor.getAttribute("contenteditable")).toBe("false");
  const detail = (await approval.locator("[data-approval-detail]").textContent().catch(() => null)) ?? "Resolve this approval request to continue";
  expect(await editor.getAttribute("aria-placeholder")).toBe(detail);
  await editor.click({ force: true });
  await page.keyboard.type("@src");
  expect(await page.getByTestId("composer-command-menu").count()).toBe(0);
  await shot(page, "3-approval-panel");
  await composer.getByRole("button", { name: "Approve once", exact: true }).click();
  await approval.waitFor({ state: "detached", timeout: 30_000 });
  const done = await w.waitForThread(threadId, "the approved tool to complete", (d) => Boolean(d.latestTurn?.completedAt) && (d.activities as Array<{ kind: string }>).some((a) => a.kind === "tool.completed"));
  expect((done.activities as Array<{ kind: string }>).map((activity) => activity.kind)).toContain("tool.completed");
  await until("the accept decision", () => decisions().length === 1);
  expect(decisions()).toEqual(["accept"]);

  // The other answers, each on a fresh thread's first request.
  for (const [label, decision] of [
    ["Decline", "decline"],
    ["Cancel turn", "cancel"],
    ["Always allow this session", "acceptForSession"],
  ] as const) {
    const other = await w.thread(projectId, `${decision} thread`, { runtimeMode: "approval-required" });
    const opened = await openThread(w, other);
    await opened.editor.click();
    await opened.page.keyboard.type(`Please look around, ${decision} round`);
    await opened.page.keyboard.press("Enter");
    const panel = opened.composer.getByTestId("pending-approval");
    await panel.waitFor({ timeout: 90_000 });
    await opened.composer.getByRole("button", { name: label, exact: true }).click();
    await panel.waitFor({ state: "detached", timeout: 30_000 });
    const sent = await until(`the ${decision} decision`, () => {
      const found = eventsOf(w, other, "thread.approval-response-requested").map((event) => event["decision"]);
      return found.length > 0 ? found : undefined;
    });
    expect(sent).toEqual([decision]);
  }
}, 600_000);

test("questions: a single-choice digit pick shows at once and moves on; a typed answer takes precedence and Submit answers sends it", async () => {
  const w = workspace();
  const { projectId } = await w.gitProject("Question project");
  const threadId = await w.thread(projectId, "Question thread");
  const { page, composer, editor } = await openThread(w, threadId);
  await editor.click();
  await page.keyboard.type("Ask me first kavri-question");
  await page.keyboard.press("Enter");
  const panel = composer.getByTestId("pending-question");
  await panel.getByText("Which color?").waitFor({ timeout: 90_000 });
  expect(await panel.getByRole("radio").count()).toBe(2);
  expect(await panel.textContent()).toContain("Pick one option to continue.");
  // The answer button: "Next question", or "Next" when the footer is compact.
  expect(await composer.locator('[data-chat-composer-actions="right"]').getByRole("button", { name: /^Next( question)?$/u }).count()).toBe(1);
  await shot(page, "4-question-panel");

  // With the editor focused a digit is typed into the answer; with focus elsewhere it picks.
  await editor.click();
  await page.keyboard.press("2");
  expect(await editor.textContent()).toBe("2");
  await page.keyboard.press("Backspace");
  await panel.locator("p").first().click();
  await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
  // The pick shows before the question moves on 200 ms later, which a slow page may do before this process looks:
  // the page records what it showed, in order.
  await page.evaluate(() => {
    const composer = document.querySelector('[data-testid="thread-composer"]')!;
    const shown: string[] = [];
    (window as unknown as { questionShown: string[] }).questionShown = shown;
    const look = () => {
      const panel = composer.querySelector('[data-testid="pending-question"]');
      if (!panel) return;
      const blue = [...panel.querySelectorAll('[role="radio"]')].find((radio) => radio.textContent?.trim().startsWith("Blue"));
      const state = blue?.getAttribute("aria-checked") === "true" ? "Blue picked" : panel.textContent?.includes("Which sizes?") ? "sizes" : null;
      if (state && shown.at(-1) !== state) shown.push(state);
    };
    new MutationObserver(look).observe(composer, { subtree: true, childList: true, attributes: true, characterData: true });
  });
  const picked = Date.now();
  await page.keyboard.press("2");
  await panel.getByText("Which sizes?").waitFor();
  expect(await page.evaluate(() => (window as unknown as { questionShown: string[] }).questionShown)).toEqual(["Blue picked", "sizes"]);
  expect(Date.now() - picked).toBeGreaterThanOrEqual(150);

  // Multi-choice: checkboxes and its hint; a typed answer clears the picks and is what gets sent.
  expect(await panel.getByRole("checkbox").count()).toBe(2);
  expect(await panel.textContent()).toContain("Pick any number of options, then continue.");
  await panel.getByRole("checkbox", { name: /^Small/ }).click();
  await editor.click();
  await page.keyboard.type("Medium please");
  await expect.poll(() => panel.getByTestId("question-commit-text").textContent()).toBe("Using your typed answer");
  expect(await panel.getByRole("checkbox", { name: /^Small/ }).getAttribute("aria-checked")).toBe("false");
  await shot(page, "5-question-typed");
  await composer.locator('[data-chat-composer-actions="right"]').getByRole("button", { name: /^Submit( answers)?$/u }).click();
  await panel.waitFor({ state: "detached", timeout: 30_000 });
  const responses = await until("the answers", () => {
    const found = eventsOf(w, threadId, "thread.user-input-response-requested");
    return found.length > 0 ? found : undefined;
  });
  expect(Object.values(responses[0]!["answers"] as Record<string, unknown>)).toEqual(["Blue", "Medium please"]);
}, 240_000);

test("switching back to a thread whose draft ends in @src reopens the path menu with the caret at the end", async () => {
  const w = workspace();
  const { projectId } = await w.gitProject("Switch project", { "README.md": "# Switch\n", "src-main.ts": "export {};\n", "src-util.ts": "export {};\n" });
  const first = await w.thread(projectId, "First thread");
  const second = await w.thread(projectId, "Second thread");
  const { page, editor } = await openThread(w, first);
  await editor.click();
  await page.keyboard.type("look at @src");
  const menu = page.getByTestId("composer-command-menu");
  await menu.waitFor();
  const route = (threadId: string) => `#/${encodeURIComponent(w.server.environmentId)}/${encodeURIComponent(threadId)}`;
  await page.evaluate((hash) => (location.hash = hash), route(second));
  await expect.poll(() => editor.textContent()).toBe("");
  await expect.poll(() => menu.count()).toBe(0);
  await page.evaluate((hash) => (location.hash = hash), route(first));
  await expect.poll(() => editor.textContent()).toBe("look at @src");
  await menu.waitFor({ timeout: 10_000 });
  await expect.poll(() => rows(page), { timeout: 15_000 }).toContain("path:file:src-util.ts");
  // The caret is at the end: the next letters extend the query.
  await editor.focus();
  await page.keyboard.type("-ma");
  await expect.poll(() => rows(page), { timeout: 15_000 }).toEqual(["path:file:src-main.ts"]);
  await shot(page, "6-switch-reopens-menu");
}, 120_000);

test("the path menu stays out of the way of the command palette and a dialog opened over it, and comes back once they close", async () => {
  const w = workspace();
  const { projectId } = await w.gitProject("Layer project", { "README.md": "# Layer\n", "src-main.ts": "export {};\n" });
  const threadId = await w.thread(projectId, "Layer thread");
  const { page, editor } = await openThread(w, threadId);
  await editor.click();
  await page.keyboard.type("look at @src");
  const menu = page.getByTestId("composer-command-menu");
  await expect.poll(() => rows(page), { timeout: 15_000 }).toContain("path:file:src-main.ts");
  /** Whether the menu shows and takes the presses at its own place. */
  const menuOnTop = () =>
    menu.evaluate((element) => {
      const box = element.getBoundingClientRect();
      if (box.width === 0 || box.height === 0) return false;
      return element.contains(document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2));
    });
  expect(await menuOnTop()).toBe(true);

  await page.keyboard.press("ControlOrMeta+K");
  await page.locator("[data-command-palette]").first().waitFor();
  await expect.poll(menuOnTop).toBe(false);
  await shot(page, "7-palette-over-menu");
  await page.keyboard.press("Escape");
  await page.locator("[data-command-palette]").first().waitFor({ state: "detached" });
  await expect.poll(menuOnTop).toBe(true);

  await page.getByRole("button", { name: "Add action" }).click();
  const dialog = page.getByRole("dialog");
  await dialog.waitFor();
  await expect.poll(menuOnTop).toBe(false);
  await shot(page, "8-dialog-over-menu");
  await page.keyboard.press("Escape");
  await dialog.waitFor({ state: "detached" });
  await expect.poll(menuOnTop).toBe(true);
}, 120_000);

const e2e = (name: string) => fileURLToPath(new URL(`../../../tests/e2e/${name}.ts`, import.meta.url));

/** Changes the server's settings as its owner. */
const updateSettings = async (w: RealWorkspace, patch: Record<string, unknown>) => {
  const http = (await import(e2e("http"))) as {
    issueTicket: (server: unknown, token: string) => Promise<string>;
    ticketSocketUrl: (server: unknown, ticket: string) => string;
  };
  const sockets = (await import(e2e("socket"))) as {
    openSocket: (url: string) => Promise<{ exchange: (frame: unknown) => Promise<string>; close: () => Promise<void> }>;
  };
  const socket = await sockets.openSocket(http.ticketSocketUrl(w.server, await http.issueTicket(w.server, w.server.ownerToken)));
  try {
    const answer = JSON.parse(await socket.exchange({ _tag: "Request", id: randomUUID(), tag: "server.updateSettings", payload: { patch } })) as {
      exit?: { _tag: string };
    };
    if (answer.exit?._tag !== "Success") throw new Error(`settings refused: ${JSON.stringify(answer)}`);
    // Provider snapshots follow the settings once they are checked again.
    await socket.exchange({ _tag: "Request", id: randomUUID(), tag: "server.refreshProviders", payload: {} });
  } finally {
    await socket.close();
  }
};

// Last in the file: it turns the server's providers off for a while.
test("with every provider turned off: the disabled footer button, the placeholder, and Enter sends nothing", async () => {
  const w = workspace();
  const { projectId } = await w.gitProject("Off project");
  const threadId = await w.thread(projectId, "Off thread");
  await updateSettings(w, { providers: { claudeAgent: { enabled: false }, codex: { enabled: false } } });
  try {
    const { page, composer, editor } = await openThread(w, threadId);
    const off = composer.locator("[data-chat-provider-unavailable=true]");
    await off.waitFor({ timeout: 30_000 });
    expect(await off.textContent()).toContain("No provider available");
    expect(await off.isDisabled()).toBe(true);
    expect(await editor.getAttribute("aria-placeholder")).toBe("Enable a provider in Settings to send a message");
    await editor.click();
    await page.keyboard.type("hello there");
    await page.keyboard.press("Enter");
    await page.waitForTimeout(1_000);
    expect(userTexts((await w.threadDetail(threadId)) as never)).toEqual([]);
    expect(await editor.textContent()).toBe("hello there");
    await shot(page, "7-no-provider");
  } finally {
    await updateSettings(w, { providers: { claudeAgent: { enabled: true }, codex: { enabled: true } } });
  }
}, 120_000);
