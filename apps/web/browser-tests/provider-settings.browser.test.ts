// The Providers settings page in chromium against a real `kavri serve` (the real claude CLI from npm on its path,
// answering `--version`, its settings in a temporary CLAUDE_CONFIG_DIR): the add-instance wizard writes the new
// instance into the server's settings.json; its id checks block the way past naming; the server lists the new
// instance at once, so the composer's picker offers it and a turn runs on it; turning off the instance that writes
// generated text resets that choice; refresh sends one request however often it is pressed; the Git row reports the
// server's git; a concealed stored secret survives "Sensitive" being switched off; Claude Code's own settings.json
// is edited key by key from the schema's form and as a whole document, and a value the schema refuses is marked on
// its row.
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { expect, test } from "vitest";
import { SCREENSHOT_ROOT, usePlayground } from "./harness.ts";
import { useRealWorkspace } from "./realWorkspace.ts";

const playground = usePlayground("provider-settings", { viewport: { width: 1200, height: 900 } });
const claudeDir = mkdtempSync(join(tmpdir(), "kavri-claude-config-"));
const workspace = useRealWorkspace({ claude: true, env: { CLAUDE_CONFIG_DIR: claudeDir } });

const shot = (page: Page, name: string) => page.screenshot({ path: join(SCREENSHOT_ROOT, "provider-settings", `${name}.png`), fullPage: true });

const serverSettings = (): Record<string, any> => {
  try {
    return JSON.parse(readFileSync(join(workspace().server.stateDir, "settings.json"), "utf8")) as Record<string, any>;
  } catch {
    return {};
  }
};

const openProviders = async (before?: (page: Page) => void) => {
  const page = await playground.isolate({ viewport: { width: 1200, height: 900 } });
  before?.(page);
  await workspace().open(page, "/settings/providers");
  await page.getByRole("button", { name: "Add provider instance" }).waitFor({ timeout: 60_000 });
  return page;
};

const TURN_MS = 180_000;

/** The models the Messages API stand-in was asked for, in order. */
const requestedModels = (): string[] => {
  const file = workspace().server.messagesApi!.requestsFile;
  if (!existsSync(file)) return [];
  return readFileSync(file, "utf8")
    .split("\n")
    .filter((line) => line.trim() !== "")
    .map((line) => (JSON.parse(line) as { body?: { model?: string } }).body?.model ?? "");
};

const card = (page: Page, instanceId: string) => page.locator(`[data-slot="provider-instance-card"][data-instance-id="${instanceId}"]`);

test("the wizard adds a Claude instance named from its label and refuses a missing or taken id; the composer offers the new instance and runs a turn on it", async () => {
  const page = await openProviders();
  await card(page, "claudeAgent").waitFor();
  const dialog = page.getByTestId("add-provider-instance-dialog");
  const step = (name: string) => dialog.getByRole("button", { name: new RegExp(`^${name}, step`) });

  await page.getByRole("button", { name: "Add provider instance" }).click();
  await dialog.getByRole("radio", { name: /Claude/ }).click();
  await shot(page, "1-wizard-driver");

  // Straight from Driver to Config without a name: held on Identity with the error.
  await step("Config").click();
  await expect.poll(() => step("Identity").getAttribute("aria-current")).toBe("step");
  await expect.poll(() => dialog.getByRole("alert").textContent()).toBe("Instance ID is required.");
  await shot(page, "2-wizard-identity-error");

  // An id typed in sticks: cleared, it stays empty whatever the label says.
  const id = dialog.getByRole("textbox", { name: "Instance ID" });
  await id.fill("x");
  await id.fill("");
  await dialog.getByRole("textbox", { name: "Label" }).fill("Anything");
  await dialog.getByRole("button", { name: "Next" }).click();
  await expect.poll(() => dialog.getByRole("alert").textContent()).toBe("Instance ID is required.");
  expect(await id.inputValue()).toBe("");
  await dialog.getByRole("button", { name: "Back" }).click();
  await dialog.getByRole("button", { name: "Cancel" }).click();
  await expect.poll(() => dialog.count()).toBe(0);

  await page.getByRole("button", { name: "Add provider instance" }).click();
  await dialog.getByRole("radio", { name: /Claude/ }).click();
  await dialog.getByRole("button", { name: "Next" }).click();
  await dialog.getByRole("textbox", { name: "Label" }).fill(" Work Laptop #2 ");
  await expect.poll(() => dialog.getByRole("textbox", { name: "Instance ID" }).inputValue()).toBe("claudeAgent_work_laptop_2");
  await dialog.getByRole("button", { name: "Use #7c3aed accent" }).click();
  await dialog.getByRole("button", { name: "Next" }).click();
  await dialog.locator("#add-provider-claudeAgent-launchArgs").fill("--verbose");
  await shot(page, "3-wizard-config");
  await dialog.getByRole("button", { name: "Add instance" }).click();
  await expect
    .poll(() => serverSettings().providerInstances?.claudeAgent_work_laptop_2, { timeout: 20_000 })
    .toEqual({ driver: "claudeAgent", enabled: true, displayName: "Work Laptop #2", accentColor: "#7c3aed", config: { launchArgs: "--verbose" } });
  await card(page, "claudeAgent_work_laptop_2").waitFor();
  await expect.poll(() => page.getByText("Provider instance added").count()).toBeGreaterThan(0);
  // The toast sits over the page's top right, where the add button is: the next add waits for it to leave.
  await expect.poll(() => page.getByText("Provider instance added").count(), { timeout: 20_000 }).toBe(0);

  // Adding it again under the same id is refused on Identity.
  await page.getByRole("button", { name: "Add provider instance" }).click();
  await dialog.getByRole("radio", { name: /Claude/ }).click();
  await dialog.getByRole("button", { name: "Next" }).click();
  await dialog.getByRole("textbox", { name: "Label" }).fill("Work Laptop 2");
  await dialog.getByRole("button", { name: "Next" }).click();
  await expect.poll(() => dialog.getByRole("alert").textContent()).toBe("An instance named 'claudeAgent_work_laptop_2' already exists.");
  await dialog.getByRole("button", { name: "Back" }).click();
  await dialog.getByRole("button", { name: "Cancel" }).click();
  await expect.poll(() => dialog.count()).toBe(0);
  await page.getByRole("button", { name: "Toggle Work Laptop #2 details" }).click();
  await card(page, "claudeAgent_work_laptop_2").getByText(/Claude Code's model catalog/).first().waitFor({ timeout: 20_000 });
  await shot(page, "4-two-claude-instances");

  // The server lists the new instance as soon as it is saved: the composer's picker offers it with Claude's models,
  // and a turn on it reaches the Claude CLI with the model chosen there.
  const w = workspace();
  const { projectId } = await w.gitProject("Instances project");
  const threadId = await w.thread(projectId, "Instances thread");
  const thread = await playground.isolate({ viewport: { width: 1280, height: 800 } });
  await w.open(thread, `/${encodeURIComponent(w.server.environmentId)}/${encodeURIComponent(threadId)}`);
  const composer = thread.getByTestId("thread-composer");
  await thread.locator('[data-testid="thread-composer"][data-thread-status="live"]').waitFor({ timeout: 60_000 });
  await composer.getByTestId("composer-model-select").click();
  const panel = thread.locator("[data-model-picker-content]");
  const rail = panel.locator('[data-model-picker-provider="claudeAgent_work_laptop_2"]');
  await rail.waitFor();
  expect(await rail.getAttribute("aria-label")).toBe("Work Laptop #2");
  expect(await rail.isDisabled()).toBe(false);
  await rail.click();
  const rowKey = "model:25:claudeAgent_work_laptop_2";
  const haiku = panel.locator(`[data-model-picker-row="${rowKey}claude-haiku-4-5"]`);
  await haiku.waitFor();
  await shot(thread, "5-picker-added-instance");
  await haiku.click();
  await expect.poll(() => panel.count(), { timeout: 10_000 }).toBe(0);
  await composer.getByTestId("composer-editor").click();
  await thread.keyboard.type("Say hello");
  await thread.keyboard.press("Enter");
  const detail = await w.waitForThread(threadId, "the added instance's turn", (t) => t.modelSelection?.instanceId === "claudeAgent_work_laptop_2", TURN_MS);
  expect(detail.modelSelection.model).toBe("claude-haiku-4-5");
  await expect.poll(() => requestedModels().includes("claude-haiku-4-5"), { timeout: TURN_MS }).toBe(true);
}, 180_000 + 2 * TURN_MS);

test("turning off the instance that writes generated text resets that choice; refresh pressed twice sends one request", async () => {
  const w = workspace();
  await w.call("server.updateSettings", { patch: { textGenerationModelSelection: { instanceId: "claudeAgent", model: "claude-sonnet-4-6" } } });
  const sent: string[] = [];
  const page = await openProviders((fresh) => fresh.on("websocket", (socket) => socket.on("framesent", (frame) => sent.push(String(frame.payload)))));

  const refresh = page.getByRole("button", { name: "Refresh provider status" });
  // Both presses in one task, so the second surely comes while the first's request is on its way: a second press
  // given by the driver a moment later could come after a quick answer, when sending again is right.
  await refresh.evaluate((button: HTMLButtonElement) => {
    button.click();
    button.click();
  });
  await expect.poll(() => refresh.isEnabled(), { timeout: 60_000 }).toBe(true);
  expect(sent.filter((frame) => frame.includes('"server.refreshProviders"'))).toHaveLength(1);

  // The default Claude lives in the built-in settings until edited: turning it off makes its own record, resets
  // the built-in one and, since it writes the generated text, the text generation choice, all in one write.
  await page.getByRole("switch", { name: "Enable Claude" }).click();
  await expect.poll(() => serverSettings().providerInstances?.claudeAgent?.enabled, { timeout: 20_000 }).toBe(false);
  expect(serverSettings().textGenerationModelSelection?.model ?? "claude-haiku-4-5").toBe("claude-haiku-4-5");
  await page.getByRole("switch", { name: "Enable Claude" }).click();
  await expect.poll(() => serverSettings().providerInstances?.claudeAgent?.enabled, { timeout: 20_000 }).toBe(true);
}, 180_000);

test("the Git row reports the server's git and its version, and a rescan asks again", async () => {
  const sent: string[] = [];
  const page = await openProviders((fresh) => fresh.on("websocket", (socket) => socket.on("framesent", (frame) => sent.push(String(frame.payload)))));
  // The server runs the git of the search path it shares with this process.
  const version = execFileSync("git", ["--version"], { encoding: "utf8" }).trim();
  await page.getByText("Available. KavriCode uses standard Git remotes and does not require hosting-provider integrations.").waitFor({ timeout: 20_000 });
  await page.getByText(version, { exact: true }).waitFor();
  const asked = () => sent.filter((frame) => frame.includes('"server.discoverSourceControl"')).length;
  expect(asked()).toBe(1);
  const rescan = page.getByRole("button", { name: "Rescan Git on this environment" });
  await rescan.click();
  await expect.poll(asked).toBe(2);
  await expect.poll(() => rescan.isEnabled()).toBe(true);
  await page.getByText(version, { exact: true }).scrollIntoViewIfNeeded();
  await shot(page, "10-git-row");
}, 120_000);

test("a concealed stored secret survives switching Sensitive off and saving", async () => {
  const w = workspace();
  await w.call("server.updateSettings", {
    patch: {
      providerInstances: {
        ...serverSettings().providerInstances,
        claude_vault: { driver: "claudeAgent", displayName: "Vault", environment: [{ name: "API_KEY", value: "", sensitive: true, valueRedacted: true }] },
      },
    },
  });
  const page = await openProviders();
  await page.getByRole("button", { name: "Toggle Vault details" }).click();
  const vault = card(page, "claude_vault");
  await expect.poll(() => vault.getByRole("textbox", { name: "Environment variable value 1" }).getAttribute("placeholder")).toBe("Stored secret - enter a new value to replace");
  await vault.getByRole("checkbox", { name: "Mark environment variable API_KEY as sensitive" }).click();
  await vault.getByText("The stored value stays concealed until you enter a new one.").waitFor();
  await expect
    .poll(() => serverSettings().providerInstances?.claude_vault?.environment, { timeout: 20_000 })
    .toEqual([{ name: "API_KEY", value: "", sensitive: false, valueRedacted: true }]);

  // The driver's own settings and models sit below; an over-long custom model is refused in place.
  const slug = vault.getByRole("textbox", { name: "Custom model slug" });
  await slug.fill("x".repeat(257));
  await slug.press("Enter");
  await vault.getByText("Model slugs must be 256 characters or less.").waitFor();
  await vault.scrollIntoViewIfNeeded();
  await shot(page, "6-environment-and-models");
}, 180_000);

const claudeSettings = (): Record<string, any> => JSON.parse(readFileSync(join(claudeDir, "settings.json"), "utf8")) as Record<string, any>;

test("Claude Code's settings are edited key by key, refused values are marked in place, and the whole document can be replaced", async () => {
  writeFileSync(
    join(claudeDir, "settings.json"),
    JSON.stringify({ $schema: "https://json.schemastore.org/claude-code-settings.json", model: "opus", availableModels: ["opus"], cleanupPeriodDays: 30, mysteryKey: { a: 1 } }),
  );
  const settingsReads: string[] = [];
  const page = await openProviders((opened) =>
    opened.on("websocket", (socket) =>
      socket.on("framesent", (frame) => {
        const text = String(frame.payload);
        if (text.includes('"claudeCode.getSettings"')) settingsReads.push(text);
      }),
    ),
  );
  await page.getByRole("button", { name: "Toggle Claude details" }).click();
  const section = card(page, "claudeAgent").locator('[data-slot="claude-code-settings"]');
  await section.getByText(join(claudeDir, "settings.json")).waitFor({ timeout: 30_000 });
  await section.getByText("Schema from the bundled copy.").waitFor();
  const row = (key: string) => section.locator(`[data-setting-key="${key}"]`);

  // The refresh button reads again with the server told to look afresh.
  const readsBefore = settingsReads.length;
  expect(settingsReads.every((text) => !text.includes('"refresh":true'))).toBe(true);
  await section.getByRole("button", { name: "Refresh the settings schema" }).click();
  await expect.poll(() => settingsReads.slice(readsBefore).some((text) => text.includes('"refresh":true')), { timeout: 20_000 }).toBe(true);
  await section.getByText(join(claudeDir, "settings.json")).waitFor({ timeout: 30_000 });

  // The model rows share one tooltip: it follows the button under the mouse.
  const models = card(page, "claudeAgent").locator('[data-slot="provider-models"]');
  await models.getByRole("button", { name: /^Hide / }).first().hover();
  await page.locator('[data-slot="tooltip-popup"]').getByText("Hide from picker").waitFor();
  await models.getByRole("button", { name: / down$/ }).first().hover();
  await page.locator('[data-slot="tooltip-popup"]').getByText("Move down").waitFor();
  await shot(page, "9-model-row-tooltip");

  // Only the edited key changes; the rest of the file (the $schema line included) stays as it was.
  await row("model").getByRole("textbox", { name: "model" }).fill("claude-sonnet-4-5");
  await expect.poll(() => claudeSettings().model, { timeout: 20_000 }).toBe("claude-sonnet-4-5");
  expect(claudeSettings()).toMatchObject({ $schema: "https://json.schemastore.org/claude-code-settings.json", availableModels: ["opus"], mysteryKey: { a: 1 } });
  await section.getByText("Saved here only: QLIX is not linked on this machine.").waitFor();

  await row("includeGitInstructions").getByRole("switch", { name: "includeGitInstructions" }).click();
  await expect.poll(() => claudeSettings().includeGitInstructions, { timeout: 20_000 }).toBe(true);

  // A fraction in an integer field sends nothing; a whole number is written.
  const days = row("cleanupPeriodDays").getByRole("textbox", { name: "cleanupPeriodDays" });
  await days.fill("1.5");
  await page.waitForTimeout(800); // twice the typing delay: a commit would have been sent by now
  expect(claudeSettings().cleanupPeriodDays).toBe(30);
  await days.fill("7");
  await expect.poll(() => claudeSettings().cleanupPeriodDays, { timeout: 20_000 }).toBe(7);

  // A value of the wrong shape: the server refuses, the row says why and the file keeps its state; the next good
  // write of that key clears the mark.
  await row("env").getByRole("button", { name: "Set" }).click();
  const env = row("env").getByRole("textbox", { name: "env as JSON" });
  await env.fill('{"FOO": 1}');
  await row("env").getByRole("button", { name: "Save" }).click();
  await expect.poll(() => row("env").getByRole("alert").textContent(), { timeout: 20_000 }).toMatch(/^invalid settings: env/);
  await page.getByText("Claude Code settings not saved").first().waitFor();
  expect("env" in claudeSettings()).toBe(false);
  await row("env").scrollIntoViewIfNeeded();
  await shot(page, "7-claude-settings-validation-error");
  await env.fill('{"FOO": "1"}');
  await row("env").getByRole("button", { name: "Save" }).click();
  await expect.poll(() => claudeSettings().env, { timeout: 20_000 }).toEqual({ FOO: "1" });
  await expect.poll(() => row("env").getByRole("alert").count()).toBe(0);

  // Removing a list's last entry and deleting an undescribed key both remove the key.
  await row("availableModels").getByRole("button", { name: "Remove opus" }).click();
  await expect.poll(() => "availableModels" in claudeSettings(), { timeout: 20_000 }).toBe(false);
  await row("mysteryKey").getByRole("button", { name: "Delete mysteryKey" }).click();
  await expect.poll(() => "mysteryKey" in claudeSettings(), { timeout: 20_000 }).toBe(false);

  // The whole document: an array is refused before any request; a record replaces the file.
  await section.getByRole("button", { name: "Edit as JSON" }).click();
  const document = section.getByRole("textbox", { name: "Claude Code settings as JSON" });
  await document.fill("[1]");
  await section.getByText("The document must be a JSON object.").waitFor();
  expect(await section.getByRole("button", { name: "Save document" }).isDisabled()).toBe(true);
  await document.fill(JSON.stringify({ model: "opus", cleanupPeriodDays: 3 }));
  await section.getByRole("button", { name: "Save document" }).click();
  await expect.poll(() => claudeSettings(), { timeout: 20_000 }).toEqual({ model: "opus", cleanupPeriodDays: 3 });
  await shot(page, "8-claude-settings-json");
}, 180_000);
