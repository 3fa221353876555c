// The built interface in chromium against a real `kavri serve`: a stand-in for the desktop bridge, installed before
// any page script as the shell's would be, hands over the server's addresses and token; the page must reach a
// connected primary environment.
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import type { Page, Route } from "playwright-core";
import type { PreviewServer } from "vite";
import { afterAll, beforeAll, expect, test } from "vitest";
import { installDesktopBridgeStandIn, previewProductBuild } from "./builtInterface.ts";
import { failOnConsoleErrors, SCREENSHOT_ROOT, usePlayground } from "./harness.ts";

interface KavriServer {
  readonly port: number;
  readonly ownerToken: string;
  readonly environmentId: string;
  readonly stop: () => Promise<void>;
}
interface KavriHarness {
  readonly startKavri: () => Promise<KavriServer>;
  readonly cleanupKavri: () => Promise<void>;
}

// The end-to-end harness lives in its own TypeScript project; it is loaded by path so this project does not compile it.
const harnessPath = fileURLToPath(new URL("../../../tests/e2e/harness.ts", import.meta.url));

const playground = usePlayground("app-shell");
failOnConsoleErrors();
let harness: KavriHarness;
let server: KavriServer;
let site: PreviewServer;
let appUrl: string;

beforeAll(async () => {
  harness = (await import(harnessPath)) as KavriHarness;
  server = await harness.startKavri();
  ({ site, appUrl } = await previewProductBuild());
}, 120_000);

afterAll(async () => {
  await site?.close();
  await server?.stop();
  await harness?.cleanupKavri();
});


test("boots from the splash to a connected primary environment", async () => {
  const page = await playground.isolate({ colorScheme: "dark" });
  await installDesktopBridgeStandIn(page, server);
  const consoleLines: Array<string> = [];
  page.on("console", (message) => consoleLines.push(`${message.type()}: ${message.text()}`));
  // Hold the application code back until the splash has been captured.
  let release: () => void = () => undefined;
  const held = new Promise<void>((resolve) => (release = resolve));
  await page.route("**/assets/*.js", async (route: Route) => {
    await held;
    await route.continue();
  });
  await page.goto(appUrl, { waitUntil: "commit" });
  await page.waitForSelector("#boot-shell-logo");
  await page.waitForFunction(() => (document.querySelector("#boot-shell-logo") as HTMLImageElement).complete);
  expect(await page.evaluate(() => document.documentElement.classList.contains("dark"))).toBe(true);
  await page.screenshot({ path: join(SCREENSHOT_ROOT, "app-shell", "splash.png") });
  release();

  // The home page answers from the connected environment: its usage history (this server is not linked to a pool).
  const home = page.locator("[data-slot='qlix-home-unavailable'][data-reason='state-missing']");
  await home.waitFor({ timeout: 30_000 });
  expect(await page.locator("#boot-shell").count()).toBe(0);
  // the server's code for "no pool link" reads as words, never as the code
  const said = await home.textContent();
  expect(said).toContain("This environment is not linked to a QLIX pool, so there is nothing to chart yet.");
  expect(said).not.toContain("state-missing");
  // The shell snapshot arrived: the start button waits for every environment's shell, and there is no project yet.
  await page.getByTestId("qlix-home-start").filter({ hasText: "Add a project" }).first().waitFor({ timeout: 30_000 });

  // The shell reaches the device cache, where the next start reads it before connecting.
  const readCachedShell = () =>
    page.evaluate(
      (environmentId) =>
        new Promise<string | null>((resolve) => {
          const open = indexedDB.open("kavricode:connection-runtime");
          open.onsuccess = () => {
            const db = open.result;
            const read = db.transaction("shell").objectStore("shell").get(environmentId);
            read.onsuccess = () => {
              db.close();
              resolve(typeof read.result === "string" ? read.result : null);
            };
            read.onerror = () => resolve(null);
          };
          open.onerror = () => resolve(null);
        }),
      server.environmentId,
    );
  let cached: string | null = null;
  for (const deadline = Date.now() + 15_000; cached === null && Date.now() < deadline; ) {
    cached = await readCachedShell();
    if (cached === null) await page.waitForTimeout(200);
  }
  if (cached === null) throw new Error(`the shell never reached the device cache; page console:\n${consoleLines.join("\n")}`);
  expect(JSON.parse(cached)).toMatchObject({ schemaVersion: 1, environmentId: server.environmentId });
}, 120_000);

test("without a desktop bridge the page runs as a plain browser page with no primary", async () => {
  const page = await playground.isolate();
  const warnings: Array<string> = [];
  page.on("console", (message) => {
    if (message.type() === "error") warnings.push(message.text());
  });
  // the product build's first load is slow on a loaded machine
  await page.goto(appUrl, { timeout: 60_000 });
  await page.getByText("No environments yet.").waitFor({ timeout: 15_000 });
  expect(await page.evaluate(() => "desktopBridge" in window)).toBe(false);
  expect(warnings.filter((text) => text.startsWith("[KavriCode]"))).toEqual([]);
});
