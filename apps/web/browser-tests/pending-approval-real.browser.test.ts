// The pending-approval panel in chromium against a real `kavri serve` whose real codex app-server talks to a
// loopback Responses API stand-in: when the app-server that asked for an approval dies (SIGKILL), the request
// can no longer be answered, the server closes it, and the panel with its four buttons goes away.
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import type { Page } from "playwright-core";
import { expect, test } from "vitest";
import { SCREENSHOT_ROOT, usePlayground } from "./harness.ts";
import { useRealWorkspace } from "./realWorkspace.ts";

const playground = usePlayground("pending-approval-real");
const workspace = useRealWorkspace({ codex: true });

const shot = (page: Page, name: string) =>
  page.screenshot({ path: join(SCREENSHOT_ROOT, "pending-approval-real", `${name}.png`), timeout: 30_000 });

const e2e = (name: string) => fileURLToPath(new URL(`../../../tests/e2e/${name}.ts`, import.meta.url));

test("the pending-approval panel loses its buttons when the app-server that asked is killed", async () => {
  const w = workspace();
  const { processesBelow } = (await import(e2e("agentTurns"))) as {
    processesBelow: (pid: number, needle: string) => number[];
  };
  const { projectId } = await w.gitProject("Approvals");
  const threadId = await w.thread(projectId, "Approval thread", { runtimeMode: "approval-required" });
  const page = await playground.isolate();
  page.setDefaultTimeout(20_000);
  await w.open(page, `/${encodeURIComponent(w.server.environmentId)}/${encodeURIComponent(threadId)}`);
  await page.locator('[data-testid="thread-composer"][data-thread-status="live"]').waitFor({ timeout: 90_000 });

  await w.startTurn(threadId, "Run the marker command.", { runtimeMode: "approval-required" });
  const panel = page.getByTestId("pending-approval");
  const actions = page.getByTestId("pending-approval-actions");
  await actions.waitFor({ state: "visible", timeout: 120_000 });
  expect(await actions.getByRole("button").allTextContents()).toEqual([
    "Cancel turn",
    "Decline",
    "Always allow this session",
    "Approve once",
  ]);
  await shot(page, "1-approval-pending");

  const appServers = processesBelow(w.server.pid, "app-server");
  expect(appServers.length).toBeGreaterThan(0);
  for (const pid of appServers) process.kill(pid, "SIGKILL");

  await actions.waitFor({ state: "detached", timeout: 60_000 });
  await panel.waitFor({ state: "detached", timeout: 10_000 });
  const detail = await w.waitForThread(threadId, "the closed approval", (d) =>
    (d.activities as Array<{ kind: string }>).some((activity) => activity.kind === "approval.resolved"),
  );
  const resolved = (detail.activities as Array<{ kind: string; payload?: { decision?: string } }>).filter(
    (activity) => activity.kind === "approval.resolved",
  );
  expect(resolved.map((activity) => activity.payload?.decision)).toEqual(["cancel"]);
  await shot(page, "2-after-the-app-server-died");
});
