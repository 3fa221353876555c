// The Connections page in chromium against real `kavri serve`s. The desktop's network access is the bridge
// stand-in answering as the exposure commands do (network access on, the server's own address advertised as a LAN
// endpoint); pairing links, client sessions and revocation are real calls to the server, and the paired client is a
// second browser context that opens the shared link.
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import type { BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, expect, test } from "vitest";
import { SCREENSHOT_ROOT, usePlayground } from "./harness.ts";
import { useRealWorkspace, type RealServer } from "./realWorkspace.ts";

const playground = usePlayground("connections-settings", { viewport: { width: 1200, height: 900 } });
const workspace = useRealWorkspace();

const shot = (page: Page, name: string) => page.screenshot({ path: join(SCREENSHOT_ROOT, "connections-settings", `${name}.png`), fullPage: true });

const e2e = (name: string) => fileURLToPath(new URL(`../../../tests/e2e/${name}.ts`, import.meta.url));

/** Before `open`: the bridge reports network access on, advertising the server's loopback address as a LAN endpoint. */
const withNetworkAccess = (page: Page, server: RealServer) =>
  page.addInitScript(
    ({ httpBase }) => {
      let bridge: Record<string, unknown> | undefined;
      Object.defineProperty(window, "desktopBridge", {
        configurable: true,
        get: () => bridge,
        set: (value: Record<string, unknown>) => {
          const exposure = { mode: "network-accessible", endpointUrl: httpBase, advertisedHost: "127.0.0.1", tailscaleServeEnabled: false, tailscaleServePort: 443 };
          value["getServerExposureState"] = async () => exposure;
          value["getAdvertisedEndpoints"] = async () => [
            {
              id: "desktop-lan:127.0.0.1",
              label: "Local network",
              provider: { id: "desktop-core", label: "Desktop", kind: "core", isAddon: false },
              httpBaseUrl: httpBase,
              wsBaseUrl: httpBase.replace(/^http/, "ws"),
              reachability: "lan",
              source: "desktop-core",
              status: "available",
              isDefault: true,
            },
          ];
          value["setServerExposureMode"] = () => Promise.reject("set_server_exposure_mode is not available in this build yet");
          value["setTailscaleServeEnabled"] = () => Promise.reject("set_tailscale_serve_enabled is not available in this build yet");
          bridge = value;
        },
      });
    },
    { httpBase: server.httpBase },
  );

let clientContexts: BrowserContext[] = [];
afterAll(async () => {
  for (const context of clientContexts) await context.close().catch(() => undefined);
});

/** A fresh browser (no desktop bridge) that opens the pairing link, as another device would. */
const openPairedClient = async (owner: Page, pairingUrl: string): Promise<Page> => {
  const context = await owner.context().browser()!.newContext({ viewport: { width: 1100, height: 800 } });
  clientContexts.push(context);
  const page = await context.newPage();
  await page.goto(`${workspace().appUrl}?pair=${encodeURIComponent(pairingUrl)}`, { waitUntil: "commit", timeout: 30_000 });
  await page.getByText("Connected", { exact: true }).first().waitFor({ timeout: 60_000 });
  return page;
};

const createLink = async (page: Page, label: string) => {
  await page.getByRole("button", { name: "Create link" }).click();
  const dialog = page.getByTestId("create-pairing-link-dialog");
  await dialog.getByPlaceholder("e.g. Living room iPad").fill(label);
  await dialog.getByRole("button", { name: "Create link" }).click();
  await dialog.waitFor({ state: "detached" });
  const row = page.getByTestId("pairing-link-row").filter({ hasText: label });
  await row.waitFor({ timeout: 30_000 });
  return row;
};

test("a pairing link shared from the page pairs a second browser, which is listed and loses its access when revoked", async () => {
  const w = workspace();
  const page = await playground.isolate({ viewport: { width: 1200, height: 900 } });
  await withNetworkAccess(page, w.server);
  await w.open(page, "/settings/connections");
  await page.getByText(`Reachable at ${w.server.httpBase}`).waitFor({ timeout: 60_000 });
  await page.getByText("No pairing links or client sessions.").waitFor({ timeout: 60_000 });
  // Nobody else is paired: there is no one to revoke.
  expect(await page.getByRole("button", { name: "Revoke others" }).isDisabled()).toBe(true);

  const row = await createLink(page, "Kitchen tablet");
  await row.getByText("Valid until used or revoked").waitFor();
  await row.getByRole("button", { name: "Share" }).click();
  const panel = row.getByTestId("pairing-share-panel");
  await panel.getByRole("img", { name: "Pairing link, scan to open on another device" }).waitFor();
  const url = (await panel.getByTestId("pairing-url").textContent())!.trim();
  expect(url).toMatch(new RegExp(`^${w.server.httpBase}/pair#token=.+`));
  await shot(page, "1-share-dialog-with-qr");

  const client = await openPairedClient(page, url);
  // The link is used up, and the paired browser appears among the clients, live.
  await row.waitFor({ state: "detached", timeout: 30_000 });
  const session = page.getByTestId("client-session-row");
  await session.first().waitFor({ timeout: 30_000 });
  expect(await session.count()).toBe(1);
  await expect.poll(() => page.getByRole("button", { name: "Revoke others" }).isEnabled(), { timeout: 30_000 }).toBe(true);
  await shot(page, "2-client-listed");

  await session.getByRole("button", { name: "Revoke" }).click();
  await page.getByText("No pairing links or client sessions.").waitFor({ timeout: 30_000 });
  // The revoked browser's server no longer lets it in.
  await client.getByText(/Connection failed|Reconnecting|Failed to connect/).first().waitFor({ timeout: 60_000 });
  await shot(client, "3-revoked-client");
}, 240_000);

test("\"Revoke others\" with one other client revokes it and says so", async () => {
  const w = workspace();
  const page = await playground.isolate({ viewport: { width: 1200, height: 900 } });
  await withNetworkAccess(page, w.server);
  await w.open(page, "/settings/connections");
  const row = await createLink(page, "Laptop");
  await row.getByRole("button", { name: "Share" }).click();
  const url = (await row.getByTestId("pairing-url").textContent())!.trim();
  await openPairedClient(page, url);
  await page.getByTestId("client-session-row").first().waitFor({ timeout: 30_000 });

  await page.getByRole("button", { name: "Revoke others" }).click();
  await page.getByText("Revoked 1 other client").waitFor({ timeout: 30_000 });
  await page.getByText("No pairing links or client sessions.").waitFor({ timeout: 30_000 });
  await shot(page, "4-revoked-others");
}, 240_000);
