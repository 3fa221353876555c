// Codex turns as a user meets them, in chromium against a real `kavri serve` whose real codex app-server talks to
// a loopback Responses API stand-in: a refused model request reads as the API's own message, with one "Runtime
// error" row; a command still running when the user stops the turn ends in that turn's work log while the next
// turn runs; a command the user approves in Supervised mode has its own row once it has run, and one the user
// declines reads as declined.
import { fileURLToPath } from "node:url";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { expect, test } from "vitest";
import { SCREENSHOT_ROOT, animationsEndedWithin, usePlayground } from "./harness.ts";
import { useRealWorkspace, type RealWorkspace } from "./realWorkspace.ts";

const playground = usePlayground("codex-turns-real");
const workspace = useRealWorkspace({ codex: true });

const TURN_MS = 120_000;

const shot = (page: Page, name: string) =>
  page.screenshot({ path: join(SCREENSHOT_ROOT, "codex-turns-real", `${name}.png`), timeout: 30_000 });

const e2e = (name: string) => fileURLToPath(new URL(`../../../tests/e2e/${name}.ts`, import.meta.url));

interface Activity {
  readonly kind: string;
  readonly turnId?: string | null;
  readonly payload?: Record<string, unknown>;
}

const openThread = async (w: RealWorkspace, threadId: string, viewport?: { width: number; height: number }) => {
  const page = await playground.isolate(viewport === undefined ? undefined : { viewport });
  page.setDefaultTimeout(20_000);
  await w.open(page, `/${encodeURIComponent(w.server.environmentId)}/${encodeURIComponent(threadId)}`);
  await page.locator('[data-testid="thread-composer"][data-thread-status="live"]').waitFor({ timeout: 90_000 });
  const composer = page.getByTestId("thread-composer");
  return { page, composer, box: composer.getByTestId("composer-editor") };
};

/** Opens every folded turn and every folded group of work rows; answers the rows' texts in page order. */
const unfoldedRows = async (page: Page): Promise<string[]> => {
  for (const fold of await page.getByRole("button", { name: /^Worked for/ }).all())
    if ((await fold.getAttribute("aria-expanded")) !== "true") await fold.click();
  for (const toggle of await page.getByRole("button", { name: /^\+\d+ previous/ }).all()) await toggle.click();
  return page.locator("[data-work-entry-id]").allTextContents();
};

const send = async (box: ReturnType<Page["getByTestId"]>, text: string) => {
  await box.fill(text);
  await box.press("Enter");
};

test("a refused model request reads as the API's own message, with one Runtime error row", async () => {
  const w = workspace();
  const { MODEL_REFUSAL } = (await import(e2e("agentTurns"))) as { MODEL_REFUSAL: string };
  const { projectId } = await w.gitProject("Refusal");
  const threadId = await w.thread(projectId, "Refused thread");
  const { page, box } = await openThread(w, threadId);
  await send(box, "kavri-fail: say hello.");
  await page.getByText(MODEL_REFUSAL).first().waitFor({ timeout: TURN_MS });
  await shot(page, "1-refused");
  // The thread's error says it; the turn's work log has the one row for it.
  const rows = await unfoldedRows(page);
  expect(rows.filter((row) => row.includes("Runtime error"))).toEqual(["Runtime error"]);
  expect(await page.getByText('{"error"').count()).toBe(0);
  await shot(page, "2-refused-work-log");
}, 2 * TURN_MS);

test("a command still running when the turn is stopped ends in that turn while the next turn runs", async () => {
  const w = workspace();
  const { projectId } = await w.gitProject("Stopped");
  const threadId = await w.thread(projectId, "Stopped thread");
  const { page, composer, box } = await openThread(w, threadId);
  await send(box, "kavri-slow: run it.");
  await w.waitForThread(threadId, "the command to run", (d) =>
    (d.activities as Activity[]).some((a) => a.kind.startsWith("tool.") && a.payload?.["status"] === "inProgress"), TURN_MS);
  await composer.getByRole("button", { name: "Stop generation" }).click();
  await composer.getByRole("button", { name: "Send message" }).waitFor({ timeout: TURN_MS });
  await send(box, "kavri-stall: and now?");
  await page.getByText("Thinking it over").first().waitFor({ timeout: TURN_MS });
  // The stop did not end the command: it finishes while the next turn is still running.
  const ended = await w.waitForThread(threadId, "the stopped command to end", (d) =>
    (d.activities as Activity[]).some((a) => a.kind === "tool.completed" && a.payload?.["status"] === "completed"), TURN_MS);
  expect(ended.session?.status).toBe("running");
  const row = page.locator("[data-work-entry-id]", { hasText: "Command run" });
  const next = page.getByTestId("thread-route").getByText("kavri-stall: and now?", { exact: true }).first();
  await unfoldedRows(page);
  await row.waitFor();
  // The row stands in the stopped turn, above the next message.
  const [rowTop, nextTop] = await Promise.all([row.boundingBox(), next.boundingBox()]);
  expect(rowTop!.y).toBeLessThan(nextTop!.y);
  expect(await row.getByLabel("Tool call failed").count()).toBe(0);
  await shot(page, "3-late-command-end-in-its-turn");
  await composer.getByRole("button", { name: "Stop generation" }).click();
  await composer.getByRole("button", { name: "Send message" }).waitFor({ timeout: TURN_MS });
}, 3 * TURN_MS);

/** A Supervised thread whose turn waits on the approval of the marker command. */
const awaitingApproval = async (name: string) => {
  const w = workspace();
  const { projectId } = await w.gitProject(name);
  const threadId = await w.thread(projectId, `${name} thread`, { runtimeMode: "approval-required" });
  const { page, composer, box } = await openThread(w, threadId);
  await send(box, "Run the marker command.");
  const actions = page.getByTestId("pending-approval-actions");
  await actions.waitFor({ state: "visible", timeout: TURN_MS });
  return { w, threadId, page, composer, actions };
};

test("a command approved in Supervised mode has its own row once it has run", async () => {
  const { page, composer, actions } = await awaitingApproval("Supervised");
  await shot(page, "4-approval-pending");
  await actions.getByRole("button", { name: "Approve once", exact: true }).click();
  await page.getByText("The command printed kavri-codex-ran.").first().waitFor({ timeout: TURN_MS });
  await composer.getByRole("button", { name: "Send message" }).waitFor({ timeout: TURN_MS });
  const rows = await unfoldedRows(page);
  expect(rows.map((text) => text.replace(/\s+/g, " "))).toEqual([
    expect.stringMatching(/^Command approval requested/),
    "Approval resolved",
    "Command runtouch kavri-codex-marker && echo kavri-codex-ran",
  ]);
  const answered = page.locator("[data-work-entry-id]", { hasText: "Approval resolved" });
  expect(await answered.locator("svg.lucide-check").count()).toBe(1);
  await shot(page, "5-approved-command-row");
}, 3 * TURN_MS);

test("a command declined in Supervised mode has a cross for its answer, with no mark of success", async () => {
  const { w, threadId, page, composer, actions } = await awaitingApproval("Declined");
  await actions.getByRole("button", { name: "Decline", exact: true }).click();
  await actions.waitFor({ state: "detached", timeout: TURN_MS });
  await composer.getByRole("button", { name: "Send message" }).waitFor({ timeout: TURN_MS });
  const detail = await w.waitForThread(threadId, "the declined approval", (d) =>
    (d.activities as Activity[]).some((a) => a.kind === "approval.resolved"), TURN_MS);
  expect((detail.activities as Activity[]).filter((a) => a.kind === "approval.resolved").map((a) => a.payload?.["decision"])).toEqual(["decline"]);
  const rows = (await unfoldedRows(page)).map((text) => text.replace(/\s+/g, " "));
  await shot(page, "6-declined-approval-row");
  expect(rows.slice(0, 2)).toEqual([expect.stringMatching(/^Command approval requested/), "Approval resolved"]);
  const answered = page.locator("[data-work-entry-id]", { hasText: "Approval resolved" });
  expect(await answered.locator("[data-status-mark]").count()).toBe(0);
  expect(await answered.locator("svg.lucide-check").count()).toBe(0);
  expect(await answered.locator("svg.lucide-x").count()).toBe(1);
}, 3 * TURN_MS);

test("the Speed chosen in a Codex model's traits menu is kept and asked of the model for that turn; Standard asks for none", async () => {
  const w = workspace();
  const { responsesRequests } = (await import(e2e("agentTurns"))) as { responsesRequests: () => ReadonlyArray<{ service_tier?: string }> };
  const { projectId } = await w.gitProject("Speed");
  // A model whose Codex catalog entry offers the priority tier (Codex leaves out a tier its model does not list).
  const threadId = await w.thread(projectId, "Speed thread", { modelSelection: { instanceId: "codex", model: "gpt-5.6-sol" } });
  // Wide enough for the traits trigger beside the model picker.
  const wide = { width: 1280, height: 800 };
  const { page, composer, box } = await openThread(w, threadId, wide);
  const traits = composer.getByTestId("composer-traits-trigger");
  const choose = async (name: string) => {
    await traits.click();
    const option = page.getByRole("menuitemradio", { name: new RegExp(`^${name}`) });
    await option.waitFor();
    return option;
  };
  const turnTiers = async (text: string) => {
    const before = responsesRequests().length;
    const answer = page.getByText("The command printed kavri-codex-ran.");
    const answered = await answer.count();
    await send(box, text);
    await answer.nth(answered).waitFor({ timeout: TURN_MS });
    await composer.getByRole("button", { name: "Send message" }).waitFor({ timeout: TURN_MS });
    // This turn's own model requests: the only ones that carry its text.
    return responsesRequests()
      .slice(before)
      .filter((body) => JSON.stringify(body).includes(text))
      .map((body) => body.service_tier ?? null);
  };

  const priority = await choose("Priority");
  expect(await page.getByRole("menuitemradio").allTextContents()).toEqual(expect.arrayContaining([expect.stringMatching(/^Standard/), "Flex", "Priority"]));
  await animationsEndedWithin(page.getByRole("menu"));
  await shot(page, "7-codex-speed-menu");
  await priority.click();
  await page.keyboard.press("Escape");
  await expect.poll(async () => (await traits.textContent())?.trim()).toContain("Priority");

  // Both model requests of the turn (the command, then the answer after it) ask for the tier.
  expect(await turnTiers("Run the marker command at speed.")).toEqual(["priority", "priority"]);
  const detail = await w.threadDetail(threadId);
  expect((detail["modelSelection"] as { options?: unknown[] }).options).toEqual(expect.arrayContaining([{ id: "serviceTier", value: "priority" }]));
  // Kept: a page opened anew shows it.
  const again = await openThread(w, threadId, wide);
  await expect.poll(async () => (await again.composer.getByTestId("composer-traits-trigger").textContent())?.trim()).toContain("Priority");
  await shot(again.page, "8-codex-speed-kept");
  await again.page.close();

  // Back to Standard: the same live session's next turn asks for no tier.
  await (await choose("Standard")).click();
  await page.keyboard.press("Escape");
  await expect.poll(async () => (await traits.textContent())?.trim()).toContain("Standard");
  expect(await turnTiers("Run the marker command at the standard speed.")).toEqual([null, null]);
}, 3 * TURN_MS);
