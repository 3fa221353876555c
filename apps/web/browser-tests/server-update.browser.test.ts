// The server update as a user meets it when this interface is newer than its server: the product build stamped as
// a later release against a real `kavri serve` pinned to the test release key, whose own updater runs when asked
// (here its release feed is a closed port, so it fails and says why). A build without a release key offers only the
// command to run by hand.
import { join } from "node:path";
import type { Page } from "playwright-core";
import { expect, test } from "vitest";
import { animationsEndedWithin, SCREENSHOT_ROOT, usePlayground } from "./harness.ts";
import { useRealWorkspace } from "./realWorkspace.ts";

const playground = usePlayground("server-update", { viewport: { width: 1200, height: 860 } });
const workspace = useRealWorkspace({ appVersion: "9.0.0", pinnedTestKey: true });

const shot = (page: Page, name: string) => page.screenshot({ path: join(SCREENSHOT_ROOT, "server-update", `${name}.png`) });

test("Connections offers Update & restart for this backend; the server's failed update shows its reason and Retry", async () => {
  const w = workspace();
  const page = await playground.isolate({ viewport: { width: 1200, height: 860 } });
  await w.open(page, "/settings/connections");
  const row = page.locator('[data-slot="settings-row"]').filter({ hasText: "Server update available" });
  await row.waitFor({ timeout: 60_000 });
  expect(await row.textContent()).toContain("Update to match this client.");
  const config = (await w.call("server.getConfig", {})) as { environment: { serverVersion: string } };
  // the versions are in the line's tooltip
  expect(await row.getByLabel(`${config.environment.serverVersion} → 9.0.0`).count()).toBe(1);
  await shot(page, "1-offered");

  await row.getByRole("button", { name: "Update & restart" }).click();
  const failed = page.locator('[data-slot="settings-row"]').filter({ hasText: "Update failed" });
  await failed.waitFor({ timeout: 60_000 });
  const reason = failed.getByRole("alert");
  expect((await reason.textContent())?.trim()).not.toBe("");
  expect(await failed.getByRole("button", { name: "Retry update" }).count()).toBe(1);
  const toast = page.locator('[data-slot="toast-popup"]').filter({ hasText: "Server update failed" });
  await toast.waitFor();
  expect(await toast.textContent()).toContain((await reason.textContent())!.trim());
  await animationsEndedWithin(toast);
  await shot(page, "2-failed");
  // under the toast: the row's own Retry
  await toast.getByRole("button", { name: "Dismiss notification" }).click();
  await toast.waitFor({ state: "detached" });
  await shot(page, "3-retry");
}, 330_000);

test("an open thread's version notice runs the same update and keeps its failure behind Show progress", async () => {
  const w = workspace();
  const { projectId } = await w.gitProject("Versions");
  const threadId = await w.thread(projectId, "Older server");
  const page = await playground.isolate({ viewport: { width: 1200, height: 860 } });
  await w.open(page, `/${encodeURIComponent(w.server.environmentId)}/${encodeURIComponent(threadId)}`);
  const toasts = page.locator('[data-slot="toast-popup"]');
  const offer = toasts.filter({ hasText: "Server update available" });
  await offer.waitFor({ timeout: 60_000 });
  await offer.getByRole("button", { name: "Update & restart" }).click();
  const failed = toasts.filter({ hasText: "Could not update" });
  await failed.waitFor({ timeout: 60_000 });
  expect(await failed.getByRole("button", { name: "Retry update" }).count()).toBe(1);
  await failed.getByRole("button", { name: "Show progress" }).click();
  const reason = failed.getByRole("alert");
  expect((await reason.textContent())?.trim()).not.toBe("");
  expect(await failed.getByRole("button", { name: "Hide progress" }).count()).toBe(1);
  await animationsEndedWithin(failed);
  await shot(page, "4-thread-notice-progress");
}, 330_000);
