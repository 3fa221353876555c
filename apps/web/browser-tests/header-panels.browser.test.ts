// The thread header and the files beside a thread against a real `kavri serve` and git projects: a workspace image
// shows in the file preview through its signed address, a file title in the diff opens that file beside it, the
// header's controls stand in their order, and a draft follows its checkout onto another branch.
import { execFileSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { deflateSync } from "node:zlib";
import type { Page } from "playwright-core";
import { expect, test } from "vitest";
import { SCREENSHOT_ROOT, usePlayground } from "./harness.ts";
import { useRealWorkspace, withoutBridgeMembers } from "./realWorkspace.ts";

const workspace = useRealWorkspace();
const playground = usePlayground("header-panels");
const WIDE = { width: 1400, height: 900 };
const LONG = 120_000;

const shot = async (page: Page, name: string) => {
  mkdirSync(join(SCREENSHOT_ROOT, "header-panels"), { recursive: true });
  await page.screenshot({ path: join(SCREENSHOT_ROOT, "header-panels", `${name}.png`) });
};
const git = (cwd: string, ...args: string[]) =>
  execFileSync("git", ["-C", cwd, "-c", "user.name=Kavri Tests", "-c", "user.email=tests@kavricode.invalid", ...args], { encoding: "utf8" }).trim();

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
const crc32 = (bytes: Buffer) => {
  let c = 0xffffffff;
  for (const byte of bytes) c = crcTable[(c ^ byte) & 0xff]! ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
};
const chunk = (type: string, data: Buffer) => {
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, "ascii"), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([length, body, crc]);
};
/** A PNG of `size` × `size` pixels: a blue square with a white diagonal, so a drawn image is plain to see. */
const squarePng = (size: number): Buffer => {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const rows = Buffer.alloc(size * (1 + size * 3));
  for (let y = 0; y < size; y++) {
    const row = y * (1 + size * 3);
    for (let x = 0; x < size; x++) {
      const white = Math.abs(x - y) < 3;
      rows.set(white ? [255, 255, 255] : [37, 99, 235], row + 1 + x * 3);
    }
  }
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk("IHDR", header), chunk("IDAT", deflateSync(rows)), chunk("IEND", Buffer.alloc(0))]);
};

const openThread = async (threadId: string) => {
  const page = await playground.isolate({ viewport: WIDE });
  await withoutBridgeMembers(page, ["showContextMenu"]);
  await workspace().open(page, `/${encodeURIComponent(workspace().server.environmentId)}/${encodeURIComponent(threadId)}`);
  await page.getByTestId("thread-title").waitFor({ timeout: 60_000 });
  await page.evaluate(() => document.fonts.ready.then(() => undefined));
  return page;
};
const preview = (page: Page) => page.getByTestId("file-preview");

test("a workspace image opens in the file preview, drawn from its signed address", async () => {
  const w = workspace();
  const project = await w.gitProject("Image project", { "README.md": "# Images\n" });
  mkdirSync(join(project.root, "assets"), { recursive: true });
  writeFileSync(join(project.root, "assets", "logo.png"), squarePng(96));
  const threadId = await w.thread(project.projectId, "Images");
  const page = await openThread(threadId);
  await page.getByRole("textbox").first().waitFor({ timeout: 60_000 });
  await page.keyboard.press("Control+p");
  // the picker loads on first use: keys typed before it shows would go to the page (the composer takes them)
  await expect.poll(() => page.locator("[data-command-palette]").getAttribute("aria-label"), { timeout: 30_000 }).toBe("File picker");
  await page.keyboard.type("@./assets/logo");
  await page.locator("[data-command-palette]").getByRole("option").filter({ hasText: "assets/logo.png" }).waitFor({ timeout: 30_000 });
  await page.keyboard.press("Enter");
  await expect.poll(() => preview(page).getAttribute("data-file-path"), { timeout: 30_000 }).toBe("assets/logo.png");
  const image = preview(page).locator("img");
  await image.waitFor({ timeout: 30_000 });
  // Loaded from the server's asset route, whole: the decoded picture has the file's own size.
  await expect.poll(() => image.evaluate((element: HTMLImageElement) => (element.complete ? element.naturalWidth : 0)), { timeout: 30_000 }).toBe(96);
  expect(await image.getAttribute("src")).toContain("/api/assets/");
  expect(await preview(page).getByText("Unable to load workspace image.").count()).toBe(0);
  await shot(page, "image-preview");
}, LONG);

test("a file title in the working-tree diff opens that file beside the thread", async () => {
  const w = workspace();
  const project = await w.gitProject("Diff title project", { "README.md": "# Diff\n", "notes.txt": "one\ntwo\n" });
  writeFileSync(join(project.root, "notes.txt"), "one\ntwo\nthree\n");
  const threadId = await w.thread(project.projectId, "Diff titles");
  const page = await openThread(threadId);
  await page.getByRole("textbox").first().click();
  await page.keyboard.press("Control+d");
  const title = page.locator("[data-title]").filter({ hasText: "notes.txt" }).first();
  await title.waitFor({ timeout: 60_000 });
  await shot(page, "diff-before-title-click");
  await title.click();
  await expect.poll(() => preview(page).getAttribute("data-file-path"), { timeout: 30_000 }).toBe("notes.txt");
  await preview(page).getByText("three", { exact: false }).first().waitFor({ timeout: 30_000 });
  // The file opened as a tab of its own, beside the diff's.
  await expect.poll(() => page.locator("[data-surface-id='file:notes.txt']").count(), { timeout: 10_000 }).toBeGreaterThan(0);
  await shot(page, "diff-title-opened-file");
}, LONG);

test("the header's controls run account, scripts, editor, git; a draft follows its checkout onto a new branch", async () => {
  const w = workspace();
  const project = await w.gitProject("Follow project", { "README.md": "# Follow\n" });
  const threadId = await w.thread(project.projectId, "Follow base");
  const page = await openThread(threadId);
  const actions = page.locator("[data-header-actions]");
  await page.getByTestId("git-actions").waitFor({ timeout: 60_000 });
  // The pool account control shows only with pooled accounts; the others stand in their order.
  const canonical = ["qlix-thread-account", "project-scripts-add", "open-in-picker", "git-actions"];
  const order = await actions.evaluate(
    (area, ids) => [...area.querySelectorAll("[data-testid]")].map((element) => element.getAttribute("data-testid")!).filter((id) => ids.includes(id)),
    canonical,
  );
  expect(order).toEqual(canonical.filter((id) => order.includes(id)));
  expect(order).toContain("project-scripts-add");
  expect(order.at(-1)).toBe("git-actions");

  // A draft of the project, on the local checkout: it records the checkout's branch, then follows it.
  await page.getByTestId("thread-header-project").click();
  await page.locator('[data-testid="thread-route"][data-local-draft="true"]').waitFor({ timeout: 30_000 });
  const draftId = decodeURIComponent(new URL(page.url()).hash.replace(/^#\/draft\//, ""));
  const storedDraft = async () => {
    const stored = await page.evaluate(() => localStorage.getItem("kavricode:composer-drafts:v1") ?? "");
    return stored === "" ? null : (JSON.parse(stored) as { state: { draftThreadsByThreadKey: Record<string, { branch: string | null }> } }).state.draftThreadsByThreadKey[draftId];
  };
  await expect.poll(async () => (await storedDraft())?.branch, { timeout: 30_000 }).toBe("main");
  git(project.root, "checkout", "-q", "-b", "feature/follow");
  // The window coming back refreshes the status, as a user switching back from their terminal does.
  await page.evaluate(() => window.dispatchEvent(new Event("focus")));
  await expect.poll(async () => (await storedDraft())?.branch, { timeout: 30_000 }).toBe("feature/follow");
  await expect.poll(async () => (await page.getByTestId("ref-picker-label").textContent())?.trim(), { timeout: 30_000 }).toBe("feature/follow");
  await shot(page, "draft-follows-branch");
}, LONG);
