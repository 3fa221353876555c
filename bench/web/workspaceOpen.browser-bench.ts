// Time from opening the interface to a full project list, for a server with 200 projects and 2,000 threads: cold
// (a fresh browser profile) and warm (the same profile again, with the device cache filled by the first open).
// Prints figures, asserts only that the list arrived.
//
// Run from the repository root (needs a built kavri at build/native/apps/kavri/kavri or KAVRI_BIN):
//   npx vitest run --config bench/web/workspaceOpen.vitest.config.ts
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import type { PreviewServer } from "vite";
import { startSeededServer, type SeededServer } from "./seededServer.ts";
import { buildAndPreview, installDesktopBridgeStandIn } from "../../apps/web/browser-tests/builtInterface.ts";
import { afterAll, beforeAll, expect, inject, test } from "vitest";

const PROJECTS = 200;
const THREADS_PER_PROJECT = 10;
const outDir = fileURLToPath(new URL("../../build/web-workspace-bench/", import.meta.url));

let server: SeededServer;
let site: PreviewServer;
let appUrl: string;

beforeAll(async () => {
  server = await startSeededServer(PROJECTS, THREADS_PER_PROJECT);
  ({ site, appUrl } = await buildAndPreview(outDir));
});

afterAll(async () => {
  await site?.close();
  await server?.stop();
  await server?.cleanup();
});


test("open to project list, 200 projects and 2,000 threads", async () => {
  const browser = await chromium.connect(inject("browserEndpoint"));
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  await installDesktopBridgeStandIn(context, server);
  const page = await context.newPage();
  const open = async () => {
    const started = performance.now();
    await page.goto(appUrl, { waitUntil: "commit", timeout: 60_000 });
    // Every project is an entry of the sidebar's project scope menu; the threads show as rows of the thread list.
    await page.waitForFunction(
      (count) =>
        document.querySelectorAll("[data-testid=project-scope-menu] [data-project-key]").length === count &&
        document.querySelector("[data-testid=thread-list] [data-thread-key]") !== null,
      PROJECTS,
      { timeout: 60_000, polling: 10 },
    );
    return performance.now() - started;
  };
  const cold = await open();
  // Let the shell reach the device cache before the warm open.
  await page.waitForTimeout(2_000);
  const warm: number[] = [];
  for (let run = 0; run < 3; run += 1) warm.push(await open());
  warm.sort((a, b) => a - b);
  const rows = await page.evaluate(() => document.querySelectorAll("[data-testid=thread-list] [data-thread-key]").length);
  console.log(`load average ${(await import("node:os")).loadavg().map((n) => n.toFixed(1)).join(" ")}; thread rows in the list ${rows}`);
  console.log(`open to project list: cold ${cold.toFixed(0)} ms; warm median ${warm[1]!.toFixed(0)} ms (runs ${warm.map((ms) => ms.toFixed(0)).join(", ")})`);
  expect(cold).toBeGreaterThan(0);
  await browser.close();
});
