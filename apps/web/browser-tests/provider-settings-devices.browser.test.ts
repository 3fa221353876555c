// The Providers page with a second device in chromium: two real `kavri serve`s, the second reached as a
// desktop-local backend paired with a credential of its own and holding an instance added by its owner. The page
// lists both devices and starts on its own one; after picking the second it shows that server's providers (its added
// instance with the server's status and version), and the Git row keeps describing the page's own device. The paired
// session holds the operate scope, so it edits that server's providers (a switch, a name and a new instance, by mouse
// and keyboard, land in its settings.json); the fields that choose the program stay the second server's owner's,
// disabled, and say so.
import { execFileSync } from "node:child_process";
import { randomUUID } from "node:crypto";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, expect, test } from "vitest";
import { SCREENSHOT_ROOT, usePlayground } from "./harness.ts";
import { useRealWorkspace, type RealServer } from "./realWorkspace.ts";

const playground = usePlayground("provider-settings", { viewport: { width: 1200, height: 900 } });
const workspace = useRealWorkspace();

const shot = (page: Page, name: string) => page.screenshot({ path: join(SCREENSHOT_ROOT, "provider-settings", `${name}.png`), fullPage: true });

const secondSettings = (): unknown => {
  const file = join(second!.stateDir, "settings.json");
  return existsSync(file) ? (JSON.parse(readFileSync(file, "utf8")) as unknown) : null;
};

const e2e = (name: string) => fileURLToPath(new URL(`../../../tests/e2e/${name}.ts`, import.meta.url));
let second: RealServer | undefined;
let credential = "";
beforeAll(async () => {
  const harness = (await import(e2e("harness"))) as { startKavri: (o?: { env?: Record<string, string> }) => Promise<RealServer> };
  const http = (await import(e2e("http"))) as {
    createPairingLink: (server: RealServer, body?: { readonly label?: string; readonly scopes?: ReadonlyArray<string> }) => Promise<{ credential: string }>;
    issueTicket: (server: RealServer, token: string) => Promise<string>;
    ticketSocketUrl: (server: RealServer, ticket: string) => string;
  };
  const sockets = (await import(e2e("socket"))) as { openSocket: (url: string) => Promise<{ exchange: (frame: unknown) => Promise<string> }> };
  second = await harness.startKavri({ env: { PATH: `${fileURLToPath(new URL("../../../node_modules/.bin", import.meta.url))}:${process.env["PATH"] ?? ""}` } });
  credential = (await http.createPairingLink(second, { label: "Second machine" })).credential;
  // Only the owner may add instances: the second server's own owner adds one.
  const owner = await sockets.openSocket(http.ticketSocketUrl(second, await http.issueTicket(second, second.ownerToken)));
  const patch = { providerInstances: { codex_second_box: { driver: "codex", displayName: "Second box Codex" } } };
  const answer = JSON.parse(await owner.exchange({ _tag: "Request", id: randomUUID(), tag: "server.updateSettings", payload: { patch } })) as { exit?: { _tag: string } };
  if (answer.exit?._tag !== "Success") throw new Error(`the second server refused the instance: ${JSON.stringify(answer)}`);
}, 300_000);
afterAll(async () => {
  await second?.stop();
});

/** Before `open`: the desktop hands the page the second server as another local backend. */
const withSecondDevice = (page: Page) =>
  page.addInitScript(
    (secondary) => {
      let bridge: Record<string, unknown> | undefined;
      Object.defineProperty(window, "desktopBridge", {
        configurable: true,
        get: () => bridge,
        set: (value: Record<string, unknown>) => {
          const own = value["getLocalEnvironmentBootstraps"] as () => unknown[];
          const device = { id: "wsl:second", label: "Second machine", httpBaseUrl: `${secondary.httpBase}/`, wsBaseUrl: `${secondary.wsBase}/`, bootstrapToken: secondary.credential };
          value["getLocalEnvironmentBootstraps"] = () => [...own(), device];
          bridge = value;
        },
      });
    },
    { httpBase: second!.httpBase, wsBase: second!.wsBase, credential },
  );

test("a second device's providers come from its own server; the Git row stays on this machine", async () => {
  const w = workspace();
  const page = await playground.isolate({ viewport: { width: 1200, height: 900 } });
  await withSecondDevice(page);
  await w.open(page, "/settings/providers");

  const remote = page.getByRole("button", { name: /Second machine/ });
  await remote.waitFor({ timeout: 60_000 });
  // The page's own device is chosen first: the second server's instance is not among its cards.
  await expect.poll(() => remote.getAttribute("aria-pressed")).toBe("false");
  await page.getByRole("button", { name: "Add provider instance" }).waitFor({ timeout: 60_000 });
  const added = page.locator('[data-slot="provider-instance-card"][data-instance-id="codex_second_box"]');
  expect(await added.count()).toBe(0);

  await remote.click();
  await expect.poll(() => remote.getAttribute("aria-pressed")).toBe("true");
  await added.waitFor({ timeout: 60_000 });
  await added.getByText("Second box Codex").waitFor();
  // The second server reports its added instance: the card shows the Codex program's version, not a pending check.
  await added.getByText(/^v\d/).waitFor({ timeout: 30_000 });

  // A paired session allowed to operate edits the second server's providers: nothing is read-only.
  await page.getByRole("button", { name: "Add provider instance" }).waitFor({ timeout: 30_000 });
  expect(await page.getByText("Limited permissions").count()).toBe(0);
  const instance = () => (secondSettings() as { providerInstances?: Record<string, { enabled?: boolean; displayName?: string }> } | null)?.providerInstances?.["codex_second_box"];
  const toggle = added.locator('[aria-label="Enable Second box Codex"]');
  await toggle.click();
  await expect.poll(instance, { timeout: 20_000 }).toMatchObject({ enabled: false });
  // the switch shows what the second server's settings say once their change has come back to this page
  await expect.poll(() => toggle.getAttribute("aria-checked")).toBe("false");

  // Its details: the name is the session's to change, the program, its folders, arguments and environment are not.
  await page.getByRole("button", { name: "Toggle Second box Codex details" }).click();
  const note = added.locator('[data-slot="provider-owner-only-note"]');
  await note.waitFor();
  expect(await note.textContent()).toContain(
    "Only the owner of Second machine can change the program, its folders, launch arguments and environment variables: they decide what runs on that machine.",
  );
  for (const field of ["binaryPath", "homePath", "shadowHomePath", "launchArgs"])
    expect(await added.locator(`#provider-instance-codex_second_box-${field}`).isDisabled()).toBe(true);
  expect(await added.locator('[data-slot="provider-environment"]').getByRole("button", { name: "Add" }).isDisabled()).toBe(true);
  const name = added.getByRole("textbox", { name: "Display name" });
  expect(await name.isDisabled()).toBe(false);
  await name.click();
  await name.press("ControlOrMeta+a");
  await page.keyboard.type("Build box Codex");
  await name.press("Enter");
  await expect.poll(instance, { timeout: 20_000 }).toMatchObject({ displayName: "Build box Codex", enabled: false });
  await added.getByText("Build box Codex").first().waitFor();
  expect(await page.getByText("Could not save provider settings").count()).toBe(0);
  await shot(page, "14-second-device-operate");

  // Adding an instance of a shipped program is the session's as well; the fields that would choose its program are not.
  await page.getByRole("button", { name: "Add provider instance" }).click();
  const dialog = page.locator('[data-testid="add-provider-instance-dialog"]');
  await dialog.getByRole("radio", { name: /Claude/ }).click();
  await dialog.getByRole("button", { name: "Next" }).click();
  await dialog.getByRole("textbox", { name: "Label" }).fill("Second box Claude");
  await dialog.getByRole("button", { name: "Next" }).click();
  await dialog.locator('[data-slot="provider-owner-only-note"]').waitFor();
  for (const field of ["binaryPath", "homePath", "launchArgs"]) expect(await dialog.locator(`#add-provider-claudeAgent-${field}`).isDisabled()).toBe(true);
  await shot(page, "15-second-device-wizard");
  await dialog.getByRole("button", { name: "Add instance" }).click();
  await expect
    .poll(() => (secondSettings() as { providerInstances?: Record<string, unknown> } | null)?.providerInstances?.["claudeAgent_second_box_claude"], { timeout: 20_000 })
    .toEqual({ driver: "claudeAgent", enabled: true, displayName: "Second box Claude" });
  await page.locator('[data-slot="provider-instance-card"][data-instance-id="claudeAgent_second_box_claude"]').waitFor();
  expect(await page.getByText("Could not save provider settings").count()).toBe(0);

  // The Git row still describes this machine's own server.
  await page.getByText(execFileSync("git", ["--version"], { encoding: "utf8" }).trim(), { exact: true }).waitFor({ timeout: 20_000 });
  await shot(page, "16-second-device");
}, 240_000);
