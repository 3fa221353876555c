// Notices and sounds against a real `kavri serve` whose claude CLI finishes turns against the loopback Messages API
// stand-in: a turn that finishes in another thread plays the chosen chime once, and a reload among finished threads
// plays nothing (playback observed through the page's audio element's own events); the finished chime's settings row
// cuts a clip in its editor. Over fixtures in the playground: the update pills in each tone and the notices of the
// toast stack (provider update prompt, server version notice, slow requests).
import { join } from "node:path";
import type { Page } from "playwright-core";
import { expect, test } from "vitest";
import { renderSynthSpec } from "../src/features/sounds/synth.ts";
import { encodeWavMono } from "../src/features/sounds/wav.ts";
import { animationsEndedWithin, playgroundBuilt, SCREENSHOT_ROOT, usePlayground } from "./harness.ts";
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
  // loaded again in a fresh page, as a reload does
  const again = await playground.isolate({ viewport: { width: 1200, height: 860 } });
  await withChime(again, "blip");
  await w.open(again, "/");
  await expect.poll(() => row(again, finished).getAttribute("data-status"), { timeout: 60_000 }).toBe("ready");
  await again.waitForTimeout(2_500);
  expect(await audioEvents(again)).toEqual([]);
}, 240_000);

test("the finished chime row cuts a clip from a picked file in its editor", async () => {
  const w = workspace();
  const page = await playground.isolate({ viewport: { width: 1200, height: 860 } });
  await w.open(page, "/settings/general");
  const row = page.locator("#turn-completion-chime");
  await row.waitFor({ timeout: 60_000 });
  await row.scrollIntoViewIfNeeded();
  expect(await row.getByRole("combobox", { name: "Finished chime sound" }).textContent()).toContain("Washing machine");
  await row.getByRole("button", { name: "Upload your own" }).click();
  const dialog = page.getByTestId("custom-chime-dialog");
  await dialog.waitFor();
  // two seconds of silence, then a short tune: the first selection starts where the sound does
  const tune = renderSynthSpec(
    {
      durationMs: 6_000,
      notes: [523.25, 659.25, 783.99, 1046.5].map((frequency, index) => ({ frequency, startMs: 2_000 + index * 600, durationMs: 900, gain: 0.6 })),
    },
    22_050,
  );
  await dialog.getByLabel("Audio file").setInputFiles({ name: "Tune.wav", mimeType: "audio/wav", buffer: Buffer.from(encodeWavMono(tune, 22_050)) });
  const readout = dialog.locator('[data-slot="chime-selection-readout"]');
  await expect.poll(() => readout.textContent(), { timeout: 30_000 }).toMatch(/^2\.00s to 6\.00s, keeping 4\.00s of 6\.00s · peak -\d+dB$/u);
  expect(await dialog.getByRole("button", { name: "Save sound" }).isEnabled()).toBe(true);
  await shot(page, "2-chime-editor");
  await dialog.getByRole("button", { name: "Save sound" }).click();
  await dialog.waitFor({ state: "hidden" });
  await expect.poll(() => row.getByRole("combobox", { name: "Finished chime sound" }).textContent()).toContain("Tune.wav");
  expect(await row.getByText("Stays on this device until you sign in.").isVisible()).toBe(true);
  await shot(page, "3-chime-settings");
}, 240_000);

test("the finished chime's play button keeps its width between Play and Stop, so its row does not shift", async () => {
  const w = workspace();
  const page = await playground.isolate({ viewport: { width: 1200, height: 860 } });
  await w.open(page, "/settings/general");
  const row = page.locator("#turn-completion-chime");
  await row.waitFor({ timeout: 60_000 });
  await row.scrollIntoViewIfNeeded();
  const play = row.locator("[data-slot='turn-completion-chime-control'] button").filter({ hasText: /Play|Stop/ });
  const switchControl = row.getByRole("switch", { name: "Play a chime when a thread finishes" });
  const picker = row.getByRole("combobox", { name: "Finished chime sound" });
  const boxes = async () => ({ button: await play.boundingBox(), switch: await switchControl.boundingBox(), picker: await picker.boundingBox() });
  const idle = await boxes();
  await row.getByRole("button", { name: "Play the finished chime" }).click();
  await row.getByRole("button", { name: "Stop the finished chime" }).waitFor();
  const playing = await boxes();
  await row.screenshot({ path: join(SCREENSHOT_ROOT, "notifications", "chime-row-playing.png") });
  await row.getByRole("button", { name: "Stop the finished chime" }).click();
  await row.getByRole("button", { name: "Play the finished chime" }).waitFor();
  await row.screenshot({ path: join(SCREENSHOT_ROOT, "notifications", "chime-row-idle.png") });
  expect(await play.innerText()).toBe("Play");
  expect(playing).toEqual(idle);
  expect(await boxes()).toEqual(idle);
}, 240_000);

test("update pills read each state, and a provider success leaves after its countdown", async () => {
  await playgroundBuilt();
  // the kit's server has no favicon
  playground.expectConsoleErrors(/favicon\.ico/u);
  const page = await playground.open("notifications");
  const pill = (name: string) => page.getByTestId(name);
  expect(await pill("pill-loading").locator('[data-slot="provider-update-pill"]').getAttribute("data-tone")).toBe("loading");
  expect(await pill("pill-error").textContent()).toContain("Codex v0.5.0 update failed");
  expect(await pill("pill-warning").textContent()).toContain("Codex still needs an update");
  expect(await pill("pill-success").locator('[data-slot="provider-update-countdown"]').count()).toBe(1);
  const downloading = pill("desktop-downloading").getByRole("button", { name: "Downloading update (42%)" });
  expect(await downloading.textContent()).toBe("Downloading (42%)");
  expect(await downloading.isDisabled()).toBe(true);
  expect(await pill("desktop-downloaded").getByRole("button").first().textContent()).toBe("Restart to update");
  expect(await pill("desktop-downloaded").getByRole("button", { name: "Dismiss update" }).count()).toBe(0);
  expect(await pill("desktop-available").getByRole("button", { name: "Dismiss update" }).count()).toBe(1);
  const intel = pill("desktop-intel-on-arm").getByRole("alert");
  expect(await intel.locator('[data-slot="alert-title"]').textContent()).toBe("Intel build on Apple Silicon");
  expect(await intel.locator('[data-slot="alert-description"]').textContent()).toContain("Restart to install the downloaded Apple Silicon build.");
  await shot(page, "4-update-pills");
  await expect.poll(() => pill("pill-success").locator('[data-slot="provider-update-pill"]').count(), { timeout: 10_000 }).toBe(0);
  await pill("desktop-available").getByRole("button", { name: "Dismiss update" }).click();
  await expect.poll(() => pill("desktop-available").getByRole("button").count()).toBe(0);
  // the playground builds beside the server checks; its wait is the build's, up to five minutes
}, 330_000);

test("a nightly's release notes open over its desktop pill and scroll under the pointer", async () => {
  await playgroundBuilt();
  playground.expectConsoleErrors(/favicon\.ico/u);
  const page = await playground.open("notifications");
  const pill = page.getByTestId("desktop-nightly").getByRole("button", { name: "Update 1.4.0-nightly.20261217 ready to download" });
  await pill.hover();
  const notes = page.locator('[data-slot="desktop-release-notes"]');
  await notes.waitFor();
  expect(await notes.locator("h3").allTextContents()).toEqual([
    "What's changed",
    ...[16, 15, 14, 13].map((day) => `Changes in 1.4.0-nightly.202612${day}`),
  ]);
  expect(await notes.locator("p").first().textContent()).toBe("Update 1.4.0-nightly.20261217 ready to download");
  // 30 rem wide, the panel's frame included
  expect(Math.round((await page.locator('[data-slot="tooltip-popup"]').filter({ has: notes }).boundingBox())!.width)).toBe(480);
  const box = (await notes.boundingBox())!;
  expect(await notes.evaluate((element) => element.scrollHeight > element.clientHeight)).toBe(true);
  // across the gap into the panel and a turn of the wheel: it stays open and scrolls. One move, as a hand crosses the
  // few pixels well within the trigger's close delay: driven step by step, a busy machine spends that delay between
  // two steps.
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.wheel(0, 200);
  await expect.poll(() => notes.evaluate((element) => element.scrollTop)).toBeGreaterThan(0);
  expect(await notes.isVisible()).toBe(true);
  await shot(page, "11-nightly-release-notes");
  await page.mouse.move(0, 0);
  await notes.waitFor({ state: "detached" });
  // run alone it waits for the playground's build, up to five minutes
}, 330_000);

test("the provider update prompt, the server version notice and the slow-request toast share the toast stack", async () => {
  await playgroundBuilt();
  // the kit's server has no favicon
  playground.expectConsoleErrors(/favicon\.ico/u);
  const page = await playground.open("notifications");
  await page.getByRole("button", { name: "Raise notices" }).click();
  const toast = (title: string) => page.locator('[data-slot="toast-popup"]').filter({ hasText: title }).first();
  await toast("Updates Available: 2 providers").waitFor();
  await toast("Server update available").waitFor();
  const slow = toast("Some requests are slow");
  await slow.waitFor();
  expect(await slow.textContent()).toContain("2 requests waiting longer than 15s.");
  // the stack opens under the pointer, showing every notice
  await slow.hover();
  await expect.poll(() => toast("Updates Available: 2 providers").isVisible()).toBe(true);
  await shot(page, "5-notices");
}, 330_000);

test("the server update's button and progress line in each form, and one program's offer led by its mark", async () => {
  await playgroundBuilt();
  playground.expectConsoleErrors(/favicon\.ico/u);
  const page = await playground.open("notifications");
  const parts = page.getByTestId("server-update");
  const lines = parts.locator('[data-slot="server-update-progress"]');
  expect(await lines.allTextContents()).toEqual([
    "Downloading…",
    "Waiting for coding sessions to finish…",
    "The kavricode@1.4.0 update ended before the server accepted the restart.",
  ]);
  // the failure's message is cut to the line and whole in its hover title
  const message = lines.nth(2).locator("[title]");
  expect(await message.evaluate((node) => node.scrollWidth > node.clientWidth)).toBe(true);
  expect(await parts.getByRole("button").allTextContents()).toEqual(["Update & restart", "Copy update command"]);
  expect(await parts.textContent()).toContain("Update the desktop app on that machine to update this server.");

  await page.getByRole("button", { name: "Raise one offer" }).click();
  const offer = page.locator('[data-slot="toast-popup"]').filter({ hasText: "Update Available: Claude v2.1.0" }).first();
  await offer.waitFor();
  const icon = offer.locator('[data-slot="provider-update-icon"]');
  expect(await icon.getAttribute("data-driver")).toBe("claudeAgent");
  // the mark and its download badge
  expect(await icon.locator("svg").count()).toBe(2);
  // the toast slides and fades in; the shot shows it settled
  await animationsEndedWithin(offer);
  await shot(page, "10-server-update-and-one-offer");
}, 330_000);

test("a provider in trouble raises its notice with Providers; a dismissal holds until the provider is healthy again", async () => {
  await playgroundBuilt();
  playground.expectConsoleErrors(/favicon\.ico/u);
  const page = await playground.open("notifications");
  await page.getByRole("button", { name: "Raise provider notice" }).click();
  const notice = page.locator('[data-slot="toast-popup"]').filter({ hasText: "Codex is unauthenticated" });
  await notice.waitFor();
  expect(await notice.textContent()).toContain("Sign in via the CLI to authenticate again.");
  await animationsEndedWithin(notice);
  await shot(page, "provider-notice");
  await notice.getByRole("button", { name: "Providers" }).click();
  expect(await page.evaluate(() => window.providerNotice.routes)).toEqual(["/settings/providers"]);
  // Dismissed, the same trouble stays quiet; once the provider is ready and fails again, it shows again.
  await notice.getByRole("button", { name: "Dismiss notification" }).click();
  await notice.waitFor({ state: "detached" });
  await page.evaluate(() => window.providerNotice.set("unauthenticated"));
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))));
  expect(await notice.count()).toBe(0);
  await page.evaluate(() => window.providerNotice.set("ready"));
  await page.evaluate(() => window.providerNotice.set("unauthenticated"));
  await notice.waitFor();
  // A limited provider is a warning with its own message.
  await page.evaluate(() => window.providerNotice.set("limited"));
  const limited = page.locator('[data-slot="toast-popup"]').filter({ hasText: "Codex provider status" });
  await limited.waitFor();
  expect(await limited.textContent()).toContain("Rate limited until 11:00.");
}, 330_000);
