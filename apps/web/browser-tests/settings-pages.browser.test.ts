// The settings frame, its search and the General page in chromium against a real `kavri serve`: "/" brings the
// focus to the search unless a field has it, Escape from an empty search still leaves the settings, a chosen result
// scrolls to its setting (again when chosen again), the titlebar's Restore defaults resets what it names, the
// project-grouping switch comes back to the grouping in use, and a server setting lands in the server's own
// settings.json. The account row's sync line is checked over health fixtures in the playground.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { expect, test } from "vitest";
import { playgroundBuilt, SCREENSHOT_ROOT, usePlayground } from "./harness.ts";
import { useRealWorkspace } from "./realWorkspace.ts";

const playground = usePlayground("settings-pages", { viewport: { width: 1200, height: 800 } });
const workspace = useRealWorkspace();

const shot = (page: Page, name: string) => page.screenshot({ path: join(SCREENSHOT_ROOT, "settings-pages", `${name}.png`) });

const openGeneral = async (page: Page) => {
  await workspace().open(page, "/settings/general");
  await page.getByRole("heading", { name: "Time format" }).waitFor({ timeout: 60_000 });
};

const search = (page: Page) => page.getByRole("combobox", { name: "Search settings" });

const readServerSettings = (): Record<string, unknown> => {
  try {
    return JSON.parse(readFileSync(join(workspace().server.stateDir, "settings.json"), "utf8")) as Record<string, unknown>;
  } catch {
    return {};
  }
};

test('"/" focuses the search with its text selected outside a field, and types "/" inside one', async () => {
  const page = await playground.isolate({ viewport: { width: 1200, height: 800 } });
  await openGeneral(page);
  await search(page).fill("glass");
  await page.getByRole("heading", { name: "About" }).click();
  expect(await search(page).evaluate((field) => field === document.activeElement)).toBe(false);
  await page.keyboard.press("/");
  await expect
    .poll(() => search(page).evaluate((field: HTMLInputElement) => [field === document.activeElement, field.selectionStart, field.selectionEnd, field.value]))
    .toEqual([true, 0, 5, "glass"]);

  const directory = page.getByRole("textbox", { name: "Add project base directory" });
  await directory.click();
  await page.keyboard.type("~/src/work");
  expect(await directory.inputValue()).toBe("~/src/work");
  expect(await directory.evaluate((field) => field === document.activeElement)).toBe(true);
});

test("Escape clears a query first, and from an empty search leaves the settings", async () => {
  const page = await playground.isolate({ viewport: { width: 1200, height: 800 } });
  await workspace().open(page, "/");
  await page.getByTestId("sidebar").getByRole("button", { name: "Settings" }).click({ timeout: 60_000 });
  await page.getByRole("heading", { name: "Time format" }).waitFor({ timeout: 60_000 });
  await search(page).fill("theme");
  await page.getByRole("listbox", { name: "Settings search results" }).waitFor();
  await page.keyboard.press("Escape");
  expect(await search(page).inputValue()).toBe("");
  expect(await page.evaluate(() => location.hash)).toBe("#/settings/general");
  await page.keyboard.press("Escape");
  await page.waitForFunction(() => location.hash === "#/");
});

test("a chosen result opens its page and scrolls to the setting, again when chosen again", async () => {
  const page = await playground.isolate({ viewport: { width: 1200, height: 560 } });
  await workspace().open(page, "/settings/keybindings");
  await page.locator('[data-settings-page="keybindings"]').waitFor({ timeout: 60_000 });
  await search(page).fill("  DELETE   conf");
  await page.getByRole("option", { name: /Delete confirmation/ }).waitFor();
  await shot(page, "search-results");
  const scroller = page.getByTestId("settings-scroll");
  const row = page.locator("#delete-confirmation");
  const landed = async () => [await row.evaluate((element) => element === document.activeElement), await page.evaluate(() => location.hash)];

  await search(page).press("Enter");
  // the row takes the focus and the hash is cleared, so a reload does not jump again
  await expect.poll(landed, { timeout: 30_000 }).toEqual([true, "#/settings/general"]);
  await expect.poll(() => row.evaluate((element) => element.classList.contains("settings-search-target-pulse"))).toBe(true);
  await expect.poll(() => scroller.evaluate((element) => element.scrollTop)).toBeGreaterThan(0);

  await scroller.evaluate((element) => element.scrollTo({ top: 0 }));
  await search(page).fill("delete");
  await page.getByRole("option", { name: /Delete confirmation/ }).click();
  await expect.poll(() => scroller.evaluate((element) => element.scrollTop)).toBeGreaterThan(0);
  await expect.poll(landed).toEqual([true, "#/settings/general"]);
});

test("Restore defaults in the titlebar resets what it names, and the page shows the defaults at once", async () => {
  const page = await playground.isolate({ viewport: { width: 1200, height: 900 } });
  await openGeneral(page);
  // (a fresh server's own defaults may already differ from the interface's, so the button may start enabled)
  const restore = page.getByRole("button", { name: "Restore defaults" });
  await page.getByRole("combobox", { name: "Timestamp format" }).click();
  await page.getByRole("option", { name: "24-hour" }).click();
  await page.getByRole("switch", { name: "Confirm thread deletion" }).click();
  await expect.poll(() => restore.isDisabled()).toBe(false);
  await page.getByRole("button", { name: "Reset time format to default" }).waitFor();
  await shot(page, "general-changed");

  await page.evaluate(() => {
    const bridge = (window as unknown as { desktopBridge: { confirm: (message: string) => Promise<boolean> } }).desktopBridge;
    bridge.confirm = async (message) => {
      (window as unknown as { restoreQuestion?: string }).restoreQuestion = message;
      return true;
    };
  });
  await restore.click();
  // the question names what the page changed (a fresh server may differ from the defaults in more)
  const question = await page.evaluate(() => (window as unknown as { restoreQuestion?: string }).restoreQuestion ?? "");
  expect(question).toMatch(/^Restore default settings\?\nThis will reset: .*\.$/);
  expect(question.slice(question.indexOf(": ") + 2, -1).split(", ")).toEqual(expect.arrayContaining(["Time format", "Delete confirmation"]));
  await expect.poll(() => page.getByRole("combobox", { name: "Timestamp format" }).textContent()).toBe("System default");
  await expect.poll(() => page.getByRole("switch", { name: "Confirm thread deletion" }).getAttribute("aria-checked")).toBe("true");
  // the server keys come back in the server's next configuration, not necessarily with the two above
  await expect.poll(() => page.getByRole("button", { name: /^Reset .* to default$/ }).count()).toBe(0);
  await expect.poll(() => restore.isDisabled()).toBe(true);
  await shot(page, "general");
});

test("project grouping switched off and on again comes back to the grouping in use", async () => {
  const page = await playground.isolate({ viewport: { width: 1200, height: 800 } });
  // the desktop's client-settings.json holds the grouping by repository path; what the store writes back is kept
  await page.addInitScript(() => {
    const saved: unknown[] = [];
    (window as unknown as { savedClientSettings: unknown[] }).savedClientSettings = saved;
    let bridge: Record<string, unknown> | undefined;
    Object.defineProperty(window, "desktopBridge", {
      configurable: true,
      get: () => bridge,
      set: (value: Record<string, unknown>) => {
        value["getClientSettings"] = async () => ({ sidebarProjectGroupingMode: "repository_path", sidebarLastEnabledProjectGroupingMode: "repository_path" });
        value["setClientSettings"] = async (settings: unknown) => void saved.push(settings);
        bridge = value;
      },
    });
  });
  await openGeneral(page);
  const grouping = page.getByRole("switch", { name: "Project grouping" });
  const lastSaved = () =>
    page.evaluate(() => {
      const saved = (window as unknown as { savedClientSettings: Array<Record<string, unknown>> }).savedClientSettings;
      const last = saved.at(-1);
      return last ? [last["sidebarProjectGroupingMode"], last["sidebarLastEnabledProjectGroupingMode"]] : null;
    });
  await expect.poll(() => grouping.getAttribute("aria-checked")).toBe("true");
  await grouping.click();
  await expect.poll(lastSaved).toEqual(["separate", "repository_path"]);
  expect(await grouping.getAttribute("aria-checked")).toBe("false");
  await grouping.click();
  await expect.poll(lastSaved).toEqual(["repository_path", "repository_path"]);
  expect(await grouping.getAttribute("aria-checked")).toBe("true");
});

test("a server setting changed on the page is in the server's settings.json", async () => {
  const page = await playground.isolate({ viewport: { width: 1200, height: 800 } });
  // The page shows the factory values and drops a server key's change until it has found its server; it opens
  // the server's socket only once it has. On a busy machine the rows stand well before that.
  const connected = page.waitForEvent("websocket", { timeout: 60_000 });
  await openGeneral(page);
  await connected;
  const checks = page.getByRole("switch", { name: "Check provider versions" });
  await expect.poll(() => checks.getAttribute("aria-checked")).toBe("true");
  await checks.click();
  await expect.poll(() => readServerSettings()["enableProviderUpdateChecks"], { timeout: 15_000 }).toBe(false);
  await page.getByRole("button", { name: "Reset provider update checks to default" }).click();
  await expect.poll(() => readServerSettings()["enableProviderUpdateChecks"] ?? true, { timeout: 15_000 }).toBe(true);
  // the server writes its file before the page hears of the change
  await expect.poll(() => checks.getAttribute("aria-checked")).toBe("true");
});

test("the General rows stand in their order, the finished chime twelfth with its description", async () => {
  const page = await playground.isolate({ viewport: { width: 1200, height: 800 } });
  await openGeneral(page);
  const ids = await page.locator("[data-slot='settings-row'][id]").evaluateAll((rows) => rows.map((row) => row.id));
  // the section "General" first (the sub-row of worktree mode is hidden), the section "About" after it
  expect(ids.slice(0, 13)).toEqual([
    "auto-expand-tool-details",
    "prompt-suggestions",
    "project-grouping",
    "time-format",
    "hide-whitespace-changes",
    "assistant-output",
    "provider-update-checks",
    "background-activity",
    "new-threads",
    "add-project-starts-in",
    "delete-confirmation",
    "turn-completion-chime",
    "text-generation-model",
  ]);
  const chime = page.locator("[data-slot='settings-row'][id='turn-completion-chime']");
  await chime.scrollIntoViewIfNeeded();
  expect(await chime.textContent()).toContain(
    "Play a sound when a thread finishes and hands the turn back. Pick one of the built-ins, or trim your own clip from an audio file, and set how loud it plays without touching the device volume.",
  );
  await shot(page, "general-chime-row");
});

test('without an update state the version button reads "Check for Updates" and is disabled', async () => {
  const page = await playground.isolate({ viewport: { width: 1200, height: 800 } });
  await openGeneral(page);
  const button = page.getByTestId("settings-update-button");
  expect(await button.textContent()).toBe("Check for Updates");
  expect(await button.isDisabled()).toBe(true);
  expect(await page.getByText("Current version of the application.").count()).toBe(1);
});

test('a signed-in account whose last sync failed reads "Sync needs attention"', async () => {
  await playgroundBuilt();
  playground.expectConsoleErrors(/favicon\.ico/);
  const page = await playground.open("settings-account");
  const failed = page.getByTestId("failed-sync").getByTestId("account-sync-line");
  expect(await failed.textContent()).toBe("Sync needs attention");
  expect(await failed.getAttribute("title")).toBe("Settings sync failed: The account service did not answer.");
  const fresh = page.getByTestId("fresh-account").getByTestId("account-sync-line");
  expect(await fresh.textContent()).toBe("Signed in");
  expect(await failed.evaluate((element) => getComputedStyle(element).color)).not.toBe(await fresh.evaluate((element) => getComputedStyle(element).color));
  // the suite opens the product first, so the playground's build (up to 300 s on a busy machine) is waited for here
}, 330_000);
