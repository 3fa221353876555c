// The Providers settings page in chromium against a real `kavri serve` (the real claude CLI from npm on its path,
// answering `--version`, its settings in a temporary CLAUDE_CONFIG_DIR): the add-instance wizard writes the new
// instance into the server's settings.json; its id checks block the way past
// naming; turning off the instance that writes generated text resets that choice; refresh sends one request
// however often it is pressed; a concealed stored secret survives "Sensitive" being switched off. The server does
// not serve Claude Code's settings or catalog yet: the card shows its refusal in place.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { expect, test } from "vitest";
import { SCREENSHOT_ROOT, usePlayground } from "./harness.ts";
import { useRealWorkspace } from "./realWorkspace.ts";

const playground = usePlayground("provider-settings", { viewport: { width: 1200, height: 900 } });
const workspace = useRealWorkspace({ claude: true });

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

const card = (page: Page, instanceId: string) => page.locator(`[data-slot="provider-instance-card"][data-instance-id="${instanceId}"]`);

test("the wizard adds a Claude instance named from its label and refuses a missing or taken id", async () => {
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
  await card(page, "claudeAgent_work_laptop_2").getByText(/not available on this server yet/).first().waitFor({ timeout: 20_000 });
  await shot(page, "4-two-claude-instances");
}, 180_000);

test("turning off the instance that writes generated text resets that choice; refresh pressed twice sends one request", async () => {
  const w = workspace();
  await w.call("server.updateSettings", { patch: { textGenerationModelSelection: { instanceId: "claudeAgent", model: "claude-haiku-4-5" } } });
  const sent: string[] = [];
  const page = await openProviders((fresh) => fresh.on("websocket", (socket) => socket.on("framesent", (frame) => sent.push(String(frame.payload)))));

  const refresh = page.getByRole("button", { name: "Refresh provider status" });
  await refresh.click();
  await refresh.click({ force: true });
  await expect.poll(() => refresh.isEnabled(), { timeout: 60_000 }).toBe(true);
  expect(sent.filter((frame) => frame.includes('"server.refreshProviders"'))).toHaveLength(1);

  // The default Claude lives in the built-in settings until edited: turning it off makes its own record, resets
  // the built-in one and, since it writes the generated text, the text generation choice, all in one write.
  await page.getByRole("switch", { name: "Enable Claude" }).click();
  await expect.poll(() => serverSettings().providerInstances?.claudeAgent?.enabled, { timeout: 20_000 }).toBe(false);
  expect(serverSettings().textGenerationModelSelection?.instanceId ?? "codex").toBe("codex");
  await page.getByRole("switch", { name: "Enable Claude" }).click();
  await expect.poll(() => serverSettings().providerInstances?.claudeAgent?.enabled, { timeout: 20_000 }).toBe(true);
}, 180_000);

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
