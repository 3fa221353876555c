// The finished chime's timing rules in chromium against a real `kavri serve` whose claude CLI finishes turns against
// the loopback Messages API stand-in. The page's clock is frozen while turns run (playwright's clock), so the settle
// time and the quiet time after a sound are measured on the page's own timers, advanced by the check: a thread handed
// back and resumed within 1.5 s plays nothing, one that stays handed back plays after exactly 1.5 s, six threads finishing together play once, and a second 140 ms "blip"
// 400 ms after the first plays while one 300 ms after does not. Plays are counted at the audio element's play().
// Also, against the same page: a dismissed desktop update pill stays away while the user moves through settings.
import { join } from "node:path";
import type { Page } from "playwright-core";
import { expect, test } from "vitest";
import { SCREENSHOT_ROOT, usePlayground } from "./harness.ts";
import { useRealWorkspace } from "./realWorkspace.ts";

const playground = usePlayground("notifications", { viewport: { width: 1200, height: 860 } });
const workspace = useRealWorkspace({ claude: true });

const shot = (page: Page, name: string) => page.screenshot({ path: join(SCREENSHOT_ROOT, "notifications", `${name}.png`) });
const row = (page: Page, threadId: string) => page.locator(`li[data-thread-key$=":${threadId}"]`).first();

/** The chime on with "blip" (the desktop shell's stored client settings), and every play() counted in `window.plays`. */
async function withBlip(page: Page): Promise<void> {
  await page.addInitScript(() => {
    const w = window as unknown as Record<string, unknown>;
    w["plays"] = 0;
    const play = HTMLMediaElement.prototype.play;
    HTMLMediaElement.prototype.play = function (this: HTMLMediaElement) {
      w["plays"] = (w["plays"] as number) + 1;
      return play.call(this);
    };
    let bridge: Record<string, unknown> | undefined;
    Object.defineProperty(window, "desktopBridge", {
      configurable: true,
      get: () => bridge,
      set: (value: Record<string, unknown>) => {
        bridge = Object.assign(value, {
          getClientSettings: async () => ({
            turnCompletionChimeEnabled: true,
            turnCompletionChimeSound: { selection: "blip", custom: null },
            turnCompletionChimeVolume: 80,
          }),
        });
      },
    });
  });
}

const plays = (page: Page) => page.evaluate(() => (window as unknown as { plays: number }).plays);

/** Opens the page on `openThread` with its clock installed; the watched rows are listed before the clock stops. */
async function openFrozen(page: Page, route: string, watched: ReadonlyArray<string>): Promise<void> {
  await withBlip(page);
  await page.clock.install();
  await workspace().open(page, route);
  for (const threadId of watched) await row(page, threadId).waitFor({ timeout: 60_000 });
  // the page's clock keeps running until it stops here; the margin covers the time this call takes under load
  await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 10_000);
}

interface TurnView {
  readonly latestTurn?: { readonly turnId?: string; readonly completedAt?: string | null } | null;
}
const latestTurn = (thread: unknown) => (thread as TurnView).latestTurn ?? null;

/** Waits until the server has finished the thread's turn and the page shows the thread handed back. */
async function handedBack(page: Page, threadId: string): Promise<void> {
  await workspace().waitForThread(threadId, "the turn to complete", (thread) => Boolean(latestTurn(thread)?.completedAt));
  await expect.poll(() => row(page, threadId).getAttribute("data-status"), { timeout: 60_000 }).toBe("ready");
}

/** Runs a thread's first turn on the server and waits until the page shows the thread handed back. */
async function finishTurn(page: Page, threadId: string): Promise<void> {
  await workspace().startTurn(threadId, "Say hello.");
  await handedBack(page, threadId);
}

test("a thread resumed within the settle time plays nothing; one that stays done plays after exactly 1.5 s", async () => {
  const w = workspace();
  const { projectId } = await w.gitProject("Resume");
  const open = await w.thread(projectId, "Open thread");
  const resumed = await w.thread(projectId, "Resumed thread");
  const done = await w.thread(projectId, "Done thread");
  const page = await playground.isolate({ viewport: { width: 1200, height: 860 } });
  await openFrozen(page, `/${w.server.environmentId}/${open}`, [resumed, done]);

  await finishTurn(page, resumed);
  // no page time has passed since it was handed back: it goes straight back to work, and stays at it (the model
  // stalls mid-answer), so only the done thread can hand back below
  await w.startTurn(resumed, "Say hello again. kavri-stall");
  await expect.poll(() => row(page, resumed).getAttribute("data-status"), { timeout: 60_000 }).not.toBe("ready");
  await page.clock.runFor(2_000);
  expect(await plays(page)).toBe(0);

  await finishTurn(page, done);
  await page.clock.runFor(1_499);
  expect(await plays(page)).toBe(0);
  await page.clock.runFor(1);
  expect(await plays(page)).toBe(1);
}, 300_000);

test("six threads finishing together play once", async () => {
  const w = workspace();
  const { projectId } = await w.gitProject("Six");
  const open = await w.thread(projectId, "Open thread");
  const six: string[] = [];
  for (let index = 1; index <= 6; index += 1) six.push(await w.thread(projectId, `Background ${index}`));
  const page = await playground.isolate({ viewport: { width: 1200, height: 860 } });
  await openFrozen(page, `/${w.server.environmentId}/${open}`, six);

  // One owner socket carries the checks' calls one at a time (each takes the next message): the turns start in
  // turn, then all six run and finish together.
  for (const threadId of six) await w.startTurn(threadId, "Say hello.");
  await Promise.all(six.map((threadId) => handedBack(page, threadId)));
  await page.clock.runFor(2_000);
  expect(await plays(page)).toBe(1);
  await shot(page, "8-six-finished");
}, 300_000);

test("a blip 400 ms after another plays; 300 ms after, it does not", async () => {
  const w = workspace();
  const { projectId } = await w.gitProject("Cooldown");
  const open = await w.thread(projectId, "Open thread");
  const [a, b, c, d] = [await w.thread(projectId, "A"), await w.thread(projectId, "B"), await w.thread(projectId, "C"), await w.thread(projectId, "D")];
  const page = await playground.isolate({ viewport: { width: 1200, height: 860 } });
  await openFrozen(page, `/${w.server.environmentId}/${open}`, [a!, b!, c!, d!]);

  for (const [first, second, gap, expected] of [
    [a!, b!, 400, 2],
    [c!, d!, 300, 1],
  ] as const) {
    const before = await plays(page);
    await finishTurn(page, first);
    await page.clock.runFor(gap);
    await finishTurn(page, second);
    await page.clock.runFor(2_000);
    expect(await plays(page)).toBe(before + expected);
  }
}, 300_000);

/** The desktop shell reports an update ready to download. */
const withAvailableDesktopUpdate = (page: Page) =>
  page.addInitScript(() => {
    let bridge: Record<string, unknown> | undefined;
    Object.defineProperty(window, "desktopBridge", {
      configurable: true,
      get: () => bridge,
      set: (value: Record<string, unknown>) => {
        const state = {
          enabled: true,
          status: "available",
          channel: "latest",
          currentVersion: "1.0.0",
          hostArch: "x64",
          appArch: "x64",
          runningUnderArm64Translation: false,
          availableVersion: "9.9.9",
          downloadedVersion: null,
          releaseNotes: [],
          downloadPercent: null,
          checkedAt: null,
          message: null,
          errorContext: null,
          canRetry: false,
        };
        bridge = Object.assign(value, { getUpdateState: async () => state, onUpdateState: () => () => undefined });
      },
    });
  });

test("a dismissed desktop update pill stays away across settings pages and back in the threads", async () => {
  const w = workspace();
  const page = await playground.isolate({ viewport: { width: 1200, height: 860 } });
  await withAvailableDesktopUpdate(page);
  await w.open(page, "/settings/general");
  const sidebar = page.getByTestId("sidebar");
  const dismiss = sidebar.getByRole("button", { name: "Dismiss update" });
  await dismiss.waitFor({ timeout: 60_000 });
  expect(await sidebar.getByText("Update available").count()).toBeGreaterThan(0);
  await dismiss.click();
  await expect.poll(() => sidebar.getByRole("button", { name: "Dismiss update" }).count()).toBe(0);

  const nav = sidebar.getByRole("navigation", { name: "Settings" });
  for (const pageName of ["Appearance", "Providers", "Keybindings"]) {
    // routed as the nav does; the pages, not the pointer, are under test
    await page.evaluate((name) => void (location.hash = `#/settings/${name.toLowerCase()}`), pageName);
    // the page has been drawn once its entry is the current one
    await nav.locator('[aria-current="page"]').filter({ hasText: pageName }).waitFor();
    expect(await sidebar.getByRole("button", { name: "Dismiss update" }).count()).toBe(0);
  }
  await shot(page, "9-desktop-pill-dismissed");
  // and in the threads view, whose sidebar lists threads instead of settings pages
  await page.evaluate(() => void (location.hash = "#/"));
  await nav.waitFor({ state: "detached", timeout: 30_000 });
  expect(await sidebar.getByRole("button", { name: "Dismiss update" }).count()).toBe(0);
}, 240_000);
