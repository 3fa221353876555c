// Settings of the desktop program that act on the shell or the account pool say what became of them, used by
// mouse in `kavri-desktop` on a private X display: Check for Updates with the update feed out of reach says the
// check failed and why; the Nightly track, which this shell cannot follow, says so as the select goes back to
// Stable; and the Discord presence switch, on a machine with no pool link, saves without a warning that it did not.
import { generateKeyPairSync, randomBytes } from "node:crypto";
import { createServer } from "node:net";
import { rm } from "node:fs/promises";
import { afterAll, beforeAll, describe, expect, it } from "vitest";

import { captureDrawn, desktopBin, findElement, startDesktop, startDisplay, type Desktop } from "./desktopHarness.ts";
import { waitFor } from "./harness.ts";

let display = "";
let stopDisplay: () => Promise<void> = async () => {};
let desktop: Desktop;

/** A loopback port nothing listens on: the feed's address with no network behind it. */
const closedPort = () =>
  new Promise<number>((resolve) => {
    const server = createServer().listen(0, "127.0.0.1", () => {
      const { port } = server.address() as { port: number };
      server.close(() => resolve(port));
    });
  });

/** A minisign public key file, so that the updater is set up and its check really goes to the feed. */
const publicKeyFile = () => {
  const raw = Buffer.from(generateKeyPairSync("ed25519").publicKey.export({ format: "jwk" }).x!, "base64url");
  return `untrusted comment: update check key\n${Buffer.concat([Buffer.from("Ed"), randomBytes(8), raw]).toString("base64")}\n`;
};

beforeAll(async () => {
  desktopBin();
  ({ display, stop: stopDisplay } = await startDisplay());
  desktop = await startDesktop({
    display,
    env: { KAVRI_DESKTOP_UPDATE_FEED: `http://127.0.0.1:${await closedPort()}/{{target}}/{{arch}}/feed.json`, KAVRI_DESKTOP_UPDATE_PUBKEY: publicKeyFile() },
  });
}, 120_000);

afterAll(async () => {
  const home = desktop?.home;
  await desktop?.stop();
  if (home) await rm(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  await stopDisplay();
});

const click = async (selector: string, using: "css selector" | "xpath" = "css selector") =>
  desktop.webdriver("POST", `/element/${await findElement(desktop, using, selector)}/click`, {});
const toasts = () => desktop.exec<string[]>(`return [...document.querySelectorAll('[data-slot="toast-popup"]')].map((toast) => toast.textContent)`);
const toastWith = (text: string) => waitFor(`a toast with ${JSON.stringify(text)}`, async () => (await toasts()).find((toast) => toast.includes(text)), 30_000);
/** Captures the window once the toasts have slid into place, so the screenshot shows what the user reads. */
const captureSettled = async (name: string) => {
  await waitFor(
    "the toasts to settle",
    async () =>
      (await desktop.exec<boolean>(
        `return [...document.querySelectorAll('[data-slot="toast-popup"]')].every((toast) => toast.getAnimations({ subtree: true }).every((animation) => animation.playState !== "running"))`,
      ))
        ? true
        : undefined,
    10_000,
  );
  await captureDrawn(desktop, display, name);
};
const open = async (route: string) => {
  await desktop.exec(`location.hash = ${JSON.stringify(`#${route}`)}`);
  await waitFor(`the page at ${route}`, async () => ((await desktop.exec<string>("return location.hash")) === `#${route}` ? true : undefined), 10_000);
};

describe("desktop settings that say what they did", () => {
  it("a check for updates without a reachable feed says it failed, and why", async () => {
    await waitFor("the home page", async () => ((await desktop.exec<boolean>("return document.body.innerText.includes('No projects yet')")) ? true : undefined), 60_000);
    await open("/settings/general");
    await waitFor(
      "the update button to take a check",
      async () => ((await desktop.exec<boolean>(`return document.querySelector('[data-testid="settings-update-button"]')?.disabled === false`)) ? true : undefined),
      30_000,
    );
    await click('[data-testid="settings-update-button"]');
    const toast = await toastWith("Could not check for updates");
    // the reason is the one the program's update state gives
    const state = await desktop.execAsync<{ status: string; message: string | null }>(
      "const done = arguments[arguments.length - 1]; window.desktopBridge.getUpdateState().then(done, () => done(null));",
    );
    expect(state.status).toBe("error");
    expect(state.message).toBeTruthy();
    expect(toast).toContain(state.message!);
    await captureSettled("settings-update-check-failed");
  }, 120_000);

  it("the Nightly track, which this program cannot follow, says so as the select goes back to Stable", async () => {
    await click('button[aria-label="Update track"]');
    await click("//*[@role='option'][normalize-space(.)='Nightly']", "xpath");
    const toast = await toastWith("Could not change update track");
    expect(toast).toContain("This build follows the Stable track only.");
    expect(await desktop.exec<string>(`return document.querySelector('button[aria-label="Update track"]').textContent.trim()`)).toBe("Stable");
    await captureSettled("settings-update-track-refused");
  }, 60_000);

  it("Discord presence switched on and off without a pool link saves without a warning", async () => {
    await open("/settings/qlix");
    // counts the pool's answers to the preference writes, so that the check looks for a warning once both are in
    await desktop.exec(`
      window.__presenceAnswers = 0;
      const send = WebSocket.prototype.send;
      WebSocket.prototype.send = function (data) {
        const frame = typeof data === "string" && data.includes('"qlix.setPresencePrefs"') ? JSON.parse(data) : null;
        if (frame) {
          const answered = (event) => {
            const replies = typeof event.data === "string" ? [JSON.parse(event.data)].flat() : [];
            if (replies.some((reply) => reply && reply._tag === "Exit" && String(reply.requestId) === String(frame.id))) {
              window.__presenceAnswers += 1;
              this.removeEventListener("message", answered);
            }
          };
          this.addEventListener("message", answered);
        }
        return send.call(this, data);
      };`);
    const presence = '[role="switch"][aria-label="Discord presence"]';
    const checked = () => desktop.exec<string>(`return document.querySelector('${presence}').getAttribute("aria-checked")`);
    const answers = (count: number) =>
      waitFor(`${count} answers of the pool`, async () => ((await desktop.exec<number>("return window.__presenceAnswers")) >= count ? true : undefined), 20_000);
    await click(presence);
    await answers(1);
    expect(await checked()).toBe("true");
    await click(presence);
    await answers(2);
    expect(await checked()).toBe("false");
    await captureSettled("settings-discord-presence");
    expect((await toasts()).filter((toast) => toast.includes("did not save"))).toEqual([]);
  }, 60_000);
});
