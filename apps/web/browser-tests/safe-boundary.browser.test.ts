import { expect, test } from "vitest";
import { usePlayground } from "./harness.ts";

const playground = usePlayground("safe-boundary");

test("a silent boundary renders nothing when its region fails", async () => {
  const page = await playground.open("safe-boundary");
  expect(await page.$eval("#silent", (element) => element.innerHTML)).toBe("");
});

test("a throwing row shows the note with Retry, logs once, and renders normally after Retry", async () => {
  // "Again at once" is page time standing still: on a loaded machine the Retry below came after the log's repeat
  // window by the wall clock, and the second failure was logged as a new one.
  const page = await playground.isolate();
  await page.clock.setFixedTime(Date.now());
  const errors: string[] = [];
  const listener = (message: { type(): string; text(): string }) => {
    if (message.type() === "error") errors.push(message.text());
  };
  page.on("console", listener);
  await playground.open("safe-boundary");
  const first = page.locator('[data-safe-boundary-fallback="Timeline row"]').first();
  await expect.poll(() => first.textContent()).toBe("Couldn't render this item.Retry");
  expect(await first.getAttribute("role")).toBe("alert");
  expect(await page.locator('[data-safe-boundary-fallback="Timeline row"]').nth(1).textContent()).toBe("This message could not be shown.Retry");
  // Retry while the row still throws: the same failure again at once is not logged again
  await first.locator("button").click();
  await expect.poll(() => page.locator('[data-safe-boundary-fallback="Timeline row"]').count()).toBe(2);
  expect(errors.filter((line) => line.includes("[KavriCode] Timeline row failed: row one broke"))).toHaveLength(1);
  await page.evaluate(() => window.boundaryPage.setFailing(false));
  await page.locator('[data-safe-boundary-fallback="Timeline row"]').first().locator("button").click();
  await page.waitForSelector('[data-row="one"]');
  expect(await page.textContent('[data-row="one"]')).toBe("Row one");
  // the other region keeps its note until its own Retry
  expect(await page.locator('[data-safe-boundary-fallback="Timeline row"]').count()).toBe(1);
  page.off("console", listener);
});

test.each([
  { served: "changed" as const, text: "KavriCode was updated.Reload" },
  { served: "unchanged" as const, text: "This part of KavriCode didn't load.Reload" },
])("a lazy panel whose chunk vanished, with the build $served, offers a reload", async ({ served, text }) => {
  const page = await playground.open("safe-boundary");
  await page.evaluate((kind) => window.boundaryPage.showLazy(kind), served);
  const note = page.locator('[data-safe-boundary-fallback="Settings panel"]');
  // one retry after 400 ms, then the build check
  await note.waitFor();
  expect(await note.textContent()).toBe(text);
  expect(await note.getAttribute("role")).toBe("status");
  expect(await note.getAttribute("data-safe-boundary-stale-chunk")).toBe("");
  await note.locator("button").click();
  expect(await page.evaluate(() => window.boundaryPage.reloads)).toBe(1);
});
