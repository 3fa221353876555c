// The Connections page in chromium against real `kavri serve`s. The desktop's network access is the bridge
// stand-in answering as the exposure commands do (network access on, the server's own address advertised as a LAN
// endpoint); pairing links, client sessions and revocation are real calls to the server, and the paired client is a
// second browser context that opens the shared link.
import { randomUUID } from "node:crypto";
import { mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import type { BrowserContext, Page } from "playwright-core";
import { afterEach, expect, test } from "vitest";
import { SCREENSHOT_ROOT, usePlayground } from "./harness.ts";
import { useRealWorkspace, type RealServer } from "./realWorkspace.ts";

// A Claude Code conversation stored on the server's machine, in Claude's own transcript layout.
const claudeHome = mkdtempSync(join(tmpdir(), "kavri-claude-home-"));
const storedSessionId = randomUUID();
mkdirSync(join(claudeHome, "projects", "-work-demo"), { recursive: true });
writeFileSync(
  join(claudeHome, "projects", "-work-demo", `${storedSessionId}.jsonl`),
  [
    { type: "user", cwd: "/work/demo", sessionId: storedSessionId, timestamp: "2026-12-01T10:00:00.000Z", message: { role: "user", content: "Fix the login redirect" } },
    {
      type: "assistant",
      cwd: "/work/demo",
      sessionId: storedSessionId,
      timestamp: "2026-12-01T10:00:05.000Z",
      message: { role: "assistant", model: "claude-sonnet-4-5", content: [{ type: "text", text: "The redirect now keeps the query." }] },
    },
  ]
    .map((line) => JSON.stringify(line))
    .join("\n") + "\n",
);

const playground = usePlayground("connections-settings", { viewport: { width: 1200, height: 900 } });
const workspace = useRealWorkspace({ env: { CLAUDE_CONFIG_DIR: claudeHome } });

// The settings scroll inside their own pane, so the viewport is the whole page.
const shot = (page: Page, name: string) => page.screenshot({ path: join(SCREENSHOT_ROOT, "connections-settings", `${name}.png`) });

const e2e = (name: string) => fileURLToPath(new URL(`../../../tests/e2e/${name}.ts`, import.meta.url));

/** What the desktop answers to successive WSL state reads: "fail" rejects as a failed command does; the last answer repeats. */
type WslAnswer = "fail" | { available: boolean; enabled: boolean; wslOnly: boolean; distro: string | null; distros: Array<{ name: string; isDefault: boolean }>; preflightError: string | null };
const NO_WSL: WslAnswer = { available: false, enabled: false, wslOnly: false, distro: null, distros: [], preflightError: null };

/**
 * Before `open`: the bridge reports network access on, advertising the server's loopback address as a LAN endpoint,
 * and answers the WSL state reads with `wsl` in turn.
 */
const withNetworkAccess = (page: Page, server: RealServer, wsl: ReadonlyArray<WslAnswer>) =>
  page.addInitScript(
    ({ httpBase, wsl }) => {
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
          // SSH password requests: the test raises them through `__sshPrompt`; answers are kept in `__sshAnswers`.
          const answers: Array<[string, string | null]> = [];
          const target = window as unknown as { __sshPrompt?: (request: unknown) => void; __sshAnswers: typeof answers };
          target.__sshAnswers = answers;
          value["onSshPasswordPrompt"] = (listener: (request: unknown) => void) => {
            target.__sshPrompt = listener;
            return () => void delete target.__sshPrompt;
          };
          value["resolveSshPasswordPrompt"] = async (requestId: string, password: string | null) => void answers.push([requestId, password]);
          const wslAnswers = [...wsl];
          value["getWslState"] = async () => {
            const next = wslAnswers.length > 1 ? wslAnswers.shift()! : wslAnswers[0]!;
            if (next === "fail") throw "get_wsl_state failed: the desktop did not answer";
            return next;
          };
          bridge = value;
        },
      });
    },
    { httpBase: server.httpBase, wsl },
  );

// Pages a check opens beside its own: closed when it ends, since a revoked client keeps reconnecting and every open
// page keeps rendering, which slows the checks after it.
let clientContexts: BrowserContext[] = [];
afterEach(async () => {
  for (const context of clientContexts) await context.close().catch(() => undefined);
  clientContexts = [];
});

/** A fresh browser (no desktop bridge) that opens the pairing link, as another device would. */
const openPairedClient = async (owner: Page, pairingUrl: string): Promise<Page> => {
  const context = await owner.context().browser()!.newContext({ viewport: { width: 1100, height: 800 } });
  clientContexts.push(context);
  const page = await context.newPage();
  await page.goto(`${workspace().appUrl}?pair=${encodeURIComponent(pairingUrl)}`, { waitUntil: "commit", timeout: 30_000 });
  // Paired: the environment is known, so the index shows the account pool's home (this browser has no primary
  // environment, so the home has no pool to chart) rather than the pairing form.
  await page.locator("[data-slot='qlix-home-unavailable']").waitFor({ timeout: 60_000 });
  return page;
};

/** The page with network access on, once the desktop's answer is shown. */
const openConnections = async (wsl: ReadonlyArray<WslAnswer> = [NO_WSL]): Promise<Page> => {
  const w = workspace();
  const page = await playground.isolate({ viewport: { width: 1200, height: 900 } });
  await withNetworkAccess(page, w.server, wsl);
  await w.open(page, "/settings/connections");
  await page.getByText(`Reachable at ${w.server.httpBase}`).waitFor({ timeout: 60_000 });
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

test("the WSL rows: none without WSL, a failed load says so and retries into the desktop's WSL backend", async () => {
  const none = await openConnections();
  const thisEnvironment = (page: Page) => page.locator("section", { has: page.getByRole("heading", { name: "This environment" }) });
  await thisEnvironment(none).getByRole("heading", { name: "Tailscale HTTPS" }).waitFor();
  expect(await none.getByText(/WSL/).count()).toBe(0);
  await shot(none, "0-page-overview");

  const page = await openConnections([
    "fail",
    { available: true, enabled: true, wslOnly: false, distro: "Ubuntu", distros: [{ name: "Ubuntu", isDefault: true }, { name: "Debian", isDefault: false }], preflightError: null },
  ]);
  const section = thisEnvironment(page);
  await section.getByText("Couldn't load the WSL backend state.").waitFor({ timeout: 30_000 });
  await section.getByText("Failed to load WSL state.").waitFor();
  await shot(page, "0b-wsl-load-failed");
  await section.getByRole("button", { name: "Retry" }).click();
  await section.getByText("Runs a second backend inside Ubuntu.").waitFor({ timeout: 30_000 });
  expect(await section.getByText("Couldn't load the WSL backend state.").count()).toBe(0);
  expect(await section.getByRole("switch", { name: "Enable WSL backend" }).getAttribute("aria-checked")).toBe("true");
  await section.getByRole("combobox", { name: "WSL distribution" }).getByText("Ubuntu").waitFor();
  await section.getByRole("heading", { name: "WSL only" }).waitFor();
  await shot(page, "0c-wsl-rows");
}, 120_000);

test("switching network access off asks first and says what happens, without promising a restart", async () => {
  const page = await openConnections();
  await page.getByRole("switch", { name: "Enable network access" }).click();
  const dialog = page.getByTestId("network-access-dialog");
  await dialog.getByText("Disable network access?").waitFor();
  expect(await dialog.getByText("KavriCode will limit this environment back to this machine.").count()).toBe(1);
  expect(await dialog.getByRole("button").allTextContents()).toEqual(["Cancel", "Disable"]);
  await shot(page, "0d-network-access-confirmation");
  await page.keyboard.press("Escape");
  await dialog.waitFor({ state: "hidden" });
  // Nothing changed: the page still reads as reachable.
  await page.getByText(`Reachable at ${workspace().server.httpBase}`).waitFor();
});

test("a pairing link shared from the page pairs a second browser, which is listed and loses its access when revoked", async () => {
  const w = workspace();
  const page = await openConnections();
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
  // The revoked browser's server no longer lets it in: its own Connections page says so on the saved server's row.
  await client.evaluate(() => void (window.location.hash = "#/settings/connections"));
  await client
    .getByTestId("saved-environment-row")
    .getByText(/Connection failed|Reconnecting|Failed to connect/)
    .first()
    .waitFor({ timeout: 60_000 });
  await shot(client, "3-revoked-client");
}, 240_000);

test("\"Revoke others\" with one other client revokes it and says so", async () => {
  const page = await openConnections();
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

test("a second server added by its pairing link is saved, connects, and its project's thread shows in the sidebar", async () => {
  const harness = (await import(e2e("harness"))) as { startKavri: () => Promise<RealServer> };
  const http = (await import(e2e("http"))) as {
    createPairingLink: (server: RealServer, body?: { readonly label?: string }) => Promise<{ credential: string }>;
    issueTicket: (server: RealServer, token: string) => Promise<string>;
    ticketSocketUrl: (server: RealServer, ticket: string) => string;
  };
  const sockets = (await import(e2e("socket"))) as { openSocket: (url: string) => Promise<{ exchange: (frame: unknown) => Promise<string> }> };
  const second = await harness.startKavri();
  try {
    const owner = await sockets.openSocket(http.ticketSocketUrl(second, await http.issueTicket(second, second.ownerToken)));
    const dispatch = async (command: Record<string, unknown>) => {
      const answer = JSON.parse(await owner.exchange({ _tag: "Request", id: randomUUID(), tag: "orchestration.dispatchCommand", payload: command })) as { exit?: { _tag: string } };
      if (answer.exit?._tag !== "Success") throw new Error(`the second server refused ${String(command["type"])}: ${JSON.stringify(answer)}`);
    };
    const projectId = `project-${randomUUID()}`;
    const createdAt = new Date().toISOString();
    await dispatch({
      type: "project.create",
      commandId: randomUUID(),
      projectId,
      title: "Second box project",
      workspaceRoot: mkdtempSync(join(tmpdir(), "kavri-second-project-")),
      createWorkspaceRootIfMissing: false,
      defaultModelSelection: null,
      createdAt,
    });
    await dispatch({
      type: "thread.create",
      commandId: randomUUID(),
      threadId: `thread-${randomUUID()}`,
      projectId,
      title: "Thread on the second box",
      modelSelection: { instanceId: "codex", model: "gpt-5.2" },
      runtimeMode: "full-access",
      interactionMode: "default",
      branch: null,
      worktreePath: null,
      createdAt,
    });
    const { credential } = await http.createPairingLink(second, { label: "This browser" });

    const page = await openConnections();
    await page.getByRole("button", { name: "Add environment" }).first().click();
    const dialog = page.getByTestId("add-environment-dialog");
    // A pasted pairing link fills both fields.
    await dialog.getByPlaceholder("devbox.example.com").fill(`${second.httpBase}/pair#token=${credential}`);
    await expect.poll(() => dialog.getByPlaceholder("PAIRCODE").inputValue()).toBe(credential);
    expect(await dialog.getByPlaceholder("devbox.example.com").inputValue()).toBe(second.httpBase);
    await dialog.getByRole("button", { name: "Add environment" }).click();
    await page.getByText("Backend added").waitFor({ timeout: 60_000 });
    await dialog.waitFor({ state: "detached" });
    const saved = page.getByTestId("saved-environment-row");
    await saved.getByRole("button", { name: "Disconnect" }).waitFor({ timeout: 60_000 });
    await shot(page, "5-second-server-added");
    // Back in the workspace (the page was opened on the settings, so there is no history to go back through), the
    // sidebar lists the second server's project.
    await page.evaluate(() => void (window.location.hash = "#/"));
    await page.getByText("Thread on the second box").first().waitFor({ timeout: 60_000 });
    await shot(page, "5b-second-server-project-in-sidebar");
  } finally {
    // The page stays connected to the second server, which stops here: a snapshot it asks for from then on is refused.
    const stopped = second.httpBase.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
    playground.expectConsoleErrors(new RegExp(`ERR_CONNECTION_REFUSED \\(${stopped}/`));
    await second.stop();
  }
}, 240_000);

test("the SSH add form shows why a typed destination cannot be used", async () => {
  const page = await openConnections();
  await page.getByRole("button", { name: "Add environment" }).first().click();
  const dialog = page.getByTestId("add-environment-dialog");
  await dialog.getByRole("radio", { name: /SSH/ }).click();
  await dialog.getByPlaceholder("Search hosts or type devbox").fill("alice@buildbox");
  await dialog.getByPlaceholder("22").fill("70000");
  await dialog.getByRole("button", { name: "Add environment" }).first().click();
  await dialog.getByText("SSH port must be between 1 and 65535.").waitFor();
  await shot(page, "6-ssh-add-form-error");
}, 120_000);

const importSection = (page: Page) => page.locator("section", { has: page.getByRole("heading", { name: "Import provider sessions" }) });

/** Scans the primary's Claude home from the import section; answers the fixture's row once listed. */
const scanStored = async (page: Page) => {
  const section = importSection(page);
  await section.getByRole("button", { name: "Scan" }).click();
  await section.getByText("Fix the login redirect").first().waitFor({ timeout: 30_000 });
  await section.getByRole("button", { name: "Rescan" }).waitFor();
  return section.locator('[data-slot="settings-row"]').filter({ has: page.getByRole("heading", { name: "Fix the login redirect" }) });
};

test("a stored Claude Code conversation is listed, imported as a thread with its messages, and a second import says it already was", async () => {
  const w = workspace();
  await w.gitProject("Demo");
  // A second window that scanned before the import still offers it: the server is what knows it was imported.
  const stale = await openConnections();
  clientContexts.push(stale.context());
  const page = await openConnections();
  const staleRow = await scanStored(stale);
  const row = await scanStored(page);
  const section = importSection(page);
  await section.getByText(/messages · .*\/work\/demo/).waitFor();
  await section.getByRole("combobox", { name: "Import destination project" }).getByText("Demo").waitFor({ timeout: 30_000 });
  await shot(page, "7-import-list");

  await row.getByRole("button", { name: "Import", exact: true }).click();
  await page.getByText("Session imported", { exact: true }).waitFor({ timeout: 30_000 });
  await page.getByText(/^2 messages copied/).first().waitFor();
  await row.getByRole("button", { name: "Imported" }).waitFor();
  expect(await row.getByRole("button", { name: "Imported" }).isDisabled()).toBe(true);
  await shot(page, "7b-imported");

  await staleRow.getByRole("button", { name: "Import", exact: true }).click();
  await stale.getByText("Session already imported", { exact: true }).waitFor({ timeout: 30_000 });
  await staleRow.getByRole("button", { name: "Imported" }).waitFor();
  await shot(stale, "7c-already-imported");

  // A rescan knows the import too, and the thread is in the sidebar with the conversation's messages.
  await section.getByRole("button", { name: "Rescan" }).click();
  await row.getByRole("button", { name: "Imported" }).waitFor();
  await page.evaluate(() => void (window.location.hash = "#/"));
  const sidebar = page.getByTestId("sidebar");
  await sidebar.getByText("Fix the login redirect").first().click({ timeout: 60_000 });
  await page.getByText("The redirect now keeps the query.").first().waitFor({ timeout: 60_000 });
  expect(await page.getByText("Fix the login redirect").count()).toBeGreaterThan(1);
  await shot(page, "7d-imported-thread");
}, 240_000);

test("an SSH password request of the desktop is answered from the dialog over any page", async () => {
  const page = await openConnections();
  await page.waitForFunction(() => typeof (window as unknown as { __sshPrompt?: unknown }).__sshPrompt === "function");
  await page.evaluate(() =>
    (window as unknown as { __sshPrompt: (request: unknown) => void }).__sshPrompt({
      requestId: "prompt-1",
      destination: "buildbox",
      username: "alice",
      prompt: "Password for alice@buildbox",
      expiresAt: new Date(Date.now() + 75_000).toISOString(),
    }),
  );
  const dialog = page.getByTestId("ssh-password-prompt");
  await dialog.getByText("SSH Password Required").waitFor();
  await dialog.getByText(/^1:1\d$/).waitFor();
  const field = dialog.getByLabel("Password for alice@buildbox");
  await expect.poll(() => field.evaluate((element) => element === document.activeElement)).toBe(true);
  await field.fill("correct horse");
  await shot(page, "8-password-prompt");
  await dialog.getByRole("button", { name: "Continue" }).click();
  await dialog.waitFor({ state: "detached" });
  expect(await page.evaluate(() => (window as unknown as { __sshAnswers: unknown }).__sshAnswers)).toEqual([["prompt-1", "correct horse"]]);
}, 120_000);
