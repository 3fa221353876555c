// Notices and sounds against a real `kavri serve` whose claude CLI finishes turns against the loopback Messages API
// stand-in: a turn that finishes in another thread plays the chosen chime once, and a reload among finished threads
// plays nothing. Playback is observed through the page's audio element's own events.
import { join } from "node:path";
import type { Page } from "playwright-core";
import { expect, test } from "vitest";
import { SCREENSHOT_ROOT, usePlayground } from "./harness.ts";
import { useRealWorkspace } from "./realWorkspace.ts";

const playground = usePlayground("notifications", { viewport: { width: 1200, height: 860 } });
const workspace = useRealWorkspace({ claude: true });

const shot = (page: Page, name: string) => page.screenshot({ path: join(SCREENSHOT_ROOT, "notifications", `${name}.png`) });
const row = (page: Page, threadId: string) => page.locator(`li[data-thread-key$=":${threadId}"]`).first();

interface AudioEvent {
  readonly type: string;
  readonly src: string;
  readonly at: number;
}

/**
 * The chime switched on with a chosen sound (the desktop shell's stored client settings), and every audio element's
 * "playing" and "ended" events recorded in `window.audioEvents`.
 */
async function withChime(page: Page, selection: string): Promise<void> {
  await page.addInitScript((chosen: string) => {
    const w = window as unknown as Record<string, unknown>;
    const events: AudioEvent[] = [];
    w["audioEvents"] = events;
    const watched = new WeakSet<HTMLMediaElement>();
    const play = HTMLMediaElement.prototype.play;
    HTMLMediaElement.prototype.play = function (this: HTMLMediaElement) {
      if (!watched.has(this)) {
        watched.add(this);
        for (const type of ["playing", "ended"]) this.addEventListener(type, () => events.push({ type, src: this.currentSrc, at: performance.now() }));
      }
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
            turnCompletionChimeSound: { selection: chosen, custom: null },
            turnCompletionChimeVolume: 80,
          }),
        });
      },
    });
  }, selection);
}

const audioEvents = (page: Page) => page.evaluate(() => (window as unknown as { audioEvents: AudioEvent[] }).audioEvents);

test("a turn that finishes while another thread is open plays the chosen chime once", async () => {
  const w = workspace();
  const { projectId } = await w.gitProject("Chime");
  const open = await w.thread(projectId, "Open thread");
  const background = await w.thread(projectId, "Background thread");
  const page = await playground.isolate({ viewport: { width: 1200, height: 860 } });
  await withChime(page, "chord");
  await w.open(page, `/${w.server.environmentId}/${open}`);
  await row(page, background).waitFor({ timeout: 60_000 });

  await w.startTurn(background, "Say hello.");
  await w.waitForThread(background, "the background turn to complete", (thread) => Boolean(thread.latestTurn?.completedAt));
  // the chord runs 700 ms; its end is the last event a single play makes
  await expect.poll(async () => (await audioEvents(page)).map((event) => event.type), { timeout: 30_000 }).toEqual(["playing", "ended"]);
  const [playing, ended] = await audioEvents(page);
  expect(playing!.src).toMatch(/^blob:/u);
  expect(ended!.at - playing!.at).toBeGreaterThan(500);
  expect(await page.evaluate(() => location.hash)).toContain(open);
  await shot(page, "1-chime-played");
}, 240_000);

test("reloading among finished threads plays nothing", async () => {
  const w = workspace();
  const { projectId } = await w.gitProject("Reload");
  const finished = await w.thread(projectId, "Finished thread");
  await w.startTurn(finished, "Say hello.");
  await w.waitForThread(finished, "the turn to complete", (thread) => Boolean(thread.latestTurn?.completedAt));
  const page = await playground.isolate({ viewport: { width: 1200, height: 860 } });
  await withChime(page, "blip");
  await w.open(page, "/");
  await expect.poll(() => row(page, finished).getAttribute("data-status"), { timeout: 60_000 }).toBe("ready");
  // past the settle time and the blip's length: a chime for the loaded thread would have played by now
  await page.waitForTimeout(2_500);
  expect(await audioEvents(page)).toEqual([]);
  await page.reload();
  await expect.poll(() => row(page, finished).getAttribute("data-status"), { timeout: 60_000 }).toBe("ready");
  await page.waitForTimeout(2_500);
  expect(await audioEvents(page)).toEqual([]);
}, 240_000);
