// "Update now" on the Providers page in chromium against a real `kavri serve`: the server's update check asks a
// loopback stand-in of the npm registry, which names a newer Claude Code than the real CLI from npm; the card then
// offers the update, the button runs the server's updater and stays busy until it ends, and the failed run comes
// back in the provider's update state with the updater's message and output. The updater itself is a stand-in
// (`claude update` of the real CLI would reach the internet and rewrite the shared install): a wrapper in front of
// the real CLI that answers `update` by waiting for the check's go-ahead, then failing; everything else goes to the
// real CLI. A page whose session may only read is refused both the update and a settings save by the server, and
// says so in a toast each time.
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { createServer, type Server } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, expect, test } from "vitest";
import { SCREENSHOT_ROOT, usePlayground } from "./harness.ts";
import { useRealWorkspace, type RealServer } from "./realWorkspace.ts";

const playground = usePlayground("provider-settings", { viewport: { width: 1200, height: 900 } });

const realClaude = fileURLToPath(new URL("../../../node_modules/.bin/claude", import.meta.url));
const dir = mkdtempSync(join(tmpdir(), "kavri-provider-update-"));
const started = join(dir, "update-started");
const goAhead = join(dir, "update-go-ahead");
const wrapperBin = join(dir, "bin");
const LATEST = "99.0.0";

const env: Record<string, string> = {};
const registryRequests: string[] = [];
let registry: Server | undefined;

beforeAll(async () => {
  mkdirSync(wrapperBin);
  writeFileSync(
    join(wrapperBin, "claude"),
    [
      "#!/bin/sh",
      'if [ "$1" = update ]; then',
      `  : > '${started}'`,
      "  i=0",
      `  while [ ! -e '${goAhead}' ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done`,
      `  echo 'Current version: see --version; latest: ${LATEST}'`,
      "  echo 'Could not reach the download server' >&2",
      "  exit 1",
      "fi",
      `exec '${realClaude}' "$@"`,
      "",
    ].join("\n"),
  );
  chmodSync(join(wrapperBin, "claude"), 0o755);
  registry = createServer((request, response) => {
    registryRequests.push(request.url ?? "");
    if (request.url === "/@anthropic-ai/claude-code/latest") {
      response.writeHead(200, { "content-type": "application/json" });
      response.end(JSON.stringify({ name: "@anthropic-ai/claude-code", version: LATEST }));
    } else {
      response.writeHead(404).end();
    }
  });
  await new Promise<void>((resolve) => registry!.listen(0, "127.0.0.1", resolve));
  const address = registry.address();
  if (!address || typeof address === "string") throw new Error("the registry stand-in has no port");
  env["KAVRICODE_NPM_REGISTRY_URL"] = `http://127.0.0.1:${address.port}`;
  env["PATH"] = `${wrapperBin}:${join(realClaude, "..")}:${process.env["PATH"] ?? ""}`;
});
afterAll(() => new Promise<void>((resolve) => (registry ? registry.close(() => resolve()) : resolve())));

// Filled in by the hook above before the server starts (hooks run in the order they were registered).
const workspace = useRealWorkspace({ claude: true, env });

const shot = (page: Page, name: string) => page.screenshot({ path: join(SCREENSHOT_ROOT, "provider-settings", `${name}.png`), fullPage: true });

interface ProviderEntry {
  readonly instanceId: string;
  readonly versionAdvisory?: { readonly status?: string; readonly latestVersion?: string | null; readonly canUpdate?: boolean } | null;
  readonly updateState?: { readonly status: string; readonly message: string | null; readonly output: string | null };
}

const claudeEntry = (providers: unknown): ProviderEntry | undefined =>
  (providers as ProviderEntry[] | undefined)?.find((entry) => entry.instanceId === "claudeAgent");

const e2e = (name: string) => fileURLToPath(new URL(`../../../tests/e2e/${name}.ts`, import.meta.url));

/** Before `open`: the page's own server is reached with a paired session that may only read. */
const asReadOnlySession = async (page: Page, server: RealServer) => {
  const http = (await import(e2e("http"))) as {
    createPairingLink: (server: RealServer, body?: { readonly label?: string; readonly scopes?: ReadonlyArray<string> }) => Promise<{ credential: string }>;
    exchangeCredential: (server: RealServer, credential: string) => Promise<{ accessToken: string }>;
  };
  const { credential } = await http.createPairingLink(server, { label: "Reader", scopes: ["orchestration:read"] });
  const { accessToken } = await http.exchangeCredential(server, credential);
  await page.addInitScript((token) => {
    let bridge: Record<string, unknown> | undefined;
    Object.defineProperty(window, "desktopBridge", {
      configurable: true,
      get: () => bridge,
      set: (value: Record<string, unknown>) => {
        value["getLocalEnvironmentBearerToken"] = async () => token;
        bridge = value;
      },
    });
  }, accessToken);
};

const waitForClaudeOffer = async (w: ReturnType<typeof workspace>) => {
  // The first configuration starts the registry check in the background; once the server knows the answer, one
  // refresh publishes it to the page.
  await expect
    .poll(async () => claudeEntry(((await w.call("server.getConfig", {})) as { providers?: unknown }).providers)?.versionAdvisory?.status, { timeout: 30_000 })
    .toBe("behind_latest");
  await w.call("server.refreshProviders", {});
};

test("a session the server refuses is told so: the update and a settings save each raise a toast with the server's reason", async () => {
  const w = workspace();
  const page = await playground.isolate({ viewport: { width: 1200, height: 900 } });
  await asReadOnlySession(page, w.server);
  await w.open(page, "/settings/providers");
  const claude = page.locator('[data-slot="provider-instance-card"][data-instance-id="claudeAgent"]');
  await claude.waitFor({ timeout: 60_000 });
  await waitForClaudeOffer(w);
  const refusal = "The authenticated token is missing required scope: orchestration:operate";
  // The launch prompt offers the same update; it is put away so that each refusal's toast is the only one shown.
  const prompt = page.locator('[data-slot="toast-popup"]').filter({ hasText: "Update Available: Claude v99.0.0" });
  await prompt.waitFor({ timeout: 30_000 });
  await prompt.getByRole("button", { name: "Dismiss notification" }).click();
  await expect.poll(() => prompt.count(), { timeout: 20_000 }).toBe(0);

  await claude.getByRole("button", { name: "Update available, view details" }).click();
  await page.getByRole("button", { name: "Update now" }).click();
  const updateToast = page.locator('[data-slot="toast-popup"]').filter({ hasText: "Could not update Claude" });
  await updateToast.waitFor({ timeout: 30_000 });
  expect(await updateToast.textContent()).toContain(refusal);
  expect(existsSync(started)).toBe(false);
  await shot(page, "15-update-refused");
  await page.keyboard.press("Escape");
  // One toast at a time keeps the next one's description readable (a stack shows only its front toast).
  await expect.poll(() => updateToast.count(), { timeout: 20_000 }).toBe(0);

  const settingsFile = join(w.server.stateDir, "settings.json");
  const before = existsSync(settingsFile) ? readFileSync(settingsFile, "utf8") : null;
  const toggle = claude.locator('[aria-label="Enable Claude"]');
  expect(await toggle.getAttribute("aria-checked")).toBe("true");
  await toggle.click();
  const saveToast = page.locator('[data-slot="toast-popup"]').filter({ hasText: "Could not save provider settings" });
  await saveToast.waitFor({ timeout: 30_000 });
  expect(await saveToast.textContent()).toContain(refusal);
  // The card follows the server's settings, which the refusal left as they were.
  await expect.poll(() => toggle.getAttribute("aria-checked")).toBe("true");
  expect(existsSync(settingsFile) ? readFileSync(settingsFile, "utf8") : null).toBe(before);
  await shot(page, "16-save-refused");
}, 240_000);

test("Update now runs the server's updater, stays busy while it runs, and its failure comes back in the update state", async () => {
  const w = workspace();
  const page = await playground.isolate({ viewport: { width: 1200, height: 900 } });
  const statuses: Array<ProviderEntry["updateState"]> = [];
  page.on("websocket", (socket) =>
    socket.on("framereceived", (frame) => {
      const text = String(frame.payload);
      if (!text.includes('"providerStatuses"')) return;
      for (const value of (JSON.parse(text) as { values?: Array<{ type?: string; payload?: { providers?: unknown } }> }).values ?? [])
        if (value.type === "providerStatuses") statuses.push(claudeEntry(value.payload?.providers)?.updateState);
    }),
  );
  await w.open(page, "/settings/providers");
  const claude = page.locator('[data-slot="provider-instance-card"][data-instance-id="claudeAgent"]');
  await claude.waitFor({ timeout: 60_000 });

  await waitForClaudeOffer(w);
  expect(registryRequests).toContain("/@anthropic-ai/claude-code/latest");

  const offer = claude.getByRole("button", { name: "Update available, view details" });
  await offer.click();
  const run = page.getByRole("button", { name: "Update now" });
  await run.waitFor();
  await page.getByText("claude update", { exact: true }).waitFor();
  await shot(page, "11-update-offer");

  await run.click();
  await expect.poll(() => existsSync(started), { timeout: 30_000 }).toBe(true);
  const busy = page.getByRole("button", { name: "Updating" });
  await busy.waitFor();
  expect(await busy.isDisabled()).toBe(true);
  await expect.poll(() => statuses.some((state) => state?.status === "running")).toBe(true);
  await shot(page, "12-updating");

  writeFileSync(goAhead, "");
  await expect.poll(() => statuses.at(-1)?.status, { timeout: 60_000 }).toBe("failed");
  const failed = statuses.at(-1)!;
  expect(failed.message).toBe("`claude update` exited with 1.");
  expect(failed.output).toContain("Could not reach the download server");
  // The call itself succeeded: the button is released and no error toast is raised.
  await expect.poll(() => busy.count(), { timeout: 30_000 }).toBe(0);
  expect(await page.getByText("Could not update Claude").count()).toBe(0);
  await shot(page, "13-update-failed");
}, 240_000);
