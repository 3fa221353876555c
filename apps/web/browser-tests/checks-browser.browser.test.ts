import { expect, test } from "vitest";
import { usePlayground } from "./harness.ts";

const playground = usePlayground("checks-browser");

// Each browser context is a window of its own, and a window's address bar popup would be a page of chromium's own.
test("a check's fresh context opens no page of chromium's own interface beside its page", async () => {
  const page = await playground.isolate();
  await playground.open("brand-icons");
  await expect.poll(() => page.evaluate(() => document.fonts.status)).toBe("loaded");
  const session = await page.context().browser()!.newBrowserCDPSession();
  const { targetInfos } = await session.send("Target.getTargets");
  await session.detach();
  expect(targetInfos.filter((target) => target.type === "browser_ui").map((target) => target.url)).toEqual([]);
  expect(targetInfos.some((target) => target.type === "page" && target.url.includes("brand-icons"))).toBe(true);
});
