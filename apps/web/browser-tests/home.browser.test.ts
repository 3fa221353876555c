// The index route and the empty thread view against a real `kavri serve`: the thread view with no thread to show,
// the new-thread landing inviting a first project (its button opening the add-project flow), Mod+N starting a
// thread at once with one project, the default start page never starting one, and the landing opening its draft on
// the project with the newest user message across two environments (a second server as a desktop-local backend).
import { randomUUID } from "node:crypto";
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, expect, test } from "vitest";
import { SCREENSHOT_ROOT, usePlayground } from "./harness.ts";
import { useRealWorkspace, type RealServer } from "./realWorkspace.ts";

const playground = usePlayground("home", { viewport: { width: 1200, height: 860 } });
const workspace = useRealWorkspace();

const shot = (page: Page, name: string) => page.screenshot({ path: join(SCREENSHOT_ROOT, "home", `${name}.png`) });
const palette = (page: Page) => page.locator("[data-command-palette]");
const groupLabels = (page: Page) => palette(page).locator('[data-slot="command-group-label"]').allTextContents();
// Connected: the index (the account pool's home) shows the server's answer (it is not linked to a pool).
const connected = (page: Page) =>
  page.locator("[data-slot='qlix-home-unavailable'][data-reason='state-missing']").first().waitFor({ timeout: 60_000 });
const LONG = 180_000;

/** Before `open`: the client settings the desktop hands the page, and, when given, a second local backend. */
const withDesktop = (page: Page, settings: Record<string, unknown>, secondary: { httpBase: string; wsBase: string; credential: string } | null = null) =>
  page.addInitScript(
    ({ settings, secondary }) => {
      let bridge: Record<string, unknown> | undefined;
      Object.defineProperty(window, "desktopBridge", {
        configurable: true,
        get: () => bridge,
        set: (value: Record<string, unknown>) => {
          value["getClientSettings"] = async () => settings;
          if (secondary) {
            const own = value["getLocalEnvironmentBootstraps"] as () => unknown[];
            const second = { id: "wsl:test", label: "Second machine", httpBaseUrl: `${secondary.httpBase}/`, wsBaseUrl: `${secondary.wsBase}/`, bootstrapToken: secondary.credential };
            value["getLocalEnvironmentBootstraps"] = () => [...own(), second];
          }
          bridge = value;
        },
      });
    },
    { settings, secondary },
  );

// The second server of the two-environment check, with a socket of its owner's to make its project.
const e2e = (name: string) => fileURLToPath(new URL(`../../../tests/e2e/${name}.ts`, import.meta.url));
let second: RealServer | undefined;
let secondDispatch: ((command: Record<string, unknown>) => Promise<void>) | undefined;
let pairing: ((server: RealServer) => Promise<string>) | undefined;
beforeAll(async () => {
  const harness = (await import(e2e("harness"))) as { startKavri: () => Promise<RealServer> };
  const http = (await import(e2e("http"))) as {
    issueTicket: (server: RealServer, token: string) => Promise<string>;
    ticketSocketUrl: (server: RealServer, ticket: string) => string;
    createPairingLink: (server: RealServer) => Promise<{ credential: string }>;
  };
  const sockets = (await import(e2e("socket"))) as { openSocket: (url: string) => Promise<{ exchange: (frame: unknown) => Promise<string> }> };
  second = await harness.startKavri();
  const socket = await sockets.openSocket(http.ticketSocketUrl(second, await http.issueTicket(second, second.ownerToken)));
  secondDispatch = async (command) => {
    const answer = JSON.parse(await socket.exchange({ _tag: "Request", id: randomUUID(), tag: "orchestration.dispatchCommand", payload: command })) as {
      exit?: { _tag: string };
    };
    if (answer.exit?._tag !== "Success") throw new Error(`${String(command["type"])} was refused: ${JSON.stringify(answer)}`);
  };
  pairing = async (server) => (await http.createPairingLink(server)).credential;
}, 300_000);
afterAll(async () => {
  await second?.stop();
});

test("the thread view with no thread to show invites the user to pick or start one", async () => {
  const w = workspace();
  // The view asks the server for the thread it names, which answers that there is none.
  playground.expectConsoleErrors(/404 \(Not Found\)/);
  const page = await playground.isolate({ viewport: { width: 1200, height: 860 } });
  await w.open(page, `/${w.server.environmentId}/thread-that-is-not-there`);
  const empty = page.getByTestId("no-active-thread");
  await empty.waitFor({ timeout: 60_000 });
  expect(await empty.locator("header").textContent()).toBe("No active thread");
  expect(await empty.getByRole("heading").textContent()).toBe("Pick a thread to continue");
  await empty.getByText("Select an existing thread or create a new one to get started.").waitFor();
  await expect.poll(() => empty.getAttribute("data-shown")).toBe("true");
  await shot(page, "1-no-active-thread");
}, LONG);

test("with the new-thread start page and no projects the landing invites a first project; its button opens the add-project flow", async () => {
  const w = workspace();
  const page = await playground.isolate({ viewport: { width: 1200, height: 860 } });
  await withDesktop(page, { startPage: "draft" });
  await w.open(page, "/");
  const landing = page.getByTestId("home-landing");
  await expect.poll(() => landing.getAttribute("data-view"), { timeout: 60_000 }).toBe("welcome");
  await landing.getByText("What should we work on?").waitFor();
  await landing.getByText("Add a project to start your first thread.").waitFor();
  await shot(page, "2-landing-no-projects");
  await landing.getByRole("button", { name: "Add project" }).click();
  await palette(page).waitFor();
  // One connected environment: straight to the sources of a new project.
  await expect.poll(() => groupLabels(page)).toEqual(["Sources"]);
  expect(await page.evaluate(() => location.hash)).toBe("#/");
}, LONG);

test("with one project Mod+N starts a thread on it at once; the default start page never starts one", async () => {
  const w = workspace();
  const solo = await w.gitProject("Solo");
  await w.thread(solo.projectId, "Solo talk");
  const page = await playground.isolate({ viewport: { width: 1200, height: 860 } });
  await w.open(page, "/");
  await connected(page);
  await page.getByText("Solo talk").first().waitFor({ timeout: 60_000 });
  // The default start page is the dashboard: whatever loads, the index stays.
  await page.waitForTimeout(1_000);
  expect(await page.evaluate(() => location.hash)).toBe("#/");
  expect(await page.getByTestId("home-landing").count()).toBe(0);
  await shot(page, "3-default-start-page");

  await page.keyboard.press("Control+n");
  await page.waitForFunction(() => location.hash.startsWith("#/draft/"), undefined, { timeout: 30_000 });
  expect(await palette(page).count()).toBe(0);
  await expect.poll(() => page.getByTestId("draft-headline").textContent(), { timeout: 30_000 }).toBe("What should we build in Solo?");
}, LONG);

test("with projects in two environments the landing opens its draft on the project with the newest user message", async () => {
  const w = workspace();
  const older = await w.gitProject("Harbor");
  const olderThread = await w.thread(older.projectId, "Harbor talk");
  await w.startTurn(olderThread, "an older question", { createdAt: "2026-01-02T00:00:00.000Z" });
  // The second machine's project holds the newest message of all.
  const newerProject = `project-${randomUUID()}`;
  const newerThread = `thread-${randomUUID()}`;
  await secondDispatch!({
    type: "project.create",
    commandId: randomUUID(),
    projectId: newerProject,
    title: "Lighthouse",
    workspaceRoot: mkdtempSync(join(tmpdir(), "kavri-lighthouse-")),
    createWorkspaceRootIfMissing: false,
    defaultModelSelection: null,
    createdAt: "2026-01-01T00:00:00.000Z",
  });
  await secondDispatch!({
    type: "thread.create",
    commandId: randomUUID(),
    threadId: newerThread,
    projectId: newerProject,
    title: "Lighthouse talk",
    modelSelection: { instanceId: "codex", model: "gpt-5.2" },
    runtimeMode: "full-access",
    interactionMode: "default",
    branch: null,
    worktreePath: null,
    createdAt: "2026-01-01T00:00:00.000Z",
  });
  await secondDispatch!({
    type: "thread.turn.start",
    commandId: randomUUID(),
    threadId: newerThread,
    message: { messageId: randomUUID(), role: "user", text: "the newest question", attachments: [] },
    runtimeMode: "full-access",
    interactionMode: "default",
    createdAt: new Date(Date.now() + 60_000).toISOString(),
  });

  const page = await playground.isolate({ viewport: { width: 1200, height: 860 } });
  await withDesktop(page, { startPage: "draft" }, { httpBase: second!.httpBase, wsBase: second!.wsBase, credential: await pairing!(second!) });
  await w.open(page, "/");
  await page.waitForFunction(() => location.hash.startsWith("#/draft/"), undefined, { timeout: 60_000 });
  await expect.poll(() => page.getByTestId("draft-headline").textContent(), { timeout: 30_000 }).toBe("What should we build in Lighthouse?");
  await shot(page, "4-landing-draft-second-environment");
}, LONG);
