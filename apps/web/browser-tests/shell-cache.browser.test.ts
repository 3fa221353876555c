// Opening the product against a real `kavri serve`: the first opening asks for the environment's shell snapshot
// once, and a later opening paints the shell kept in the device cache before its socket can connect (the socket's
// ticket is held back until the cached rows are on screen), then asks for the snapshot once more.
import { join } from "node:path";
import type { Page, Route } from "playwright-core";
import { expect, test } from "vitest";
import { SCREENSHOT_ROOT, usePlayground } from "./harness.ts";
import { useRealWorkspace } from "./realWorkspace.ts";

const playground = usePlayground("shell-cache");
const workspace = useRealWorkspace();

/** Counts the page's shell snapshot requests and the sockets it opens. */
const watchOpening = (page: Page) => {
  const seen = { shellSnapshots: 0, sockets: 0 };
  page.on("request", (request) => {
    if (new URL(request.url()).pathname === "/api/orchestration/shell") seen.shellSnapshots += 1;
  });
  page.on("websocket", () => (seen.sockets += 1));
  return seen;
};

const cachedThreadTitles = (page: Page, environmentId: string) =>
  page.evaluate(
    (id) =>
      new Promise<string[]>((resolve) => {
        const open = indexedDB.open("kavricode:connection-runtime");
        open.onerror = () => resolve([]);
        open.onsuccess = () => {
          const db = open.result;
          if (!db.objectStoreNames.contains("shell")) return resolve([]);
          const read = db.transaction("shell").objectStore("shell").get(id);
          read.onerror = () => resolve([]);
          read.onsuccess = () => {
            db.close();
            const record = typeof read.result === "string" ? (JSON.parse(read.result) as { snapshot?: { threads?: Array<{ title: string }> } }) : null;
            resolve(record?.snapshot?.threads?.map((thread) => thread.title) ?? []);
          };
        };
      }),
    environmentId,
  );

test("the first opening asks for the shell once; a reopening shows the cached rows before the socket connects", async () => {
  const w = workspace();
  const { projectId } = await w.gitProject("Cached project");
  await w.thread(projectId, "Cached thread one");
  await w.thread(projectId, "Cached thread two");
  const page = await playground.isolate();

  const first = watchOpening(page);
  await w.open(page, "/");
  await page.locator('[data-slot="thread-row"]', { hasText: "Cached thread two" }).waitFor({ timeout: 60_000 });
  // live: the shell arrived over the socket, once
  await expect.poll(() => first.shellSnapshots, { timeout: 30_000 }).toBe(1);
  await expect.poll(() => cachedThreadTitles(page, w.server.environmentId), { timeout: 15_000 }).toHaveLength(2);

  // The reopening: no socket can connect until its ticket is let through.
  const second = watchOpening(page);
  let releaseTicket: () => void = () => undefined;
  const ticketHeld = new Promise<void>((resolve) => (releaseTicket = resolve));
  await page.route("**/api/auth/websocket-ticket", async (route: Route) => {
    await ticketHeld;
    await route.continue();
  });
  await page.reload({ waitUntil: "commit" });
  await page.locator('[data-slot="thread-row"]', { hasText: "Cached thread one" }).waitFor({ timeout: 60_000 });
  await page.locator('[data-slot="thread-row"]', { hasText: "Cached thread two" }).waitFor();
  expect(second.sockets).toBe(0);
  // the shell snapshot is asked for beside the ticket, not after it
  await expect.poll(() => second.shellSnapshots, { timeout: 30_000 }).toBe(1);
  await page.screenshot({ path: join(SCREENSHOT_ROOT, "shell-cache", "cached-before-connecting.png") });
  releaseTicket();
  await expect.poll(() => second.sockets, { timeout: 30_000 }).toBe(1);
  // live again (a thread made now shows), and the snapshot asked for early was the session's: not asked twice
  await w.thread(projectId, "Cached thread three");
  await page.locator('[data-slot="thread-row"]', { hasText: "Cached thread three" }).waitFor({ timeout: 60_000 });
  expect(second).toEqual({ shellSnapshots: 1, sockets: 1 });
}, 180_000);
