// The account pool as a user sees it, against a real `kavri serve` linked to a loopback stand-in of the pool server:
// the status bar's account and meters, a switch made by the pool between polls, and the bar at several widths.
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, expect, test } from "vitest";
import { failOnConsoleErrors, SCREENSHOT_ROOT, usePlayground } from "./harness.ts";
import { startPoolStandIn, type PoolStandIn } from "./poolStandIn.ts";
import { useRealWorkspace } from "./realWorkspace.ts";

const playground = usePlayground("account-pool");
let pool: PoolStandIn;
// The server reads the sign-in addresses when it starts, so the stand-in is up before it.
const serverEnv: Record<string, string> = {};
beforeAll(async () => {
  pool = await startPoolStandIn(
    [
      { poolId: "p1", accountUuid: "acct-work", label: "Work", plan: "Max 20x", fiveHour: 42, sevenDay: 18 },
      { poolId: "p2", accountUuid: "acct-spare", label: "Spare account", plan: "Pro", fiveHour: 7, sevenDay: 64 },
    ],
    "p1",
  );
  serverEnv.KAVRICODE_CLAUDE_SIGN_IN_URL = pool.baseUrl;
  serverEnv.KAVRICODE_CLAUDE_CONSOLE_URL = pool.baseUrl;
  serverEnv.KAVRICODE_VORN_SIGN_IN_URL = pool.baseUrl;
  // An environment linked without naming a server (the maker's sign-in) links to the stand-in too.
  serverEnv.KAVRICODE_QLIX_SERVER_URL = pool.baseUrl;
});
const workspace = useRealWorkspace({ env: serverEnv });
failOnConsoleErrors();

const shot = (page: Page, name: string) => page.screenshot({ path: join(SCREENSHOT_ROOT, "account-pool", `${name}.png`) });

let threadRoute = "";

beforeAll(async () => {
  const w = workspace();
  await w.call("qlix.link", { token: "master-browser", server: pool.baseUrl });
  const { projectId } = await w.gitProject("Pool project");
  const threadId = await w.thread(projectId, "Pool thread");
  threadRoute = `/${encodeURIComponent(w.server.environmentId)}/${encodeURIComponent(threadId)}`;
}, 120_000);

afterAll(async () => {
  await pool?.close();
});

const bar = (page: Page) => page.locator("[data-slot='qlix-status-bar']");
const meterValue = (page: Page, key: string) => bar(page).locator(`[data-window='${key}'] [data-slot='qlix-meter-value']`);

test("the status bar shows the active account's windows and follows a switch the pool makes", async () => {
  const page = await playground.isolate();
  await page.setViewportSize({ width: 1280, height: 720 });
  await workspace().open(page, threadRoute);
  await bar(page).waitFor({ timeout: 30_000 });
  await expect.poll(() => bar(page).locator("[data-slot='qlix-account-label']").textContent()).toBe("Work");
  expect(await meterValue(page, "fiveHour").textContent()).toBe("42%");
  expect(await meterValue(page, "sevenDay").textContent()).toBe("18%");
  expect(await bar(page).locator("[data-slot='qlix-plan']").textContent()).toBe("Max 20x");
  expect(await bar(page).locator("[data-window='fiveHour']").getAttribute("title")).toMatch(/^5-hour: 42% used · Resets in 2h [45]m/);
  await shot(page, "status-bar-wide");

  // The pool moves to the other account and its usage grows; the probe (every 4 s) sees it and the usage follows.
  pool.accounts = pool.accounts.map((account) => (account.poolId === "p2" ? { ...account, fiveHour: 97 } : account));
  pool.activePoolId = "p2";
  await expect.poll(() => bar(page).locator("[data-slot='qlix-account-label']").textContent(), { timeout: 15_000 }).toBe("Spare account");
  await expect.poll(() => meterValue(page, "fiveHour").textContent(), { timeout: 5_000 }).toBe("97%");
  await page.getByText("Now using Spare account").waitFor({ timeout: 5_000 });
  await shot(page, "status-bar-after-switch");
}, 90_000);

test("the bar drops its least useful parts as it narrows", async () => {
  const page = await playground.isolate();
  await page.setViewportSize({ width: 1400, height: 600 });
  await workspace().open(page, threadRoute);
  await bar(page).waitFor({ timeout: 30_000 });
  await expect.poll(() => meterValue(page, "fiveHour").isVisible()).toBe(true);
  const widths: ReadonlyArray<readonly [number, boolean, boolean]> = [
    // viewport, percentage shown, plan pill shown (the bar is the viewport less the sidebar, which folds away below 768)
    [1400, true, true],
    [900, true, true],
    [520, false, false],
  ];
  for (const [width, percent, plan] of widths) {
    await page.setViewportSize({ width, height: 600 });
    await expect.poll(() => meterValue(page, "fiveHour").isVisible()).toBe(percent);
    expect(await bar(page).locator("[data-slot='qlix-plan']").isVisible()).toBe(plan);
    await shot(page, `status-bar-${width}`);
  }
}, 90_000);

test("pinning an account on a thread shows it in the header and on the sidebar chip", async () => {
  const page = await playground.isolate();
  await page.setViewportSize({ width: 1280, height: 720 });
  await workspace().open(page, threadRoute);
  const control = page.getByTestId("qlix-thread-account-control");
  await control.waitFor({ timeout: 30_000 });
  expect(await control.textContent()).toBe("Auto");
  expect(await control.getAttribute("title")).toBe("Following the pool. Pick an account for this thread.");

  await control.click();
  const picker = page.locator("[data-slot='qlix-thread-account-picker']");
  await picker.getByText("Account for this thread").waitFor();
  await picker.locator("[data-qlix-option='acct-spare:org']").getByText("Pro · 5h 97% · 7d 64%").waitFor();
  await shot(page, "thread-account-picker");
  await picker.locator("[data-qlix-option='acct-spare:org']").click();
  await picker.waitFor({ state: "hidden" });

  await expect.poll(() => control.textContent()).toBe("Spare account");
  expect(await control.locator("[data-slot='qlix-pin']").count()).toBe(1);
  expect(await control.getAttribute("title")).toBe("Pinned to Spare account");
  const threadId = decodeURIComponent(threadRoute.split("/")[2] as string);
  const detail = await workspace().threadDetail(threadId);
  expect(detail["qlixAccount"]).toEqual({ accountId: "acct-spare:org", label: "Spare account" });

  const chip = page.getByTestId("qlix-thread-account").first();
  await expect.poll(() => chip.textContent()).toBe("Spare");
  expect(await chip.locator("[data-slot='qlix-pin']").count()).toBe(1);
  await shot(page, "thread-account-pinned");

  // Back to following the pool.
  await control.click();
  await picker.locator("[data-qlix-option='auto']").click();
  await expect.poll(() => control.textContent()).toBe("Auto");
}, 90_000);

test("on a settings page the bar is not drawn", async () => {
  const page = await playground.isolate();
  await workspace().open(page, threadRoute);
  await bar(page).waitFor({ timeout: 30_000 });
  await workspace().open(page, "/settings/general");
  await expect.poll(() => bar(page).count()).toBe(0);
}, 60_000);

// The sidebar toggle floats over the title bar's corner whenever the sidebar is away: a phone's sheet, or a column
// hidden with its shortcut. The word Home must sit clear of it.
test.each([
  { width: 390, collapse: false },
  { width: 1280, collapse: true },
])("at $width px (sidebar hidden by its shortcut: $collapse) the home title bar keeps its title clear of the sidebar toggle", async ({ width, collapse }) => {
  const page = await playground.isolate();
  await page.setViewportSize({ width, height: 844 });
  await workspace().open(page, "/");
  const title = page.locator("[data-slot='qlix-home'] header").getByText("Home", { exact: true });
  await title.waitFor({ timeout: 30_000 });
  if (collapse) {
    await page.keyboard.press("Control+b");
    await page.locator("[data-slot='sidebar'][data-state='collapsed']").waitFor();
  }
  const toggle = page.getByRole("button", { name: "Toggle main sidebar" });
  await expect
    .poll(async () => {
      const [a, b] = [(await title.boundingBox())!, (await toggle.boundingBox())!];
      return a.x >= b.x + b.width || b.x >= a.x + a.width || a.y >= b.y + b.height || b.y >= a.y + a.height;
    })
    .toBe(true);
  await shot(page, `home-title-${width}`);
});

test("the home dashboard charts the pool's history and keeps the chosen range", async () => {
  const page = await playground.isolate();
  await page.setViewportSize({ width: 1280, height: 1000 });
  await workspace().open(page, "/");
  await page.locator("[data-slot='qlix-home']").waitFor({ timeout: 30_000 });
  await shot(page, "home-first-paint");
  const home = page.locator("[data-slot='qlix-home-dashboard']");
  await home.waitFor({ timeout: 30_000 });
  const tile = (label: string) => home.locator(`[data-tile='${label}'] [data-slot='qlix-home-tile-value']`);
  const chart = home.locator("[data-slot='qlix-token-chart'] svg");
  // The stand-in's history: 30 days by default, a weekly rhythm, three models, 24 hours.
  expect(await chart.getAttribute("aria-label")).toMatch(/^Input and output tokens per day across 30 days, peaking at \d+(\.\d)?k tokens$/);
  expect(await home.locator("[data-slot='qlix-cost-bars'] [role='img']").count()).toBe(30);
  expect(await home.locator("[data-slot='qlix-model-split'] li").count()).toBe(3);
  expect(await home.getByText("1h 2m with Claude today. 8h 20m this week.").count()).toBe(1);
  expect(await home.locator("[data-slot='qlix-home-footer']").textContent()).toBe(
    "Lifetime equivalent spend $12.3k · Claude $11k · Codex $1345.00",
  );
  await chart.hover({ position: { x: 2, y: 60 } });
  await expect.poll(() => home.locator("[data-slot='qlix-chart-hover']").textContent()).toMatch(/^[A-Z][a-z]{2} \d{1,2} · [\d.]+k in · [\d.]+k out$/);
  await shot(page, "home-dashboard");
  // A day's slot is its bar's hover target: that bar alone turns fully opaque, and the slot carries the tooltip.
  const costSlot = home.locator("[data-slot='qlix-cost-bars'] [role='img']").nth(3);
  await costSlot.hover();
  const fillOpacity = (bar: ReturnType<Page["locator"]>) => bar.evaluate((element) => getComputedStyle(element).fillOpacity);
  await expect.poll(() => fillOpacity(costSlot.locator("[data-slot='qlix-cost-bar']"))).toBe("1");
  expect(await fillOpacity(home.locator("[data-slot='qlix-cost-bar']").nth(4))).toBe("0.78");
  expect(await costSlot.locator("title").textContent()).toMatch(/^[A-Z][a-z]{2} \d{1,2}: \$[\d.]+ · \d+ requests$/);

  const requests30 = await tile("Requests").textContent();
  await home.getByRole("group", { name: "History range" }).getByRole("button", { name: "7d" }).click();
  await expect.poll(() => chart.getAttribute("aria-label")).toMatch(/across 7 days/);
  expect(await home.locator("[data-slot='qlix-cost-bars'] [role='img']").count()).toBe(7);
  expect(await tile("Requests").textContent()).not.toBe(requests30);
  expect(await page.evaluate(() => localStorage.getItem("kavricode:qlix-home-range:v1"))).toBe("7");
  expect(pool.requests).toContain("GET /history?days=7");

  // A new page reads the stored range.
  await page.reload();
  await home.waitFor({ timeout: 30_000 });
  expect(await home.getByRole("button", { name: "7d" }).getAttribute("aria-pressed")).toBe("true");
  await shot(page, "home-dashboard-7d");
}, 90_000);

test("the accounts panel lists the pool, switches, renames, toggles autoswitch and adds an account through the Claude sign-in", async () => {
  pool.accounts = [
    { poolId: "p1", accountUuid: "acct-work", label: "Work", plan: "Max 20x", fiveHour: 42, sevenDay: 18 },
    { poolId: "p2", accountUuid: "acct-spare", label: "Spare account", plan: "Pro", fiveHour: 7, sevenDay: 64 },
  ];
  pool.activePoolId = "p1";
  pool.autoswitch = false;
  const page = await playground.isolate();
  await page.setViewportSize({ width: 1400, height: 860 });
  await workspace().open(page, threadRoute);
  await bar(page).waitFor({ timeout: 30_000 });
  await expect.poll(() => bar(page).locator("[data-slot='qlix-account-label']").textContent()).toBe("Work");
  await bar(page).getByRole("button", { name: "Open Claude account usage" }).click();

  const panel = page.locator("[data-slot='qlix-account-panel']");
  await panel.waitFor({ timeout: 10_000 });
  const card = (id: string) => panel.locator(`[data-slot='qlix-account-card'][data-account='${id}']`);
  expect(await panel.locator("[data-slot='qlix-account-count']").textContent()).toBe("2");
  expect(await card("acct-work:org").getAttribute("data-active")).toBe("");
  expect(await card("acct-work:org").getByRole("button", { name: "Switch to Work" }).count()).toBe(0);
  expect(await card("acct-spare:org").getByRole("progressbar", { name: "Weekly usage" }).getAttribute("aria-valuenow")).toBe("64");
  expect(await card("acct-work:org").locator("[data-window='fiveHour']").textContent()).toMatch(/^5-hour42%.*Resets in 2h [45]m/);
  await shot(page, "accounts-panel");

  // Switching through the panel moves the pool and the bar.
  await card("acct-spare:org").getByRole("button", { name: "Switch to Spare account" }).click();
  await page.getByText("Now using Spare account").waitFor({ timeout: 10_000 });
  // The server names the account by its usage id; ":" may stay unencoded in a path segment.
  expect(pool.requests.filter((route) => /^POST \/usage\/accounts\/acct-spare(:|%3A)org\/activate$/.test(route))).toHaveLength(1);
  // Each of these waits on the server's round trips to the pool and the usage refresh that follows.
  await expect.poll(() => card("acct-spare:org").getAttribute("data-active"), { timeout: 10_000 }).toBe("");

  // Renaming shows the new name once the refreshed snapshot arrives.
  await card("acct-work:org").getByRole("button", { name: "Rename Work" }).click();
  const nameField = card("acct-work:org").getByRole("textbox", { name: "New name for Work" });
  await nameField.fill("  Day job  ");
  await card("acct-work:org").getByRole("button", { name: "Save name" }).click();
  await expect.poll(() => card("acct-work:org").locator("[data-slot='qlix-account-name']").textContent(), { timeout: 10_000 }).toBe("Day job");
  expect(pool.requests).toContain("PATCH /accounts/p1");

  // Autoswitch follows the pool's answer; a refused confirmation removes nothing.
  const toggle = panel.getByRole("switch", { name: "Rotate accounts automatically at a usage limit" });
  expect(await toggle.getAttribute("aria-checked")).toBe("false");
  await toggle.click();
  await expect.poll(() => toggle.getAttribute("aria-checked"), { timeout: 10_000 }).toBe("true");
  expect(pool.autoswitch).toBe(true);
  await card("acct-spare:org").getByRole("button", { name: "Remove Spare account from the pool" }).click();
  await expect.poll(() => card("acct-spare:org").getByRole("button", { name: "Remove Spare account from the pool" }).isEnabled()).toBe(true);
  expect(pool.requests.some((route) => route.startsWith("DELETE "))).toBe(false);

  // Adding an account: the sign-in address points at the stand-in (the bridge opens nothing), a code without its
  // "#STATE" part cannot be sent, one with another state is refused by the server, the whole one adds the account.
  await panel.getByRole("button", { name: "Add a Claude account to the pool" }).click();
  const dialog = page.getByTestId("qlix-add-account");
  await dialog.getByRole("textbox", { name: "Account label" }).fill("Side project");
  await dialog.getByRole("button", { name: "Open Claude sign-in" }).click();
  const codeField = dialog.getByRole("textbox", { name: "Authorization code" });
  await codeField.waitFor({ timeout: 10_000 });
  const shown = new URL((await dialog.locator(".select-all").textContent()) ?? "");
  expect(`${shown.origin}${shown.pathname}`).toBe(`${pool.baseUrl}/oauth/authorize`);
  const signInState = shown.searchParams.get("state") ?? "";
  expect(signInState).not.toBe("");
  const addToPool = dialog.getByRole("button", { name: "Add to pool" });
  await codeField.fill("abc");
  expect(await addToPool.isDisabled()).toBe(true);
  await codeField.fill("abc#not-this-sign-in");
  await addToPool.click();
  // The refusal shows above the open dialog once its toast has faded in.
  const refusal = page.locator("[data-slot='toast-popup']").filter({ hasText: "this sign-in was not started here or has expired; start it again" });
  await refusal.waitFor({ timeout: 10_000 });
  await expect
    .poll(() => refusal.evaluate((element) => getComputedStyle(element).opacity === "1" && element.getBoundingClientRect().right <= window.innerWidth), { timeout: 5_000 })
    .toBe(true);
  expect(pool.requests).not.toContain("POST /v1/oauth/token");
  await shot(page, "add-account-refused");
  await codeField.fill(`  the-code#${signInState}  `);
  await addToPool.click();
  await dialog.waitFor({ state: "hidden", timeout: 15_000 });
  const exchange = JSON.parse(pool.bodies.get("POST /v1/oauth/token") ?? "{}") as Record<string, string>;
  expect([exchange.code, exchange.state]).toEqual(["the-code", signInState]);
  const added = JSON.parse(pool.bodies.get("POST /accounts") ?? "{}") as { label?: string; oauth?: { accessToken?: string; refreshToken?: string } };
  expect([added.label, added.oauth?.accessToken, added.oauth?.refreshToken]).toEqual(["Side project", "at-added", "rt-added"]);
  await expect.poll(() => panel.locator("[data-slot='qlix-account-count']").textContent(), { timeout: 10_000 }).toBe("3");
  await expect.poll(() => panel.locator("[data-slot='qlix-account-name']").allTextContents(), { timeout: 10_000 }).toContain("Side project");
  await shot(page, "add-account");
}, 120_000);

test("the settings page chooses the start page and the bar's density", async () => {
  const page = await playground.isolate();
  await page.setViewportSize({ width: 1280, height: 1000 });
  await workspace().open(page, "/settings/qlix");
  const startPage = page.getByRole("group", { name: "Start page" });
  await startPage.waitFor({ timeout: 30_000 });
  expect(await startPage.getByRole("button", { name: "Home" }).getAttribute("aria-pressed")).toBe("true");
  const density = page.getByRole("group", { name: "QLIX status density" });
  await density.getByRole("button", { name: "Compact" }).click();
  await expect.poll(() => density.getByRole("button", { name: "Compact" }).getAttribute("aria-pressed")).toBe("true");
  await shot(page, "settings-page");

  // "New draft" lands a new window in a draft on the most recent project instead of the dashboard.
  await startPage.getByRole("button", { name: "New draft" }).click();
  await expect.poll(() => startPage.getByRole("button", { name: "New draft" }).getAttribute("aria-pressed")).toBe("true");
  await page.evaluate(() => (window.location.hash = "#/"));
  await page.waitForURL(/#\/[^/]+\/[^/]+/, { timeout: 30_000 });
  expect(await page.locator("[data-slot='qlix-home']").count()).toBe(0);
}, 90_000);

/** Before `open`: the bridge keeps the links it was asked to open and reports Discord publishing the given project. */
async function recordBridgeLinks(page: Page, project: string) {
  await page.addInitScript((shown: string) => {
    let bridge: Record<string, unknown> | undefined;
    const seen = window as unknown as { openedLinks: string[]; presenceCalls: boolean[] };
    seen.openedLinks = [];
    seen.presenceCalls = [];
    Object.defineProperty(window, "desktopBridge", {
      configurable: true,
      get: () => bridge,
      set: (value: Record<string, unknown>) => {
        value["openExternal"] = async (url: string) => {
          seen.openedLinks.push(url);
          return true;
        };
        value["setDiscordPresenceEnabled"] = async (enabled: boolean) => void seen.presenceCalls.push(enabled);
        value["getDiscordPresenceStatus"] = async () => ({
          enabled: seen.presenceCalls.at(-1) ?? false,
          connected: true,
          discordUserId: "d1",
          activity: { project: shown, branch: "main", startedAt: new Date().toISOString() },
        });
        bridge = value;
      },
    });
  }, project);
}

test("the settings page reads each environment's link, detection, status line and Codex pool, and links again through the maker's sign-in", async () => {
  pool.accounts = [
    { poolId: "p1", accountUuid: "acct-work", label: "Work", plan: "Max 20x", fiveHour: 42, sevenDay: 18 },
    { poolId: "p2", accountUuid: "acct-spare", label: "Spare account", plan: "Pro", fiveHour: 7, sevenDay: 64 },
  ];
  pool.codexAccounts = [
    { id: "cx-1", slot: 1, label: "Team", plan: "Plus", isActive: true, needsReauth: false, stillServing: false, dedicatedAuth: true, fiveHour: 12.6, sevenDay: 40.2 },
    { id: "cx-2", slot: 2, label: "Laptop login", plan: null, isActive: false, needsReauth: true, stillServing: true, dedicatedAuth: false, fiveHour: null, sevenDay: null },
  ];
  const page = await playground.isolate();
  await recordBridgeLinks(page, "Pool project");
  await page.setViewportSize({ width: 1280, height: 1000 });
  await workspace().open(page, "/settings/qlix");
  const settings = page.getByTestId("qlix-settings");
  const row = (anchor: string) => settings.locator(`#${anchor}`);
  const description = (anchor: string) => row(anchor).locator("p").first();

  // The link, detection and status line rows read the server's answers.
  await expect.poll(() => description("qlix-link").textContent(), { timeout: 30_000 }).toMatch(/ is linked to /);
  // The environment's label is the server's own (its host name); every row names it the same way.
  const label = ((await description("qlix-link").textContent()) ?? "").split(" is linked to ")[0] ?? "";
  expect(await description("qlix-link").textContent()).toBe(`${label} is linked to ${pool.baseUrl}; Claude runs through the proxy.`);
  await expect.poll(() => row("qlix-detection").locator("[data-slot='qlix-detection-badge']").textContent(), { timeout: 15_000 }).toBe("Connected");
  expect(await description("qlix-detection").textContent()).toBe("2 linked accounts; proxy on.");
  // A fresh home on a machine with Node.js: nothing wired yet, nothing to replace.
  await expect
    .poll(() => description("qlix-terminal-statusline").textContent(), { timeout: 15_000 })
    .toBe(`Show the pool's account, usage and time in Claude Code's status line when you use it in a terminal on ${label}.`);
  expect(await row("qlix-terminal-statusline").getByRole("button", { name: "Install" }).count()).toBe(1);

  // The Codex pool of this machine: autoswitch with its routing, one row per account.
  const codex = settings.getByRole("heading", { name: "Codex pool" }).locator("xpath=ancestor::section[1]");
  await codex.getByRole("switch", { name: "Codex autoswitch" }).waitFor({ timeout: 15_000 });
  expect(await codex.getByRole("switch", { name: "Codex autoswitch" }).getAttribute("aria-checked")).toBe("true");
  const codexRow = (id: string) => settings.locator("[data-slot='settings-row']").filter({ has: page.locator(`[data-slot='qlix-codex-account'][data-account='${id}']`) });
  expect(await codexRow("cx-1").locator("h3").textContent()).toBe("Team");
  expect(await codexRow("cx-1").locator("p").first().textContent()).toBe("Plus · 5h 13% · 7d 40%");
  expect(await codexRow("cx-2").locator("h3").textContent()).toBe("Laptop login (re-auth soon)");
  expect(await codexRow("cx-2").locator("p").first().textContent()).toBe("usage pending · shares this login's refresh token with a machine");
  expect(await codexRow("cx-1").getByText("Active").count()).toBe(1);
  await shot(page, "settings-qlix-wide");

  // Using the other Codex account moves the pool's active one.
  await codexRow("cx-2").getByRole("button", { name: "Use" }).click();
  await expect.poll(() => codexRow("cx-2").getByText("Active").count(), { timeout: 10_000 }).toBe(1);
  expect(pool.requests).toContain("POST /codex/accounts/cx-2/activate");
  expect(await codexRow("cx-1").getByRole("button", { name: "Use" }).count()).toBe(1);

  // Discord presence: the shell is told at once, the pool keeps the preference, the row shows what is published.
  await row("qlix-discord-presence").getByRole("switch", { name: "Discord presence" }).click();
  await expect.poll(() => row("qlix-discord-presence").locator("[data-slot='qlix-discord-presence-status']").textContent(), { timeout: 15_000 }).toBe("Showing Pool project");
  expect(await page.evaluate(() => (window as unknown as { presenceCalls: boolean[] }).presenceCalls)).toEqual([true]);
  await expect.poll(() => pool.presenceEnabled, { timeout: 10_000 }).toBe(true);

  // Unlinked, the row offers the maker's sign-in; it links again through the stand-in.
  await row("qlix-link").getByRole("button", { name: "Unlink" }).click();
  await expect.poll(() => description("qlix-link").textContent(), { timeout: 10_000 }).toBe(
    `${label} is not linked. Sign in with Vorn, or paste the master token from https://pool.kavricode.dev/ai/mcp.`,
  );
  expect(await row("qlix-link").getByRole("button", { name: "Import from QLIX CLI" }).count()).toBe(0);
  expect(await row("qlix-link").getByRole("button", { name: "Link" }).isDisabled()).toBe(true);
  await expect.poll(() => row("qlix-detection").locator("[data-slot='qlix-detection-badge']").textContent(), { timeout: 10_000 }).toBe("Not detected");
  expect(await description("qlix-detection").textContent()).toBe(`${label}: QLIX state was not found for this environment user.`);
  await page.setViewportSize({ width: 520, height: 1000 });
  await shot(page, "settings-qlix-narrow-unlinked");
  await page.setViewportSize({ width: 1280, height: 1000 });
  await row("qlix-link").getByRole("button", { name: "Sign in with Vorn" }).click();
  await row("qlix-link").getByRole("button", { name: "Waiting for Vorn…" }).waitFor({ timeout: 10_000 });
  await expect.poll(() => page.evaluate(() => (window as unknown as { openedLinks: string[] }).openedLinks.length), { timeout: 10_000 }).toBe(1);
  const opened = new URL((await page.evaluate(() => (window as unknown as { openedLinks: string[] }).openedLinks[0])) ?? "");
  expect(`${opened.origin}${opened.pathname}`).toBe(`${pool.baseUrl}/api/v1/login/oauth/authorize`);
  await shot(page, "settings-qlix-signing-in");
  // The maker's page sends the browser back to the local server's callback with a code.
  const callback = new URL(opened.searchParams.get("redirect_uri") ?? "");
  callback.searchParams.set("state", opened.searchParams.get("state") ?? "");
  callback.searchParams.set("code", "vorn-code");
  expect(await (await fetch(callback)).text()).toContain("Signed in. You can close this tab and return to KavriCode.");
  await page.getByText(`${label} is linked to QLIX`).waitFor({ timeout: 15_000 });
  await expect.poll(() => description("qlix-link").textContent(), { timeout: 10_000 }).toBe(
    `${label} is linked to ${pool.baseUrl} (signed in with Vorn); Claude runs through the proxy.`,
  );
  expect(pool.requests).toContain("POST /link/oauth");
  await expect.poll(() => row("qlix-detection").locator("[data-slot='qlix-detection-badge']").textContent(), { timeout: 15_000 }).toBe("Connected");
  await shot(page, "settings-qlix-linked-again");

  await page.setViewportSize({ width: 520, height: 1000 });
  await codexRow("cx-2").scrollIntoViewIfNeeded();
  await shot(page, "settings-qlix-narrow-codex");
}, 120_000);
