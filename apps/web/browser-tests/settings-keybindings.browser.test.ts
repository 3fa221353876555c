// The Keybindings and Appearance settings pages in chromium against a real `kavri serve`: a shortcut recorded in the
// table is written by the server to keybindings.json in its state directory and is still there after a reload; a
// new rule that would fire together with others says so; the when-clause editor explains a clause it cannot read;
// the Appearance page switches themes; a rule naming an open terminal fires on a thread whose drawer is open, and the
// chat shortcuts are not taken on the settings pages.
import { readFile } from "node:fs/promises";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { expect, test } from "vitest";
import { SCREENSHOT_ROOT, usePlayground } from "./harness.ts";
import { useRealWorkspace } from "./realWorkspace.ts";

const playground = usePlayground("settings-keybindings", { viewport: { width: 1280, height: 900 } });
const workspace = useRealWorkspace();

const shot = (page: Page, name: string) => page.screenshot({ path: join(SCREENSHOT_ROOT, "settings-keybindings", `${name}.png`) });

const openKeybindings = async (page: Page) => {
  await workspace().open(page, "/settings/keybindings");
  await page.getByRole("table", { name: "Keybindings" }).waitFor({ timeout: 60_000 });
  // The table shows the server's list once the server configuration has arrived.
  await page.getByRole("button", { name: "Edit shortcut for Sidebar: Toggle" }).waitFor();
};

const storedRules = async (): Promise<Array<{ key: string; command: string; when?: string }>> => {
  try {
    return JSON.parse(await readFile(join(workspace().server.stateDir, "keybindings.json"), "utf8"));
  } catch {
    return [];
  }
};

test("a recorded shortcut is saved to the server's keybindings.json and is still there after a reload", async () => {
  const page = await playground.isolate({ viewport: { width: 1280, height: 900 } });
  await openKeybindings(page);
  await page.getByRole("button", { name: "Edit shortcut for Sidebar: Toggle" }).click();
  const field = page.getByRole("textbox", { name: "Keybinding for Sidebar: Toggle" });
  await expect.poll(() => field.evaluate((element) => element === document.activeElement)).toBe(true);
  expect(await field.getAttribute("placeholder")).toBe("Press shortcut");
  // Modifiers alone keep recording.
  await page.keyboard.down("Control");
  await page.keyboard.down("Shift");
  expect(await field.inputValue()).toBe("");
  await shot(page, "recording-shortcut");
  await page.keyboard.press("KeyU");
  await page.keyboard.up("Shift");
  await page.keyboard.up("Control");
  expect(await field.inputValue()).toBe("mod+shift+u");
  await page.locator("[data-command='sidebar.toggle']").getByRole("button", { name: "Save" }).click();

  await expect.poll(storedRules, { timeout: 15_000 }).toContainEqual({ key: "mod+shift+u", command: "sidebar.toggle" });
  // The built-in rule it replaced is gone from the table; the new one is a custom rule with a way back.
  const row = page.locator("[data-command='sidebar.toggle']");
  await expect.poll(() => row.count()).toBe(1);
  await row.getByRole("button", { name: "Edit shortcut for Sidebar: Toggle" }).waitFor();

  await page.reload();
  await openKeybindings(page);
  expect(await page.locator("[data-command='sidebar.toggle'] kbd").allInnerTexts()).toEqual(["Ctrl", "\u21e7", "U"]);
  // Reached from the keyboard: the row's plain stand-in hands the focus to its real menu button.
  await page.getByRole("button", { name: "Actions for Sidebar: Toggle" }).focus();
  await page.keyboard.press("Enter");
  await page.getByRole("menuitem", { name: "Reset to default" }).waitFor();
  await page.keyboard.press("Escape");
  await shot(page, "after-reload");

  // Ctrl+F outside a field opens the table's search; "custom" keeps only the rule recorded above.
  await page.locator("body").click({ position: { x: 5, y: 5 } });
  await page.keyboard.press("Control+KeyF");
  const search = page.getByRole("searchbox", { name: "Search keybindings" });
  await expect.poll(() => search.evaluate((element) => element === document.activeElement)).toBe(true);
  await page.keyboard.type("custom");
  await expect.poll(() => page.locator("[data-slot='keybinding-row']").count()).toBe(1);
  // Removing it asks the server, which drops it from the file.
  await page.getByRole("button", { name: "Actions for Sidebar: Toggle" }).click();
  await page.getByRole("menuitem", { name: "Remove" }).click();
  await expect.poll(storedRules, { timeout: 15_000 }).not.toContainEqual({ key: "mod+shift+u", command: "sidebar.toggle" });
  await page.getByText("No keybindings match your search.").waitFor();
  await search.press("Escape");
  await page.getByRole("button", { name: "Search keybindings" }).waitFor();
}, 120_000);

test("a new rule for mod+d without a clause warns that it conflicts with both built-in mod+d rules", async () => {
  const page = await playground.isolate({ viewport: { width: 1280, height: 900 } });
  await openKeybindings(page);
  await page.getByRole("button", { name: "Add keybinding" }).click();
  await page.getByRole("combobox", { name: "Command" }).click();
  await page.getByRole("option", { name: "Chat: New", exact: true }).click();
  const field = page.getByRole("textbox", { name: "Keybinding for Chat: New" });
  await field.focus();
  await page.keyboard.press("Control+KeyD");
  expect(await field.inputValue()).toBe("mod+d");
  const warning = page.locator("[data-slot='keybinding-new-row'] [data-slot='keybinding-conflict']");
  expect(await warning.getAttribute("aria-label")).toBe("Conflicts with Diff: Toggle, Terminal: Split.");
  await warning.hover();
  await page.getByText("The most recent matching binding wins when both conditions can apply.", { exact: false }).waitFor();
  await shot(page, "conflict-warning");
  await page.getByRole("button", { name: "Cancel new keybinding" }).click();
  expect(await page.locator("[data-slot='keybinding-new-row']").count()).toBe(0);
}, 120_000);

test("the when-clause editor explains a clause it cannot read, and names conditions it does not know", async () => {
  const page = await playground.isolate({ viewport: { width: 1280, height: 900 } });
  await openKeybindings(page);
  await page.getByRole("button", { name: "Edit when clause for Diff: Toggle" }).click();
  const expression = page.getByRole("textbox", { name: "When expression" });
  expect(await expression.inputValue()).toBe("!terminalFocus");
  await expression.fill("terminalFocus &&");
  await page.getByRole("alert").getByText("Use variables with !, &&, ||, and parentheses.").waitFor();
  await page.getByText("Fix the expression above to continue editing visually.").waitFor();
  // Text that does not parse never reaches the row's draft: there is nothing to save.
  const row = page.locator("[data-command='diff.toggle']");
  expect(await row.getByRole("button", { name: "Save" }).count()).toBe(0);
  await shot(page, "when-clause-invalid");

  await expression.fill("terminalFocus && previewOpen");
  await page.getByRole("img", { name: "Unknown condition: previewOpen" }).first().waitFor();
  expect(await page.locator("[data-slot='when-condition']").count()).toBe(2);
  await page.getByRole("button", { name: "Remove condition" }).last().click();
  expect(await expression.inputValue()).toBe("terminalFocus");
  await shot(page, "when-clause-editor");
  await page.keyboard.press("Escape");
  expect(await row.getByRole("button", { name: "Edit when clause for Diff: Toggle" }).innerText()).toBe("terminalFocus");
  expect(await row.getByRole("button", { name: "Save" }).isEnabled()).toBe(true);
}, 120_000);

test("a rule for an open terminal fires on the thread once its drawer is open; the settings pages take no chat shortcuts", async () => {
  const w = workspace();
  await w.call("server.upsertKeybinding", { key: "mod+shift+y", command: "chat.newLocal", when: "terminalOpen" });
  const { projectId } = await w.gitProject("Shortcut project");
  const threadId = await w.thread(projectId, "Shortcut thread");
  const page = await playground.isolate({ viewport: { width: 1280, height: 900 } });
  const threadHash = `#/${encodeURIComponent(w.server.environmentId)}/${encodeURIComponent(threadId)}`;
  await w.open(page, threadHash.slice(1));
  const prompt = page.getByTestId("composer-editor");
  await prompt.waitFor({ timeout: 60_000 });
  await prompt.click();
  // the drawer is closed: the rule's condition does not hold
  await page.keyboard.press("Control+Shift+KeyY");
  await page.waitForTimeout(500);
  expect(new URL(page.url()).hash).toBe(threadHash);

  await page.keyboard.press("Control+KeyJ");
  await page.locator('[data-terminal-owner="drawer"]').first().waitFor({ timeout: 30_000 });
  // back in the prompt, out of the terminal, the drawer still open
  await prompt.click();
  await page.keyboard.press("Control+Shift+KeyY");
  await expect.poll(() => new URL(page.url()).hash, { timeout: 15_000 }).toMatch(/^#\/draft\//);
  await shot(page, "terminal-open-rule");

  await w.open(page, "/settings/general");
  await page.getByTestId("settings-frame").waitFor({ timeout: 60_000 });
  await page.keyboard.press("Control+Shift+KeyN");
  await page.waitForTimeout(500);
  expect(new URL(page.url()).hash).toBe("#/settings/general");
  await w.call("server.removeKeybinding", { key: "mod+shift+y", command: "chat.newLocal", when: "terminalOpen" });
}, 180_000);

test("the Appearance page picks a theme and a colour scheme", async () => {
  const page = await playground.isolate({ viewport: { width: 1280, height: 900 } });
  await workspace().open(page, "/settings/appearance");
  await page.getByRole("radiogroup", { name: "Theme" }).waitFor({ timeout: 60_000 });
  await page.getByRole("button", { name: "Use dark mode" }).click();
  await page.getByRole("radio", { name: "Use the Forest theme" }).click();
  await expect.poll(() => page.evaluate(() => [document.documentElement.getAttribute("data-theme-id"), document.documentElement.classList.contains("dark")])).toEqual(["grove", true]);
  expect(await page.getByRole("radio", { name: "Use the Forest theme" }).getAttribute("aria-checked")).toBe("true");
  expect(await page.getByRole("button", { name: "Use dark mode" }).getAttribute("aria-pressed")).toBe("true");
  await shot(page, "appearance");
  // The simple view previews the terminal under the monospace row; the advanced one under the terminal row.
  expect(await page.getByRole("group", { name: "Terminal font preview" }).count()).toBe(1);
  const prompt = page.locator("[data-slot='prompt-font-preview']");
  await prompt.scrollIntoViewIfNeeded();
  await expect.poll(() => prompt.innerText()).toContain("tighten the spacing");
  // the code preview is the sample patch as the diff views draw it, its changed line ending in look-alike glyphs
  const code = page.getByTestId("code-font-preview");
  await code.getByText("0O 1lI").first().waitFor();
  await code.scrollIntoViewIfNeeded();
  await shot(page, "appearance-typography-simple");
  await page.getByRole("switch", { name: "Show advanced typography settings" }).click();
  await page.getByRole("textbox", { name: "Terminal font family" }).waitFor();
  await expect.poll(() => page.getByRole("group", { name: "Terminal font preview" }).count()).toBe(1);
  await page.getByRole("heading", { name: "Word wrap" }).scrollIntoViewIfNeeded();
  await shot(page, "appearance-typography-advanced");
}, 120_000);
