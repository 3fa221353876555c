// The desktop program's own update as the user meets it in the sidebar: the program reads a feed on this machine
// (signed with a key made for the run), the pill offers the newer version, its download shows its progress while
// the package is still arriving, and once the package is in and its signature holds the pill asks for a restart.
import { generateKeyPairSync, randomBytes, sign, type KeyObject } from "node:crypto";
import { createServer, type ServerResponse } from "node:http";
import { rm } from "node:fs/promises";
import { afterAll, beforeAll, describe, expect, it } from "vitest";

import { captureDrawn, desktopBin, startDesktop, startDisplay, type Desktop } from "./desktopHarness";

const delay = (ms: number) => new Promise<void>((done) => setTimeout(done, ms));

/** A minisign key pair: the public key file's text and a signer of the program's signature files. */
function minisignKeys(): { publicKeyFile: string; signFile: (data: Buffer) => string } {
  const { publicKey, privateKey } = generateKeyPairSync("ed25519");
  const raw = Buffer.from(publicKey.export({ format: "jwk" }).x!, "base64url");
  const id = randomBytes(8);
  const b64 = (...parts: Buffer[]) => Buffer.concat(parts).toString("base64");
  const ed = (data: Buffer, key: KeyObject) => sign(null, data, key);
  return {
    publicKeyFile: `untrusted comment: update check key\n${b64(Buffer.from("Ed"), id, raw)}\n`,
    signFile: (data) => {
      const signature = ed(data, privateKey);
      const trusted = "timestamp:1765900000\tfile:kavri-desktop";
      const global = ed(Buffer.concat([signature, Buffer.from(trusted)]), privateKey);
      return `untrusted comment: signature\n${b64(Buffer.from("Ed"), id, signature)}\ntrusted comment: ${trusted}\n${b64(global)}\n`;
    },
  };
}

const PACKAGE = randomBytes(512 * 1024);
let display = "";
let stopDisplay: () => Promise<void> = async () => {};
let desktop: Desktop | undefined;
let feedPort = 0;
const requests: string[] = [];
// the package's second half waits for the test, so the download is seen in flight
let releasePackage: () => void = () => {};
const packageHeld = new Promise<void>((done) => (releasePackage = done));
const keys = minisignKeys();

const feed = createServer((request, response: ServerResponse) => {
  const path = request.url ?? "/";
  requests.push(path);
  if (path === "/linux/x86_64/feed.json") {
    response.writeHead(200, { "content-type": "application/json" });
    response.end(
      JSON.stringify({ version: "9.1.0", url: `http://127.0.0.1:${feedPort}/package`, signature: keys.signFile(PACKAGE), notes: "Faster starts." }),
    );
    return;
  }
  if (path === "/package") {
    response.writeHead(200, { "content-type": "application/octet-stream", "content-length": String(PACKAGE.length) });
    response.write(PACKAGE.subarray(0, PACKAGE.length / 2));
    void packageHeld.then(() => response.end(PACKAGE.subarray(PACKAGE.length / 2)));
    return;
  }
  response.writeHead(404).end();
});

beforeAll(async () => {
  desktopBin();
  ({ display, stop: stopDisplay } = await startDisplay());
  await new Promise<void>((done) => feed.listen(0, "127.0.0.1", done));
  feedPort = (feed.address() as { port: number }).port;
});

afterAll(async () => {
  releasePackage();
  const home = desktop?.home;
  await desktop?.stop();
  if (home) await rm(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  feed.close();
  await stopDisplay();
});

interface Pill {
  readonly label: string;
  readonly action: string | null;
  readonly disabled: boolean;
  readonly dismissible: boolean;
}

const pill = (d: Desktop) =>
  d.exec<Pill | null>(`
    const root = document.querySelector('[data-slot="desktop-update-pill"]');
    const button = root && root.querySelector("button[data-update-action]");
    if (!button) return null;
    return {
      label: button.textContent.trim(),
      action: button.getAttribute("data-update-action"),
      disabled: button.disabled,
      dismissible: !!root.querySelector('button[aria-label="Dismiss update"]'),
    };`);

async function waitForPill(d: Desktop, what: string, check: (seen: Pill | null) => boolean, timeoutMs: number): Promise<Pill | null> {
  let seen: Pill | null = null;
  for (const started = Date.now(); Date.now() - started < timeoutMs; await delay(100)) {
    seen = await pill(d);
    if (check(seen)) return seen;
  }
  throw new Error(`the pill never showed ${what}; last seen ${JSON.stringify(seen)}; feed requests ${JSON.stringify(requests)}`);
}

describe("the desktop update pill", () => {
  it("offers the feed's newer version, shows the download in flight, then asks for a restart", async () => {
    desktop = await startDesktop({
      display,
      env: {
        KAVRI_DESKTOP_UPDATE_FEED: `http://127.0.0.1:${feedPort}/{{target}}/{{arch}}/feed.json`,
        KAVRI_DESKTOP_UPDATE_PUBKEY: keys.publicKeyFile,
      },
    });
    const d = desktop;
    // the program's first check comes 15 s after its start
    const offered = await waitForPill(d, "the offer", (seen) => seen?.action === "download", 45_000);
    expect(offered).toEqual({ label: "Update available", action: "download", disabled: false, dismissible: true });
    expect(requests).toEqual(["/linux/x86_64/feed.json"]);
    await captureDrawn(d, display, "update-1-available");

    await d.exec(`document.querySelector('[data-slot="desktop-update-pill"] button[data-update-action]').click()`);
    const downloading = await waitForPill(d, "the download in flight", (seen) => seen?.label === "Downloading (50%)", 20_000);
    expect(downloading).toMatchObject({ disabled: true, dismissible: false });
    await captureDrawn(d, display, "update-2-downloading");

    releasePackage();
    const ready = await waitForPill(d, "the restart", (seen) => seen?.action === "install", 20_000);
    expect(ready).toEqual({ label: "Restart to update", action: "install", disabled: false, dismissible: false });
    const toast = await d.exec<string>(`return [...document.querySelectorAll('[data-slot="toast-popup"]')].map((t) => t.textContent).join("|")`);
    expect(toast).toContain("Update downloaded");
    await captureDrawn(d, display, "update-3-restart");
    expect(requests).toEqual(["/linux/x86_64/feed.json", "/package"]);
  }, 150_000);
});
