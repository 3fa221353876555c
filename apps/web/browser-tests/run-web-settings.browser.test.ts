// The settings in a plain browser as a new user meets them: `scripts/run web` itself, opened in fresh chromium
// profiles at pairing addresses like the one it prints, so the page has no desktop program and no primary
// environment. Every page reaches its loaded state within 2 s of its link being clicked; what belongs to the paired
// server (keybindings, general settings, Git, the saved connection) is changed from the page and is still there after
// a reload; its providers are the paired browser's to edit but for the fields that choose the programs; what needs the desktop says so; two servers of one host name are told apart; a revoked session reads as
// such; started again, the script keeps its addresses. Any error in a page's console fails its check.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import type { Page } from "playwright-core";
import { expect, test } from "vitest";
import { failOnConsoleErrors, opensNoPlayground, SCREENSHOT_ROOT, usePlayground } from "./harness.ts";
import type { RealServer } from "./realWorkspace.ts";
import { ownerProject, startRunWeb, useSuiteRun, type RunWeb } from "./runWeb.ts";

const playground = usePlayground("run-web-settings");
opensNoPlayground();
failOnConsoleErrors();

const e2e = (name: string) => fileURLToPath(new URL(`../../../tests/e2e/${name}.ts`, import.meta.url));

interface Setup {
  readonly run: RunWeb;
  readonly threadRoute: string;
}

const { current } = useSuiteRun(async (cleanup): Promise<Setup> => {
  const harness = (await import(e2e("harness"))) as { makeStateDir: () => Promise<string>; cleanupKavri: () => Promise<void> };
  const sockets = (await import(e2e("socket"))) as { closeAllSockets: () => Promise<void> };
  const commands = (await import(e2e("commands"))) as { threadCreate: (projectId: string, title: string) => { threadId: string; command: Record<string, unknown> } };
  cleanup.push(() => harness.cleanupKavri(), () => sockets.closeAllSockets());
  // No agent CLI on the server's search path: the providers page shows them missing rather than waiting for them.
  const withoutAgents = (process.env["PATH"] ?? "").split(":").filter((entry) => !entry.includes("node_modules/.bin")).join(":");
  const run = await startRunWeb(await harness.makeStateDir(), { PATH: withoutAgents });
  cleanup.push(() => run.stop());
  const { dispatch, projectId } = await ownerProject(run, "Settings project");
  const thread = commands.threadCreate(projectId, "Settings thread");
  await dispatch(thread.command);
  return { run, threadRoute: `#/${encodeURIComponent(run.environmentId)}/${encodeURIComponent(thread.threadId)}` };
});

/** The page once a route's cross-fade has ended, so the picture shows one page, not two. */
const shot = async (page: Page, name: string) => {
  await page.waitForFunction(() =>
    document.getAnimations().every((animation) => !String((animation.effect as KeyframeEffect | null)?.pseudoElement ?? "").startsWith("::view-transition")),
  );
  await page.screenshot({ path: join(SCREENSHOT_ROOT, "run-web-settings", `${name}.png`) });
};

/** A fresh profile paired at an address like the printed one (the first check takes that very one). */
const openPaired = async (address?: string, beforeOpening?: (page: Page) => void): Promise<Page> => {
  const page = await playground.isolate({ viewport: { width: 1280, height: 900 } });
  beforeOpening?.(page);
  await page.goto(address ?? (await current().run.pairingAddress()), { waitUntil: "commit", timeout: 30_000 });
  await page.locator("[data-slot='qlix-home-unavailable']").waitFor({ timeout: 60_000 });
  await expect.poll(() => page.getByTestId("sidebar").getByRole("button", { name: "New thread" }).isEnabled(), { timeout: 30_000 }).toBe(true);
  return page;
};

/** A fresh paired profile on the project's thread, once its header names the project. */
const openThread = async (): Promise<Page> => {
  const page = await openPaired();
  await page.evaluate((route) => void (location.hash = route), current().threadRoute);
  await page.locator("[data-testid='thread-header-project']").waitFor({ timeout: 60_000 });
  return page;
};

/** The owner revokes every paired session, this browser's among them. */
const revokeEveryPairing = async () => {
  const answer = await fetch(`${current().run.httpBase}/api/auth/clients/revoke-others`, {
    method: "POST",
    headers: { authorization: `Bearer ${current().run.ownerToken}`, "content-type": "application/json" },
    body: "{}",
  });
  expect(answer.ok).toBe(true);
};

/** Opens the settings from the sidebar's footer, as a user does. */
const openSettings = async (page: Page) => {
  await page.getByTestId("sidebar").getByRole("button", { name: "Settings", exact: true }).click();
  await page.waitForFunction(() => location.hash === "#/settings/general");
};

const nav = (page: Page) => page.getByTestId("sidebar").getByRole("navigation", { name: "Settings" });

const readJson = (path: string): unknown => {
  try {
    return JSON.parse(readFileSync(path, "utf8"));
  } catch {
    return null;
  }
};

test("every settings page reaches its loaded state within 2 s of its link being clicked, and none spins on", async () => {
  const page = await openPaired(current().run.address);
  await openSettings(page);
  const pages: ReadonlyArray<readonly [string, string, (page: Page) => Promise<unknown>]> = [
    ["General", "general", (p) => p.getByRole("combobox", { name: "Background activity" }).waitFor()],
    ["Appearance", "appearance", (p) => p.getByRole("radiogroup", { name: "Theme" }).waitFor()],
    ["Keybindings", "keybindings", (p) => p.locator("[data-slot='keybindings-count']").getByText("45 bindings").waitFor()],
    [
      "Providers",
      "providers",
      async (p) => {
        // Paired with the operate scope, the browser edits its server's providers: no read-only list.
        await p.getByRole("button", { name: "Add provider instance" }).waitFor();
        expect(await p.getByText("Limited permissions").count()).toBe(0);
        await p.getByText("Available. KavriCode uses standard Git remotes and does not require hosting-provider integrations.").waitFor();
      },
    ],
    ["QLIX Usage", "qlix", (p) => p.getByText("QLIX connection").waitFor()],
    ["Sync", "sync", (p) => p.getByText("Not running").waitFor()],
    ["API", "api", (p) => p.getByRole("heading", { name: "No account service" }).waitFor()],
    [
      "Connections",
      "connections",
      async (p) => {
        await p.getByText("Network access and pairing are managed in the desktop app.").waitFor();
        await p.getByTestId("saved-environment-row").getByRole("button", { name: "Disconnect" }).waitFor();
      },
    ],
    ["Beta", "beta", (p) => p.getByRole("switch", { name: "Auto-settle inactive threads" }).waitFor()],
  ];
  const took: Record<string, number> = {};
  for (const [label, key, loaded] of pages) {
    const started = Date.now();
    await nav(page).getByRole("button", { name: label }).click();
    await page.waitForFunction((hash) => location.hash === hash, `#/settings/${key}`);
    await loaded(page);
    took[key] = Date.now() - started;
    await shot(page, `1-${key}`);
  }
  console.info("settings pages loaded after (ms):", JSON.stringify(took));
  expect(Object.entries(took).filter(([, ms]) => ms > 2_000)).toEqual([]);
  // Nothing waits on a desktop that is not there, and no failure shows as raw text.
  await nav(page).getByRole("button", { name: "Providers" }).click();
  await page.getByRole("button", { name: "Add provider instance" }).waitFor();
  // The paired browser is not the server's owner: the fields that choose the program are not its to change, and say so.
  await page.getByRole("button", { name: "Toggle Claude details" }).click();
  const claude = page.locator('[data-slot="provider-instance-card"][data-instance-id="claudeAgent"]');
  await claude.locator('[data-slot="provider-owner-only-note"]').getByText(/^Only the owner of .+ can change the program, its folders, launch arguments and environment variables/).waitFor();
  expect(await claude.locator("#provider-instance-claudeAgent-binaryPath").isDisabled()).toBe(true);
  expect(await claude.getByRole("textbox", { name: "Display name" }).isDisabled()).toBe(false);
  await shot(page, "2-providers-paired");
  for (const text of ["Loading provider settings", "Checking provider status", "Connect an environment to inspect Git."]) expect(await page.getByText(text).count()).toBe(0);
  await nav(page).getByRole("button", { name: "Connections" }).click();
  await page.getByText("Network access and pairing are managed in the desktop app.").waitFor();
  for (const text of ["Loading…", "Failed to load desktop server exposure state."]) expect(await page.getByText(text).count()).toBe(0);
}, 180_000);

test("a keybinding recorded, added and removed in the browser lands in the server's keybindings.json and survives a reload", async () => {
  const file = join(current().run.stateDir, "keybindings.json");
  const page = await openPaired();
  await openSettings(page);
  await nav(page).getByRole("button", { name: "Keybindings" }).click();
  await page.locator("[data-slot='keybindings-count']").getByText("45 bindings").waitFor();
  // The built-in overlaps of the number keys say why they are meant, rather than warning.
  expect(await page.locator("[data-slot='keybinding-conflict']").count()).toBe(0);
  const overlap = page.locator("[data-command='thread.jump.1'] [data-slot='keybinding-overlap']");
  await overlap.hover();
  await page.locator("[data-slot='tooltip-popup']").getByText("Model Picker: Jump: 1 takes the shortcut while modelPickerOpen holds").waitFor();

  // Record Ctrl+Shift+Y for the command palette and save it.
  const palette = page.locator("[data-command='commandPalette.toggle']");
  await palette.getByRole("button", { name: "Edit shortcut for Command Palette: Toggle" }).click();
  await palette.getByRole("textbox", { name: "Keybinding for Command Palette: Toggle" }).press("Control+Shift+Y");
  await palette.getByRole("button", { name: "Save" }).click();
  await expect
    .poll(() => readJson(file), { timeout: 15_000 })
    .toEqual(expect.arrayContaining([{ key: "mod+shift+y", command: "commandPalette.toggle", when: "!terminalFocus" }]));
  await palette.getByRole("button", { name: "Edit shortcut for Command Palette: Toggle" }).waitFor();

  // A rule with a condition keeps it: Diff: Toggle on Ctrl+Shift+G, still only outside a terminal.
  await page.getByRole("button", { name: "Edit shortcut for Diff: Toggle" }).click();
  await page.getByRole("textbox", { name: "Keybinding for Diff: Toggle" }).press("Control+Shift+G");
  await page.locator("[data-command='diff.toggle']").getByRole("button", { name: "Save" }).click();
  await expect
    .poll(() => readJson(file), { timeout: 15_000 })
    .toEqual(expect.arrayContaining([{ key: "mod+shift+g", command: "diff.toggle", when: "!terminalFocus" }]));
  await page.locator("[data-command='diff.toggle']").getByRole("button", { name: "Edit shortcut for Diff: Toggle" }).waitFor();

  // Add a rule for the theme editor.
  await page.getByRole("button", { name: "Add keybinding" }).click();
  const added = page.locator("[data-slot='keybinding-new-row']");
  await added.getByRole("combobox", { name: "Command" }).click();
  await page.getByRole("option", { name: "Theme Editor: Toggle" }).click();
  await added.getByRole("textbox", { name: "Keybinding for Theme Editor: Toggle" }).click();
  await added.getByRole("textbox", { name: "Keybinding for Theme Editor: Toggle" }).press("Control+Alt+U");
  await added.getByRole("button", { name: "Save" }).click();
  await added.waitFor({ state: "detached" });
  await expect
    .poll(() => readJson(file), { timeout: 15_000 })
    .toEqual(expect.arrayContaining([{ key: "mod+alt+u", command: "themeEditor.toggle" }]));
  // a user's rule takes over its command: the built-in Ctrl+Alt+Shift+T gives way to it
  const themeEditor = page.locator("[data-command='themeEditor.toggle']");
  // the row's shortcut as its key caps read ("Ctrl+Alt+U"): the row's other text, its command's title, holds such
  // letters too
  const themeEditorKey = () => themeEditor.locator("kbd").allInnerTexts().then((caps) => caps.join("+"));
  await expect.poll(themeEditorKey).toMatch(/\+U$/);
  await shot(page, "2-keybindings-saved");

  // After a reload the page shows what the server keeps.
  await page.reload();
  // (the device's cached list shows first; the server's own follows)
  await page.locator("[data-slot='keybindings-count']").getByText("45 bindings").waitFor({ timeout: 30_000 });
  await expect.poll(themeEditorKey, { timeout: 15_000 }).toMatch(/\+U$/);
  expect(await palette.innerText()).toContain("Y");
  const diff = await page.locator("[data-command='diff.toggle']").innerText();
  expect(diff).toContain("G");
  expect(diff).toContain("!terminalFocus");
  // The custom rule goes again through its actions menu, and the built-in one is back.
  await themeEditor.getByRole("button", { name: "Actions for Theme Editor: Toggle" }).hover();
  await themeEditor.getByRole("button", { name: "Actions for Theme Editor: Toggle" }).click();
  await page.getByRole("menuitem", { name: "Remove" }).click();
  await expect.poll(themeEditorKey, { timeout: 15_000 }).toMatch(/\+T$/);
  expect(JSON.stringify(readJson(file))).not.toContain("mod+alt+u");

  // The shortcuts of this browser follow the server's list: Ctrl+Shift+Y now opens the command palette, Ctrl+K no more.
  await page.evaluate(() => void (location.hash = "#/"));
  await page.locator("[data-slot='qlix-home-unavailable']").waitFor();
  await page.keyboard.press("Control+Shift+Y");
  await page.locator("[data-command-palette]").waitFor();
  await page.keyboard.press("Escape");
  await page.locator("[data-command-palette]").waitFor({ state: "hidden" });
  // Ctrl+K then Ctrl+Shift+Y: had Ctrl+K still opened the palette, the second would have closed it again.
  await page.keyboard.press("Control+k");
  await page.keyboard.press("Control+Shift+Y");
  await page.locator("[data-command-palette]").waitFor();
  await shot(page, "2b-palette-on-the-saved-shortcut");
}, 180_000);

test("general settings of the paired server are saved there and survive a reload", async () => {
  const file = join(current().run.stateDir, "settings.json");
  const page = await openPaired();
  await openSettings(page);
  const streaming = page.getByRole("switch", { name: "Stream assistant messages" });
  const wasOn = (await streaming.getAttribute("aria-checked")) === "true";
  await streaming.click();
  await expect.poll(() => (readJson(file) as { enableAssistantStreaming?: boolean } | null)?.enableAssistantStreaming, { timeout: 15_000 }).toBe(!wasOn);
  await page.getByRole("combobox", { name: "Background activity" }).click();
  await page.getByRole("option", { name: "Battery saver" }).click();
  await expect
    .poll(() => (readJson(file) as { backgroundActivity?: { profile?: string } } | null)?.backgroundActivity?.profile, { timeout: 15_000 })
    .toBe("battery-saver");
  await page.getByText("Never fetches from Git remotes on its own").waitFor();

  await page.reload();
  await page.getByRole("combobox", { name: "Background activity" }).waitFor({ timeout: 30_000 });
  await expect.poll(() => page.getByRole("combobox", { name: "Background activity" }).innerText()).toContain("Battery saver");
  expect(await page.getByRole("switch", { name: "Stream assistant messages" }).getAttribute("aria-checked")).toBe(String(!wasOn));
  await shot(page, "3-general-after-reload");
}, 120_000);

test("Rescan Git asks the paired server again; the page never waits on a desktop", async () => {
  const asked: string[] = [];
  const page = await openPaired(undefined, (opening) =>
    opening.on("websocket", (socket) => socket.on("framesent", (frame) => void (String(frame.payload).includes("server.discoverSourceControl") && asked.push(String(frame.payload))))),
  );
  await openSettings(page);
  await nav(page).getByRole("button", { name: "Providers" }).click();
  await page.getByText("Available. KavriCode uses standard Git remotes and does not require hosting-provider integrations.").waitFor();
  const before = asked.length;
  await page.getByRole("button", { name: "Rescan Git on this environment" }).click();
  await expect.poll(() => asked.length, { timeout: 15_000 }).toBeGreaterThan(before);
  await page.getByText("Available. KavriCode uses standard Git remotes and does not require hosting-provider integrations.").waitFor();
  // A provider whose CLI the server cannot find is said to be missing, not awaited.
  expect(await page.getByText("Checking provider status").count()).toBe(0);
  await shot(page, "4-providers");
}, 120_000);

test("the paired connection is edited and keeps its new name; a second server of the same host name is told apart; SSH says it needs the desktop", async () => {
  const harness = (await import(e2e("harness"))) as { startKavri: () => Promise<RealServer> };
  const http = (await import(e2e("http"))) as { createPairingLink: (server: RealServer, body?: { readonly label?: string }) => Promise<{ credential: string }> };
  const page = await openPaired();
  await openSettings(page);
  await nav(page).getByRole("button", { name: "Connections" }).click();
  const rows = page.getByTestId("saved-environment-row");
  await rows.getByRole("button", { name: "Disconnect" }).waitFor();
  // the status dot names the connection's state
  await rows.getByRole("button", { name: "Connected" }).waitFor();

  // SSH runs on the desktop: its card says so.
  await page.getByRole("button", { name: "Add environment" }).first().click();
  const dialog = page.getByTestId("add-environment-dialog");
  await dialog.locator("[data-slot='disabled-reason']").hover();
  await page.locator("[data-slot='tooltip-popup']").getByText("SSH environments are set up by the desktop app").waitFor();

  // A second server on this machine: both name themselves after the host.
  const second = await harness.startKavri();
  try {
    const { credential } = await http.createPairingLink(second, { label: "This browser" });
    await dialog.getByPlaceholder("devbox.example.com").fill(`${second.httpBase}/pair#token=${credential}`);
    await dialog.getByRole("button", { name: "Add environment" }).click();
    await page.getByText("Backend added").waitFor({ timeout: 60_000 });
    await expect.poll(() => rows.count(), { timeout: 30_000 }).toBe(2);
    // Each is named after the host and told apart by its address.
    const labels = () => rows.locator("span.truncate").allInnerTexts();
    const firstPort = new URL(current().run.httpBase).port;
    const secondPort = new URL(second.httpBase).port;
    await expect
      .poll(async () => [(await labels()).filter((label) => label.endsWith(`:${firstPort})`)).length, (await labels()).filter((label) => label.endsWith(`:${secondPort})`)).length], { timeout: 30_000 })
      .toEqual([1, 1]);
    const shown = await labels();
    expect(new Set(shown).size).toBe(2);
    expect(shown.every((label) => label.startsWith(`${shown[0]!.split(" (")[0]} (`))).toBe(true);
    await shot(page, "5-two-servers-told-apart");

    // Renamed, the paired server's label is its own, after a reload too.
    const paired = rows.filter({ hasText: `:${firstPort})` });
    await paired.getByRole("button", { name: "Edit", exact: false }).click();
    const edit = page.getByTestId("edit-environment-dialog");
    await edit.getByRole("textbox").first().fill("Paired box");
    await edit.getByRole("button", { name: "Save" }).click();
    await page.getByText("Environment updated").waitFor({ timeout: 30_000 });
    await rows.filter({ hasText: "Paired box" }).getByRole("button", { name: "Disconnect" }).waitFor({ timeout: 30_000 });
    await page.reload();
    await rows.filter({ hasText: "Paired box" }).waitFor({ timeout: 30_000 });
    await shot(page, "5b-renamed");
  } finally {
    // The page stays connected to the second server, which stops here: a request it makes from then on is refused.
    const stopped = second.httpBase.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
    playground.expectConsoleErrors(new RegExp(`ERR_CONNECTION_REFUSED \\(${stopped}/`));
    await second.stop();
  }
}, 240_000);

test("Restore defaults puts the whole page back in the standard look at once", async () => {
  const page = await openPaired();
  await openSettings(page);
  await nav(page).getByRole("button", { name: "Appearance" }).click();
  await page.getByRole("button", { name: "Use dark mode" }).click();
  await page.getByRole("radio", { name: "Use the Furnace theme" }).click();
  await expect.poll(() => page.evaluate(() => document.documentElement.getAttribute("data-theme-id"))).not.toBeNull();
  await nav(page).getByRole("button", { name: "General" }).click();
  page.once("dialog", (dialog) => void dialog.accept());
  await page.getByRole("button", { name: "Restore defaults" }).click();
  await expect.poll(() => page.getByRole("button", { name: "Restore defaults" }).isDisabled(), { timeout: 15_000 }).toBe(true);
  await nav(page).getByRole("button", { name: "Appearance" }).click();
  await page.getByRole("radiogroup", { name: "Theme" }).waitFor();
  // The page behind the cards is painted in the standard light look, not in the theme's dark colour.
  // Its darkest channel in sRGB, whatever colour space the style names (the theme's variables are oklch).
  const darkest = (selector: "html" | "body") =>
    page.evaluate((which) => {
      const context = document.createElement("canvas").getContext("2d", { willReadFrequently: true })!;
      context.fillStyle = getComputedStyle(document.querySelector(which)!).backgroundColor;
      context.fillRect(0, 0, 1, 1);
      return Math.min(...context.getImageData(0, 0, 1, 1).data.slice(0, 3));
    }, selector);
  expect(await page.evaluate(() => document.documentElement.classList.contains("dark"))).toBe(false);
  await expect.poll(() => darkest("html")).toBeGreaterThan(200);
  expect(await darkest("body")).toBeGreaterThan(200);
  await shot(page, "6-appearance-restored");
}, 120_000);

test("Restore defaults names the background-activity profile and the chime's sound it resets, and resets them", async () => {
  const page = await openPaired();
  await openSettings(page);
  const restore = page.getByRole("button", { name: "Restore defaults" });
  // Restored first, so that only what this check changes is listed.
  if (await restore.isEnabled()) {
    page.once("dialog", (dialog) => void dialog.accept());
    await restore.click();
    await expect.poll(() => restore.isDisabled(), { timeout: 15_000 }).toBe(true);
  }
  await page.getByRole("combobox", { name: "Background activity" }).click();
  await page.getByRole("option", { name: "Performance" }).click();
  await page.getByRole("combobox", { name: "Finished chime sound" }).click();
  await page.getByRole("option", { name: "Marimba" }).click();
  await expect.poll(() => restore.isEnabled(), { timeout: 15_000 }).toBe(true);
  await shot(page, "10-before-restore");
  const asked = new Promise<string>((resolve) =>
    page.once("dialog", (dialog) => {
      resolve(dialog.message());
      void dialog.accept();
    }),
  );
  await restore.click();
  expect(await asked).toBe("Restore default settings?\nThis will reset: Background activity, Finished chime.");
  await expect.poll(() => restore.isDisabled(), { timeout: 15_000 }).toBe(true);
  await expect.poll(() => page.getByRole("combobox", { name: "Background activity" }).textContent()).toContain("Balanced");
  await expect.poll(() => page.getByRole("combobox", { name: "Finished chime sound" }).textContent()).not.toContain("Marimba");
  await shot(page, "10-restored");
}, 120_000);

test("settings search finds rows by the words of their titles and descriptions, and a result opens its row", async () => {
  const page = await openPaired();
  await openSettings(page);
  const search = page.getByRole("combobox", { name: "Search settings" });
  const results = page.getByRole("listbox", { name: "Settings search results" });
  for (const [query, title] of [
    ["pair", "Pairing a machine"],
    ["import", "Import provider sessions"],
    ["ghost text", "Prompt suggestions"],
  ] as const) {
    await search.fill(query);
    await results.getByRole("option", { name: new RegExp(title) }).waitFor();
  }
  await search.fill("network");
  await results.getByRole("option", { name: /Network access/ }).waitFor();
  await shot(page, "11-search-network");
  await search.press("Enter");
  await page.waitForFunction(() => location.hash === "#/settings/connections");
  await expect.poll(() => page.evaluate(() => document.activeElement?.id ?? null), { timeout: 15_000 }).toBe("network-access");
  await shot(page, "11-search-landed");
}, 120_000);

test("in a thread, a web link in the terminal opens in a new tab and the add menu's Browser says why it is off", async () => {
  const page = await openThread();
  await page.keyboard.press("Control+j");
  const terminal = page.locator("[data-terminal-owner='drawer']:visible [data-terminal-id='term-1']");
  await expect.poll(() => terminal.getAttribute("data-terminal-status"), { timeout: 30_000 }).toBe("running");
  await expect
    .poll(() => page.evaluate(() => document.activeElement?.closest("[data-terminal-owner]")?.getAttribute("data-terminal-owner") ?? null), { timeout: 15_000 })
    .toBe("drawer");
  const link = `${current().run.httpBase}/.well-known/kavricode/environment`;
  await page.keyboard.type(`clear; printf '%s\\n' '${link}'`);
  await page.keyboard.press("Enter");
  const canvas = terminal.locator("canvas");
  const box = (await canvas.boundingBox())!;
  await page.mouse.move(box.x + 4 + 3, box.y + 4 + 8);
  await page.keyboard.down("Control");
  await expect.poll(() => canvas.evaluate((node) => node.style.cursor), { timeout: 15_000 }).toBe("pointer");
  const opened = page.context().waitForEvent("page");
  await page.mouse.down();
  await page.mouse.up();
  await page.keyboard.up("Control");
  const tab = await opened;
  await expect.poll(() => tab.url(), { timeout: 15_000 }).toBe(link);
  await tab.close();

  // The right panel's add menu: Browser is off in a browser, and its tooltip says why.
  await page.keyboard.press("Control+Alt+b");
  const picker = page.getByTestId("right-panel-picker");
  await picker.waitFor({ timeout: 15_000 });
  await picker.locator("[data-surface-card='terminal']").click();
  await page.getByTestId("right-panel-add").click();
  await page.locator("[data-add-unavailable='browser']").hover();
  await page.locator("[data-slot='tooltip-popup']").getByText("Browser previews are only available in the KavriCode desktop app.").waitFor();
  await shot(page, "7-browser-item-says-why");
}, 180_000);

test("a pairing link opened by itself in a browser says what it is and where to paste it, and pasted there it pairs", async () => {
  const address = await current().run.pairingAddress();
  // the link inside the address the script prints: the server's own /pair with the token in its fragment
  const link = new URL(address).searchParams.get("pair")!;
  expect(new URL(link).pathname).toBe("/pair");
  const raw = await playground.isolate({ viewport: { width: 1000, height: 600 } });
  const response = await raw.goto(link, { timeout: 30_000 });
  expect(response?.status()).toBe(200);
  await raw.getByText("This address is a link to pair a KavriCode client with the server").waitFor();
  await raw.getByText("paste it as the pairing link in KavriCode, on its Connect to a server page or under Settings, Connections, Add environment.").waitFor();
  await shot(raw, "9-raw-pairing-link");

  // Doing what it says: the interface's Connect to a server page, the link pasted, Connect.
  const page = await playground.isolate({ viewport: { width: 1280, height: 900 } });
  await page.goto(new URL(address).origin, { timeout: 30_000 });
  const form = page.getByRole("form", { name: "Connect to a server" });
  await form.waitFor({ timeout: 60_000 });
  await form.getByLabel("Pairing link").fill(raw.url());
  await form.getByRole("button", { name: "Connect" }).click();
  await expect.poll(() => page.getByTestId("sidebar").getByRole("button", { name: "New thread" }).isEnabled(), { timeout: 60_000 }).toBe(true);
  await shot(page, "9-paired-from-pasted-link");
}, 120_000);

test("a send in a thread whose pairing is revoked as it opens, before its messages come, says it was not sent", async () => {
  const page = await openPaired();
  const label = ((await (await fetch(`${current().run.httpBase}/.well-known/kavricode/environment`)).json()) as { label: string }).label;
  // The thread is asked for and the pairing revoked at once: its messages never come.
  await page.evaluate((route) => void (location.hash = route), current().threadRoute);
  await revokeEveryPairing();
  playground.expectConsoleErrors(/401 \(Unauthorized\)|status of 401/);
  await page.getByText(`${label} no longer accepts this device`).first().waitFor({ timeout: 60_000 });
  await page.getByTestId("composer-editor").click();
  await page.keyboard.type("Anyone there?");
  await page.keyboard.press("Enter");
  await page.getByText("Not connected: message not sent").waitFor({ timeout: 15_000 });
  expect(await page.getByTestId("composer-editor").textContent()).toBe("Anyone there?");
  await shot(page, "8-revoked-as-it-opens-send");
}, 120_000);

test("a revoked pairing says so and how to pair again on the thread, in a send and on Home; a new pairing link brings the browser back", async () => {
  const page = await openThread();
  const label = ((await (await fetch(`${current().run.httpBase}/.well-known/kavricode/environment`)).json()) as { label: string }).label;
  await revokeEveryPairing();
  // the refused reconnects are the browser's own notes of the revoked credential
  playground.expectConsoleErrors(/401 \(Unauthorized\)|status of 401/);
  const refused = `${label} no longer accepts this device`;
  const howTo = "To pair again, get a new pairing link from the server and add it under Settings → Connections → Add environment.";
  // The thread's notice: the refusal and how to pair again, and no reconnect that cannot help.
  const notice = page.locator("[data-slot='toast-title']").filter({ hasText: refused }).first();
  await page.getByText(refused).first().waitFor({ timeout: 60_000 });
  await page.getByText(howTo).first().waitFor();
  expect(await page.getByRole("button", { name: "Reconnect" }).count()).toBe(0);
  await shot(page, "8-revoked-thread");

  // A send says why it did not go, not that a reconnect is under way.
  await page.getByTestId("composer-editor").click();
  await page.keyboard.type("Still there?");
  await page.keyboard.press("Enter");
  await page.getByText("Not connected: message not sent").waitFor({ timeout: 15_000 });
  await page.getByText(`${refused}. Its pairing was revoked`).first().waitFor();
  expect(await page.getByText("Try again once it is connected").count()).toBe(0);
  await shot(page, "8-revoked-send");

  // Home says it too.
  await page.getByTestId("sidebar").getByRole("link", { name: "Home" }).click();
  await page.waitForFunction(() => location.hash === "#/");
  await notice.waitFor({ timeout: 15_000 });
  await page.getByText(howTo).first().waitFor();
  expect(await page.getByText(/undefined/).count()).toBe(0);
  await shot(page, "8-revoked-home");

  // A new pairing link opened in this browser pairs it again, and the notice goes.
  await page.goto(await current().run.pairingAddress(), { waitUntil: "commit", timeout: 30_000 });
  await expect.poll(() => page.getByTestId("sidebar").getByRole("button", { name: "New thread" }).isEnabled(), { timeout: 60_000 }).toBe(true);
  await expect.poll(() => page.getByText(refused).count(), { timeout: 30_000 }).toBe(0);
  await shot(page, "8-paired-again");
}, 180_000);

test("started again for the same state folder, scripts/run web serves at the same two addresses, under which the browser keeps its settings and its pairing", async () => {
  const harness = (await import(e2e("harness"))) as { makeStateDir: () => Promise<string> };
  const withoutAgents = (process.env["PATH"] ?? "").split(":").filter((entry) => !entry.includes("node_modules/.bin")).join(":");
  const dir = await harness.makeStateDir();
  // the interface's address, and the server's in the pairing link
  const addresses = (run: RunWeb) => {
    const url = new URL(run.address);
    return [url.origin, new URL(url.searchParams.get("pair")!).origin];
  };
  const first = await startRunWeb(dir, { PATH: withoutAgents });
  const before = addresses(first);
  // Stopped as `kill` or a service manager stops it, by a signal to the script alone: the web server it started ends
  // with it, and its port is free again.
  expect(await first.endScript()).toEqual([]);
  const second = await startRunWeb(dir, { PATH: withoutAgents });
  try {
    expect(addresses(second)).toEqual(before);
  } finally {
    await second.stop();
  }
}, 240_000);
