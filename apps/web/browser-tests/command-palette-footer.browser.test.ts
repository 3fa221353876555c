// The command palette's key-hint footer against a real `kavri serve`: on a phone-sized window every hint of the root
// page, the sources page and the folder browser stays inside the dialog.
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
