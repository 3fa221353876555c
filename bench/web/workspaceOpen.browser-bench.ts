// Time from opening the interface to a full project list, for a server with 200 projects and 2,000 threads: cold
// (a fresh browser profile) and warm (the same profile again, with the device cache filled by the first open).
// Prints figures, asserts only that the list arrived.
//
// Run from the repository root (needs a built kavri at build/native/apps/kavri/kavri or KAVRI_BIN):
//   npx vitest run --config bench/web/workspaceOpen.vitest.config.ts
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import type { PreviewServer } from "vite";
import { buildAndPreview, installDesktopBridgeStandIn } from "../../apps/web/browser-tests/builtInterface.ts";
import { afterAll, beforeAll, expect, inject, test } from "vitest";

const PROJECTS = 200;
const THREADS_PER_PROJECT = 10;
const e2e = (name: string) => fileURLToPath(new URL(`../../tests/e2e/${name}.ts`, import.meta.url));
const outDir = fileURLToPath(new URL("../../build/web-workspace-bench/", import.meta.url));

interface KavriServer {
  readonly port: number;
  readonly ownerToken: string;
  readonly stop: () => Promise<void>;
}
let harness: { startKavri: () => Promise<KavriServer>; cleanupKavri: () => Promise<void>; makeStateDir: () => Promise<string> };
let server: KavriServer;
let site: PreviewServer;
let appUrl: string;

beforeAll(async () => {
  harness = (await import(e2e("harness"))) as typeof harness;
  const http = (await import(e2e("http"))) as {
    issueTicket: (server: KavriServer, token: string) => Promise<string>;
    ticketSocketUrl: (server: KavriServer, ticket: string) => string;
  };
  const commands = (await import(e2e("commands"))) as {
    projectCreate: (root: string, title: string) => { projectId: string; command: unknown };
    threadCreate: (projectId: string, title: string) => { command: unknown };
  };
  const sockets = (await import(e2e("socket"))) as {
    openSocket: (url: string) => Promise<{ exchange: (frame: unknown) => Promise<string> }>;
    closeAllSockets: () => void;
  };
  server = await harness.startKavri();
  const owner = await sockets.openSocket(http.ticketSocketUrl(server, await http.issueTicket(server, server.ownerToken)));
  let id = 0;
  const dispatch = async (command: unknown) => {
    const frame = JSON.parse(await owner.exchange({ _tag: "Request", id: String(++id), tag: "orchestration.dispatchCommand", payload: command }));
    if (frame.exit?._tag !== "Success") throw new Error(`dispatch failed: ${JSON.stringify(frame)}`);
  };
  const workspace = await harness.makeStateDir();
  for (let p = 0; p < PROJECTS; p += 1) {
    const project = commands.projectCreate(`${workspace}/p${p}`, `Project ${p}`);
    await dispatch(project.command);
    for (let t = 0; t < THREADS_PER_PROJECT; t += 1) await dispatch(commands.threadCreate(project.projectId, `Thread ${p}.${t}`).command);
  }
  sockets.closeAllSockets();
  ({ site, appUrl } = await buildAndPreview(outDir));
});

afterAll(async () => {
  await site?.close();
  await server?.stop();
  await harness?.cleanupKavri();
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
