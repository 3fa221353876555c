// The composer's edges in the thread view against a real `kavri serve` whose real claude CLI talks to the loopback
// Messages API stand-in: Stop on a wedged turn becomes Force stop, which stops the provider session; the stash
// shortcut in the real page; the draft headline over the centred composer and its docking on the first send.
import { execFileSync } from "node:child_process";
import { existsSync, readdirSync, readFileSync, readlinkSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { expect, test } from "vitest";
import { SCREENSHOT_ROOT, usePlayground } from "./harness.ts";
import { useRealWorkspace, type RealWorkspace } from "./realWorkspace.ts";

const playground = usePlayground("composer-edges-real");
const workspace = useRealWorkspace({ claude: true });
const shot = (page: Page, name: string) => page.screenshot({ path: join(SCREENSHOT_ROOT, "composer-edges-real", `${name}.png`) });

const eventTypes = (w: RealWorkspace, threadId: string): string[] => {
  const database = [join(w.server.stateDir, "kavri.sqlite"), join(w.server.stateDir, "userdata", "kavri.sqlite")].find((path) => existsSync(path));
  if (!database) throw new Error(`no event database under ${w.server.stateDir}`);
  const rows = execFileSync(
    "sqlite3",
    ["-readonly", "-json", database, `SELECT event_type FROM events WHERE aggregate_id = '${threadId.replace(/'/g, "''")}' ORDER BY sequence`],
    { encoding: "utf8" },
  );
  return (rows.trim() ? (JSON.parse(rows) as Array<{ event_type: string }>) : []).map((row) => row.event_type);
};

const waitFor = async <T>(what: string, read: () => T | undefined | null | false, timeoutMs = 30_000): Promise<T> => {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = read();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
};

/** The agent processes the server runs in the project: node running the claude CLI with the project as its directory. */
const agentProcesses = (root: string): number[] =>
  readdirSync("/proc")
    .filter((name) => /^\d+$/u.test(name))
    .flatMap((name) => {
      try {
        const cwd = readlinkSync(`/proc/${name}/cwd`);
        const command = readFileSync(`/proc/${name}/cmdline`, "utf8");
        return cwd === root && /claude/u.test(command) ? [Number(name)] : [];
      } catch {
        return [];
      }
    });

const openThread = async (w: RealWorkspace, threadId: string) => {
  const page = await playground.isolate();
  await w.open(page, `/${encodeURIComponent(w.server.environmentId)}/${encodeURIComponent(threadId)}`);
  const composer = page.getByTestId("thread-composer");
  const box = composer.getByTestId("composer-editor");
  // A fresh page loads and starts the product build: slow on a loaded machine.
  await box.waitFor({ timeout: 60_000 }).catch(async (error: unknown) => {
    await page.getByText("Show error details").click().catch(() => undefined);
    console.log("[thread view]", await page.evaluate(() => document.body.innerText.slice(0, 3000)));
    throw error;
  });
  await page.locator('[data-testid="thread-composer"][data-thread-status="live"]').waitFor({ timeout: 30_000 });
  return { page, box, composer };
};

test("Stop on a turn that does not settle offers Force stop after 8 s, which stops the provider session", async () => {
  const w = workspace();
  const { projectId, root } = await w.gitProject("Wedged project");
  const threadId = await w.thread(projectId, "Wedged thread");
  const { page, box, composer } = await openThread(w, threadId);
  await box.click();
  await page.keyboard.type("Answer slowly kavri-stall");
  await page.keyboard.press("Enter");
  const stop = composer.getByTestId("composer-stop");
  await stop.waitFor({ timeout: 60_000 });
  await w.waitForThread(threadId, "a running turn", (detail) => detail.session?.status === "running" && detail.session?.activeTurnId);
  // A wedged agent: it can no longer answer the interrupt, so the turn keeps running.
  const frozen = await waitFor("the agent process", () => {
    const pids = agentProcesses(root);
    return pids.length > 0 && pids;
  });
  for (const pid of frozen) process.kill(pid, "SIGSTOP");
  try {
    expect(await stop.getAttribute("aria-label")).toBe("Stop generation");
    const pressedAt = Date.now();
    await stop.click();
    await waitFor("the interrupt request", () => eventTypes(w, threadId).includes("thread.turn-interrupt-requested"));
    await page.locator('[data-testid="composer-stop"][data-force-stop="true"]').waitFor({ timeout: 20_000 });
    expect(Date.now() - pressedAt).toBeGreaterThanOrEqual(7_900);
    expect(await stop.getAttribute("aria-label")).toBe("Force stop: end the provider session");
    await stop.hover();
    await page.getByText("Still running? Force stop ends the provider session and settles the turn.").waitFor({ timeout: 5_000 });
    await shot(page, "1-force-stop");
    await stop.click();
    await waitFor("the session stop request", () => eventTypes(w, threadId).includes("thread.session-stop-requested"));
  } finally {
    for (const pid of frozen) {
      try {
        process.kill(pid, "SIGCONT");
      } catch {
        // already gone: the session stop ended it
      }
    }
  }
  await composer.getByTestId("composer-send").waitFor({ timeout: 60_000 });
  await shot(page, "2-settled");
}, 180_000);

test("Ctrl+S in the thread view stashes the prompt and restores it into another thread", async () => {
  const w = workspace();
  const { projectId } = await w.gitProject("Stash project");
  const first = await w.thread(projectId, "First thread");
  const second = await w.thread(projectId, "Second thread");
  const { page, box, composer } = await openThread(w, first);
  await box.click();
  await page.keyboard.press("Control+s");
  const menu = page.getByTestId("composer-stash-menu");
  await menu.getByText("Nothing stashed yet. Press Ctrl+S with a prompt in the composer to stash it.").waitFor();
  await page.keyboard.press("Escape");
  await page.keyboard.type("Rename the helper and update its callers");
  await page.keyboard.press("Control+s");
  const badge = composer.locator('[data-prompt-stash-badge="true"]');
  await badge.waitFor();
  await expect.poll(() => box.innerText()).toBe("\n");
  await shot(page, "3-stash-badge");

  await w.open(page, `/${encodeURIComponent(w.server.environmentId)}/${encodeURIComponent(second)}`);
  await page.locator('[data-testid="thread-composer"][data-thread-status="live"]').waitFor({ timeout: 30_000 });
  await box.click();
  await page.keyboard.type("abc");
  await badge.click();
  await menu.waitFor();
  await shot(page, "4-stash-menu");
  await page.keyboard.press("Enter");
  await expect.poll(() => box.innerText()).toContain("abc\n\nRename the helper and update its callers");
}, 120_000);
