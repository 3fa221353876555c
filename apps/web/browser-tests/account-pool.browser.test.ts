// The account pool as a user sees it, against a real `kavri serve` linked to a loopback stand-in of the pool server:
// the status bar's account and meters, a switch made by the pool between polls, and the bar at several widths.
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, expect, test } from "vitest";
import { failOnConsoleErrors, SCREENSHOT_ROOT, usePlayground } from "./harness.ts";
import { startPoolStandIn, type PoolStandIn } from "./poolStandIn.ts";
import { useRealWorkspace } from "./realWorkspace.ts";

const playground = usePlayground("account-pool");
const workspace = useRealWorkspace();
failOnConsoleErrors();

const shot = (page: Page, name: string) => page.screenshot({ path: join(SCREENSHOT_ROOT, "account-pool", `${name}.png`) });

let pool: PoolStandIn;
let threadRoute = "";

beforeAll(async () => {
  pool = await startPoolStandIn(
    [
      { poolId: "p1", accountUuid: "acct-work", label: "Work", plan: "Max 20x", fiveHour: 42, sevenDay: 18 },
      { poolId: "p2", accountUuid: "acct-spare", label: "Spare account", plan: "Pro", fiveHour: 7, sevenDay: 64 },
    ],
    "p1",
  );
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
