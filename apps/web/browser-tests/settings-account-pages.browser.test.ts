// The Sync, API and Beta settings pages in chromium against a real `kavri serve`, in the product build (no account
// service): Sync reads "Not running" with its history section, API says the build has no account service, and the
// Beta page's days field writes whole days in range and nothing else.
import { join } from "node:path";
import type { Page } from "playwright-core";
import { expect, test } from "vitest";
import { SCREENSHOT_ROOT, usePlayground } from "./harness.ts";
import { useRealWorkspace } from "./realWorkspace.ts";

const playground = usePlayground("settings-account-pages", { viewport: { width: 1280, height: 900 } });
const workspace = useRealWorkspace();

const shot = (page: Page, name: string) => page.screenshot({ path: join(SCREENSHOT_ROOT, "account-sync", `${name}.png`) });

test("the Sync and API pages of a build without an account service", async () => {
  const page = await playground.isolate({ viewport: { width: 1280, height: 900 } });
  await workspace().open(page, "/settings/sync");
  await page.getByText("Not running").waitFor({ timeout: 60_000 });
  await page.getByText("This build has no account service configured. Local coding and pairing still work.").waitFor();
  expect(await page.getByText("Last successful sync").count()).toBe(0);
  await page.getByText("No account machines yet").waitFor();
  await page.getByText("No sync activity has been recorded in this session.").waitFor();
  await shot(page, "sync-signed-out");

  // with no account service there is no sign-in to point to: the page says so instead
  await workspace().open(page, "/settings/api");
  await page.getByRole("heading", { name: "No account service" }).waitFor({ timeout: 60_000 });
  await page.getByText("This build has no account service configured. Local coding and pairing still work.").waitFor();
  expect(await page.getByText("Sign in to manage keys").count()).toBe(0);
  expect(await page.getByLabel("New key name").count()).toBe(0);
  await shot(page, "api-signed-out");
});

test("the Beta page writes 1 then 12 while typing, keeps the value on 3.5, and switches back on at 3", async () => {
  const page = await playground.isolate({ viewport: { width: 1280, height: 900 } });
  await workspace().open(page, "/settings/beta");
  const field = page.getByLabel("Days of inactivity before auto-settle");
  await field.waitFor({ timeout: 60_000 });
  expect(await field.inputValue()).toBe("3");
  await field.fill("");
  await field.pressSequentially("12");
  await expect.poll(() => field.inputValue()).toBe("12");
  await shot(page, "beta");
  await field.fill("3.5");
  await field.blur();
  await expect.poll(() => field.inputValue()).toBe("12");

  const toggle = page.getByRole("switch", { name: "Auto-settle inactive threads" });
  await toggle.click();
  await field.waitFor({ state: "detached" });
  await toggle.click();
  await expect.poll(() => field.inputValue()).toBe("3");
});
