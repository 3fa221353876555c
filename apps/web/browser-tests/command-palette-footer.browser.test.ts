// The command palette's key-hint footer against a real `kavri serve`: on a phone-sized window every hint of the root
// page, the sources page and the folder browser stays inside the dialog; the page a browser with no server gets
// from Add project offers no Enter hint, since it lists nothing to select.
import { join } from "node:path";
import type { Page } from "playwright-core";
import { expect, test } from "vitest";
import { failOnConsoleErrors, SCREENSHOT_ROOT, usePlayground } from "./harness.ts";
import { useRealWorkspace } from "./realWorkspace.ts";

const playground = usePlayground("command-palette-footer");
failOnConsoleErrors();
const workspace = useRealWorkspace();

const shot = (page: Page, name: string) => page.screenshot({ path: join(SCREENSHOT_ROOT, "command-palette-footer", `${name}.png`) });
const palette = (page: Page) => page.locator("[data-command-palette]");
const input = (page: Page) => palette(page).locator('[data-testid="command-palette-input"]');
const footer = (page: Page) => palette(page).getByTestId("command-palette-footer");
const groupLabels = (page: Page) => palette(page).locator('[data-slot="command-group-label"]').allTextContents();

/** Each hint's words (the key's label and what it does) and whether all of it lies inside the dialog and the footer. */
const footerHints = (page: Page) =>
  footer(page).evaluate((element) => {
    const dialog = element.closest("[data-command-palette]")!.getBoundingClientRect();
    const box = element.getBoundingClientRect();
    const inside = (r: DOMRect) => r.left >= dialog.left && r.right <= dialog.right && r.left >= box.left && r.right <= box.right;
    const hints = [...element.querySelectorAll(":scope > div:first-child > span")].map((hint) => ({
      text: (hint.textContent ?? "").trim(),
      inside: inside(hint.getBoundingClientRect()),
    }));
    return { hints, overflows: element.scrollWidth > element.clientWidth };
  });

test("on a phone the footer's hints wrap inside the dialog on the root page, the sources page and the folder browser", async () => {
  const w = workspace();
  await w.gitProject("Pocket");
  const page = await playground.isolate({ viewport: { width: 390, height: 844 } });
  await w.open(page, "/");
  await page.locator("[data-slot='qlix-home-unavailable'][data-reason='state-missing']").first().waitFor({ timeout: 60_000 });

  const expectFits = async (name: string, texts: ReadonlyArray<string>) => {
    await expect.poll(async () => (await footerHints(page)).hints.map((hint) => hint.text)).toEqual(texts);
    const { hints, overflows } = await footerHints(page);
    expect({ name, overflows, outside: hints.filter((hint) => !hint.inside).map((hint) => hint.text) }).toEqual({ name, overflows: false, outside: [] });
    await shot(page, name);
  };

  await page.keyboard.press("Control+k");
  await palette(page).waitFor();
  await expectFits("root", ["↑↓Navigate", "EnterSelect", "EscClose"]);

  await input(page).fill("add project");
  await page.keyboard.press("Enter");
  await expect.poll(() => groupLabels(page)).toEqual(["Sources"]);
  await expectFits("sources", ["↑↓Navigate", "EnterSelect", "BackspaceBack", "EscClose"]);

  // The folder browser adds the native picker's button at the footer's end; it stays inside too.
  await page.keyboard.press("Enter");
  await expect.poll(() => input(page).inputValue()).toBe("~/");
  await expectFits("folder-browser", ["↑↓Navigate", "BackspaceBack", "EscClose"]);
  const picker = await palette(page).getByRole("button", { name: "Open in Files" }).evaluate((button) => {
    const r = button.getBoundingClientRect();
    const dialog = button.closest("[data-command-palette]")!.getBoundingClientRect();
    return r.left >= dialog.left && r.right <= dialog.right;
  });
  expect(picker).toBe(true);

  // By mouse: the back button returns to the sources page.
  await palette(page).getByTestId("command-palette-back").click();
  await expect.poll(() => groupLabels(page)).toEqual(["Sources"]);
}, 180_000);

test("a browser with no server: the page that says to connect first shows Back and Close but no Enter hint, by mouse and by keyboard", async () => {
  const page = await playground.isolate();
  await page.goto(workspace().appUrl, { waitUntil: "commit", timeout: 30_000 });
  await page.getByRole("form", { name: "Connect to a server" }).waitFor({ timeout: 60_000 });
  const expectNoEnter = async () => {
    await expect.poll(() => palette(page).getByTestId("command-palette-empty").textContent()).toMatch(/^No environments yet\./);
    expect((await footerHints(page)).hints.map((hint) => hint.text)).toEqual(["↑↓Navigate", "BackspaceBack", "EscClose"]);
    expect(await palette(page).getByTestId("command-palette-enter-hint").count()).toBe(0);
  };

  await page.getByTestId("sidebar").getByRole("button", { name: "Add project" }).first().click();
  await expectNoEnter();
  await shot(page, "no-environment");
  // Typing keeps the page, and still nothing to select.
  await page.keyboard.type("local");
  await expectNoEnter();
  // Back on the root page the commands are listed again, and Enter selects.
  await palette(page).getByTestId("command-palette-back").click();
  await expect.poll(() => groupLabels(page)).toContain("Actions");
  expect((await footerHints(page)).hints.map((hint) => hint.text)).toEqual(["↑↓Navigate", "EnterSelect", "EscClose"]);
  await page.keyboard.press("Escape");
  await palette(page).waitFor({ state: "detached" });

  await page.getByTestId("sidebar").getByRole("button", { name: "Add project" }).first().focus();
  await page.keyboard.press("Enter");
  await expectNoEnter();
  // Enter there does nothing: the advice stays.
  await page.keyboard.press("Enter");
  await expectNoEnter();
});
