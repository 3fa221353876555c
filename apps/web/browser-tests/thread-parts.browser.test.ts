// The thread view's small parts in chromium: the scoreboard counts up, snaps down and changes threads at once, the
// image dialog pages with the arrow keys only when it has several images, and the panel toggles and sync pills read
// as they should.
import { expect, test } from "vitest";
import { join } from "node:path";
import { SCREENSHOT_ROOT, usePlayground } from "./harness.ts";

const playground = usePlayground("thread-parts");

test("the scoreboard counts 172,900 up to 173,400 through the values between, snaps down on a reset and shows another thread's numbers at once", async () => {
  const page = await playground.open("thread-parts");
  const output = page.locator('[data-row="output"] [data-slot="live-number"]');
  expect(await output.textContent()).toBe("172,900");
  expect(await page.locator('[data-row="turns"] dt').textContent()).toBe("turns");
  expect(await page.locator('[data-row="cost"] dd').textContent()).toBe("$3.46");
  await page.evaluate(() => {
    const seen: string[] = [];
    (window as unknown as { seen: string[] }).seen = seen;
    const node = document.querySelector('[data-row="output"] [data-slot="live-number"]')!;
    new MutationObserver(() => seen.push(node.textContent ?? "")).observe(node, { childList: true, characterData: true, subtree: true });
  });
  await page.click("#more-output");
  await page.waitForFunction(() => document.querySelector('[data-row="output"] [data-slot="live-number"]')?.textContent === "173,400");
  const seen = await page.evaluate(() => (window as unknown as { seen: string[] }).seen);
  const values = seen.map((text) => Number(text.replace(/,/g, "")));
  expect(values.some((value) => value > 172_900 && value < 173_400)).toBe(true);
  for (let i = 1; i < values.length; i++) expect(values[i]!).toBeGreaterThanOrEqual(values[i - 1]!);
  await page.click("#reset-output");
  expect(await output.textContent()).toBe("12");
  // Another thread's larger number is written as it is, on the same element.
  const element = await output.elementHandle();
  await page.click("#other-thread");
  expect(await output.textContent()).toBe("250,000");
  expect(await output.evaluate((node, before) => node === before, element)).toBe(true);
});

test("the image dialog pages and wraps with three images, ignores arrows with one, and closes on Escape", async () => {
  const page = await playground.open("thread-parts");
  await page.click("#expand-three");
  const dialog = page.getByRole("dialog", { name: "Expanded image preview" });
  await dialog.waitFor();
  expect(await dialog.locator("figcaption").textContent()).toBe("orange.png (3/3)");
  await page.keyboard.press("ArrowRight");
  expect(await dialog.locator("figcaption").textContent()).toBe("blue.png (1/3)");
  await page.keyboard.press("ArrowLeft");
  await page.keyboard.press("ArrowLeft");
  expect(await dialog.locator("figcaption").textContent()).toBe("green.png (2/3)");
  await page.screenshot({ path: join(SCREENSHOT_ROOT, "thread-parts", "image-dialog-three.png") });
  await page.keyboard.press("Escape");
  await dialog.waitFor({ state: "detached" });
  await page.click("#expand-one");
  await dialog.waitFor();
  expect(await dialog.getByRole("button", { name: "Next image" }).count()).toBe(0);
  await page.keyboard.press("ArrowRight");
  expect(await dialog.locator("figcaption").textContent()).toBe("blue.png");
  await dialog.getByRole("button", { name: "Close image preview" }).last().click();
  await dialog.waitFor({ state: "detached" });
});

test("panel toggles show their state and availability; the sync pills are labelled status elements", async () => {
  const page = await playground.open("thread-parts");
  const terminal = page.getByRole("button", { name: "Toggle terminal drawer" });
  expect(await terminal.getAttribute("aria-pressed")).toBe("false");
  await terminal.click();
  expect(await terminal.getAttribute("aria-pressed")).toBe("true");
  expect(await page.getByRole("button", { name: "Toggle right panel" }).isDisabled()).toBe(true);
  await page.getByRole("button", { name: "Maximize panel" }).click();
  await page.getByRole("button", { name: "Restore panel size" }).waitFor();
  await page.getByRole("status", { name: "Loading messages..." }).waitFor();
  await page.getByRole("status", { name: "Syncing messages..." }).waitFor();
  await terminal.hover();
  await page.getByText("Toggle terminal drawer (Ctrl+J)").waitFor();
});

test("without a desktop bridge the revert confirmation is the kit's dialog with the same three lines", async () => {
  const page = await playground.open("thread-parts");
  await page.click("#ask-revert");
  const dialog = page.getByRole("alertdialog");
  await dialog.getByText("Revert this thread to checkpoint 2?").waitFor();
  await dialog.getByText("This will discard newer messages and turn diffs in this thread.").waitFor();
  await dialog.getByText("This action cannot be undone.").waitFor();
  await page.screenshot({ path: join(SCREENSHOT_ROOT, "thread-parts", "revert-confirmation.png") });
  await dialog.getByRole("button", { name: "Cancel" }).click();
  await page.waitForFunction(() => document.querySelector("#confirmed")?.textContent === "false");
  await page.click("#ask-revert");
  await page.getByRole("alertdialog").getByRole("button", { name: "Revert" }).click();
  await page.waitForFunction(() => document.querySelector("#confirmed")?.textContent === "true");
});
