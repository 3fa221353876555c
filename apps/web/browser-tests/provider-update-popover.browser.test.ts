// The provider update offer in chromium when the desktop runs a second local backend: two real `kavri serve`s whose
// update checks ask one loopback stand-in of the npm registry, which names a newer Claude Code than the real CLI
// from npm. The page offers one popover with a row per backend ("Linux" for its own, "Second machine"); a row's
// Update runs the updater of its own backend only, and the row ends on "Updated". Each server's updater is a
// wrapper in front of the real CLI that answers `update` by leaving a mark and succeeding (the real `claude update`
// would reach the internet and rewrite the shared install); everything else goes to the real CLI.
import { chmodSync, existsSync, mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
import { randomUUID } from "node:crypto";
import { createServer, type Server } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, expect, test } from "vitest";
import { SCREENSHOT_ROOT, usePlayground } from "./harness.ts";
import { useRealWorkspace, type RealServer } from "./realWorkspace.ts";

const playground = usePlayground("notifications", { viewport: { width: 1200, height: 900 } });

const realClaude = fileURLToPath(new URL("../../../node_modules/.bin/claude", import.meta.url));
const dir = mkdtempSync(join(tmpdir(), "kavri-update-popover-"));
const LATEST = "99.0.0";

/** A wrapper folder whose `claude update` leaves `mark` and succeeds. */
const wrapper = (name: string, mark: string): string => {
  const bin = join(dir, name);
  mkdirSync(bin);
  writeFileSync(
    join(bin, "claude"),
    ["#!/bin/sh", 'if [ "$1" = update ]; then', `  : > '${mark}'`, `  echo 'Updated to ${LATEST}'`, "  exit 0", "fi", `exec '${realClaude}' "$@"`, ""].join("\n"),
  );
  chmodSync(join(bin, "claude"), 0o755);
  return bin;
};
const primaryMark = join(dir, "primary-updated");
const secondMark = join(dir, "second-updated");

const env: Record<string, string> = {};
let registry: Server | undefined;
let registryUrl = "";
beforeAll(async () => {
  registry = createServer((request, response) => {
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
  registryUrl = `http://127.0.0.1:${address.port}`;
  env["KAVRICODE_NPM_REGISTRY_URL"] = registryUrl;
  env["PATH"] = `${wrapper("primary-bin", primaryMark)}:${join(realClaude, "..")}:${process.env["PATH"] ?? ""}`;
});

// Filled in by the hook above before the server starts (hooks run in the order they were registered).
const workspace = useRealWorkspace({ claude: true, env });

const e2e = (name: string) => fileURLToPath(new URL(`../../../tests/e2e/${name}.ts`, import.meta.url));
let second: RealServer | undefined;
let credential = "";
let secondCall: (method: string, payload: unknown) => Promise<unknown> = async () => undefined;
beforeAll(async () => {
  const harness = (await import(e2e("harness"))) as { startKavri: (o?: { env?: Record<string, string> }) => Promise<RealServer> };
  const http = (await import(e2e("http"))) as {
    createPairingLink: (server: RealServer, body?: { readonly label?: string }) => Promise<{ credential: string }>;
    issueTicket: (server: RealServer, token: string) => Promise<string>;
    ticketSocketUrl: (server: RealServer, ticket: string) => string;
  };
  const sockets = (await import(e2e("socket"))) as { openSocket: (url: string) => Promise<{ exchange: (frame: unknown) => Promise<string> }> };
  second = await harness.startKavri({
    env: { KAVRICODE_NPM_REGISTRY_URL: registryUrl, PATH: `${wrapper("second-bin", secondMark)}:${join(realClaude, "..")}:${process.env["PATH"] ?? ""}` },
  });
  credential = (await http.createPairingLink(second, { label: "Second machine" })).credential;
  const owner = await sockets.openSocket(http.ticketSocketUrl(second, await http.issueTicket(second, second.ownerToken)));
  secondCall = async (method, payload) => {
    const answer = JSON.parse(await owner.exchange({ _tag: "Request", id: randomUUID(), tag: method, payload })) as { exit?: { _tag: string; value?: unknown } };
    if (answer.exit?._tag !== "Success") throw new Error(`${method} failed on the second server: ${JSON.stringify(answer)}`);
    return answer.exit.value;
  };
}, 300_000);
afterAll(async () => {
  await second?.stop();
  await new Promise<void>((resolve) => (registry ? registry.close(() => resolve()) : resolve()));
});

const shot = (page: Page, name: string) => page.screenshot({ path: join(SCREENSHOT_ROOT, "notifications", `${name}.png`), fullPage: true });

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

interface ProviderEntry {
  readonly instanceId: string;
  readonly versionAdvisory?: { readonly status?: string } | null;
}
const claudeAdvisory = (config: unknown): string | undefined =>
  ((config as { providers?: ProviderEntry[] } | undefined)?.providers ?? []).find((entry) => entry.instanceId === "claudeAgent")?.versionAdvisory?.status;

test("with a second local backend the offer is one popover with a row per backend, and a row updates only its own backend", async () => {
  const w = workspace();
  // Each server checks the registry in the background after its first configuration; a refresh then publishes it.
  await expect.poll(async () => claudeAdvisory(await w.call("server.getConfig", {})), { timeout: 30_000 }).toBe("behind_latest");
  await expect.poll(async () => claudeAdvisory(await secondCall("server.getConfig", {})), { timeout: 30_000 }).toBe("behind_latest");
  await w.call("server.refreshProviders", {});
  await secondCall("server.refreshProviders", {});

  const page = await playground.isolate({ viewport: { width: 1200, height: 900 } });
  await withSecondDevice(page);
  await w.open(page, "/");

  // a replaced popover slides out (marked ending) while its successor comes in
  const popover = page.locator('[data-slot="toast-popup"]:not([data-ending-style])').filter({ has: page.locator('[data-slot="provider-update-rows"]') });
  await popover.waitFor({ timeout: 60_000 });
  await popover.getByText(`Update Available: Claude v${LATEST}`).waitFor();
  const own = popover.locator('[data-slot="provider-update-row"]').filter({ hasText: "Linux" });
  const other = popover.locator('[data-slot="provider-update-row"]').filter({ hasText: "Second machine" });
  await own.waitFor();
  await other.waitFor();
  expect(await own.getAttribute("data-status")).toBe("idle");
  expect(await own.getByText("Claude", { exact: true }).count()).toBe(1);
  // the single prompt's form is not offered beside it
  expect(await page.getByText("Install the update now or review provider settings.").count()).toBe(0);
  await popover.hover();
  await shot(page, "6-provider-update-popover");

  await other.getByRole("button", { name: "Update" }).click();
  await expect.poll(() => other.getAttribute("data-status"), { timeout: 60_000 }).toBe("success");
  await other.getByText("Updated", { exact: true }).waitFor();
  expect(existsSync(secondMark)).toBe(true);
  expect(existsSync(primaryMark)).toBe(false);
  // the page's own backend still offers its update
  expect(await own.getAttribute("data-status")).toBe("idle");
  await own.getByRole("button", { name: "Update" }).waitFor();
  await popover.hover();
  await shot(page, "7-provider-update-popover-updated");
}, 240_000);
