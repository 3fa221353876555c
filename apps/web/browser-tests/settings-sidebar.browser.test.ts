// The settings pages' sidebar in chromium against a real `kavri serve`: the footer's Settings entry opens the
// general section, the section list moves between sections in place of the current entry, and Back returns to the
// workspace. This build has no account service, so no account rows show.
import { expect, test } from "vitest";
import { usePlayground } from "./harness.ts";
import { useRealWorkspace } from "./realWorkspace.ts";

const playground = usePlayground("settings-sidebar", { viewport: { width: 1200, height: 800 } });
const workspace = useRealWorkspace();

test("the footer opens the settings, the sections switch in place, and Back returns to the workspace", async () => {
  const w = workspace();
  await w.gitProject("Lighthouse");
  const page = await playground.isolate({ viewport: { width: 1200, height: 800 } });
  await w.open(page, "/");
  const sidebar = page.getByTestId("sidebar");
  await sidebar.getByRole("button", { name: "Settings" }).click({ timeout: 60_000 });
  await page.waitForFunction(() => location.hash === "#/settings/general");
  const nav = sidebar.getByRole("navigation", { name: "Settings" });
  expect(await nav.getByRole("button", { name: "General" }).getAttribute("aria-current")).toBe("page");

  const depth = await page.evaluate(() => history.length);
  await nav.getByRole("button", { name: "API" }).click();
  await page.waitForFunction(() => location.hash === "#/settings/api");
  expect(await page.evaluate(() => history.length)).toBe(depth);
  expect(await sidebar.getByTestId("account-sign-in").count()).toBe(0);

  await sidebar.getByRole("button", { name: "Back" }).click();
  await page.waitForFunction(() => location.hash === "#/");
  await page.getByTestId("thread-list-empty").or(page.getByTestId("thread-list")).first().waitFor();
}, 120_000);
