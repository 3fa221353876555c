// Adding an SSH environment from the Connections page of the real `kavri-desktop` on a private X display: the
// desktop runs Debian's ssh against a loopback sshd, asks for a password through its prompt dialog when the
// key is refused, starts `kavri` on the remote side and connects the page to it through the tunnel. The remote
// side has the real `claude` (against the loopback Messages API stand-in): its agent drives the desktop's browser,
// since the desktop that provisioned the machine is its owner's own device, while a device paired there by a
// pairing link still cannot host.
import { mkdir, mkdtemp, readFile, rm, symlink, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";

import { answerText, createProject, createThread, finished, gitRepository, sendTurn, threadDetail, TURN_TIMEOUT_MS, waitForThread } from "./agentTurns";
import { agentBinDir, claudeEnvironment, startMessagesApi, stopMessagesApis } from "./claudeServer";
import { capture, captureDrawn, desktopBin, pressKeys, servePages, startDesktop, startDisplay, type Desktop, type PageServer } from "./desktopHarness";
import { kavriBin, type KavriServer } from "./harness";
import { call, createPairingLink, exchangeCredential, issueTicket, ticketSocketUrl } from "./http";
import { openSocket } from "./socket";
import { startSshd, type TestSshd } from "./sshd";

const delay = (ms: number) => new Promise<void>((done) => setTimeout(done, ms));
const PASSWORD = "correct horse";
const PAGE = `<!doctype html><html><head><title>Remote notes</title></head><body style="font:16px sans-serif;padding:24px">
<h1>Build box</h1><p>Read on the desktop, asked for over SSH.</p></body></html>`;

let display = "";
let stopDisplay: () => Promise<void> = async () => {};
let sshd: TestSshd;
let desktop: Desktop;
let home = "";
let pages: PageServer | undefined;
/** The remote machine's own folder of agent programs (on its PATH). */
let remoteBin = "";

beforeAll(async () => {
  desktopBin();
  ({ display, stop: stopDisplay } = await startDisplay());
  home = await mkdtemp(join(tmpdir(), "kavri-desktop-ssh-"));
  // The remote machine has the Claude CLI (and no Codex), pointed at the Messages API stand-in.
  const api = await startMessagesApi(home);
  remoteBin = join(home, "remote-bin");
  await mkdir(remoteBin);
  await symlink(join(agentBinDir, "claude"), join(remoteBin, "claude"));
  const { HOME: _home, CLAUDE_CONFIG_DIR: _config, ...claude } = await claudeEnvironment(home, api);
  sshd = await startSshd(kavriBin(), { env: { ...claude, PATH: `${remoteBin}:/usr/bin:/bin` } });
  // The page the remote agent opens, served on this machine, where the desktop's browser loads it.
  pages = await servePages(join(home, "site"), { "page.html": PAGE });
  // The user's own ssh configuration names the host, so the dialog suggests it.
  const userHome = join(home, "user");
  await mkdir(join(userHome, ".ssh"), { recursive: true });
  await writeFile(join(userHome, ".ssh", "config"), `Host buildbox\n  HostName 127.0.0.1\n  Port ${sshd.port}\n`);
  desktop = await openDesktop();
}, 120_000);

const openDesktop = () =>
  startDesktop({
    display,
    home,
    programs: { ssh: sshd.sshWrapper(PASSWORD) },
    env: { HOME: join(home, "user"), XDG_DATA_HOME: join(home, "data") },
  });

/** The server the bootstrap started on the remote side, reached directly with its owner's token. */
const remoteServer = async (): Promise<KavriServer> => {
  const userdata = join(sshd.home, ".kavricode", "userdata");
  const runtime = await readFile(join(userdata, "kavri-runtime.json"), "utf8");
  const port = Number(/"port":\s*(\d+)/.exec(runtime)![1]);
  const unused = async () => {};
  return {
    stateDir: userdata,
    port,
    pid: Number(/"pid":\s*(\d+)/.exec(runtime)![1]),
    ownerToken: (await readFile(join(userdata, "server-token"), "utf8")).trim(),
    environmentId: (await readFile(join(userdata, "environment-id"), "utf8")).trim(),
    httpBase: `http://127.0.0.1:${port}`,
    wsBase: `ws://127.0.0.1:${port}`,
    output: () => "",
    exited: new Promise<void>(() => {}),
    stop: unused,
    kill: unused,
  };
};

afterAll(async () => {
  await desktop?.stop();
  await sshd?.stop();
  pages?.stop();
  stopMessagesApis();
  if (home) await rm(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  await stopDisplay();
});

// Page-side helpers, defined once in the page: the visible element of `selector` whose text is `text`, and
// typing into an input as a user would (the value, then an input event).
const helpers = `
  window.__ui = {
    find(selector, text, within) {
      const root = within ? document.querySelector(within) : document;
      return root && [...root.querySelectorAll(selector)].find((e) => e.textContent.trim() === text || e.getAttribute("aria-label") === text) || null;
    },
    type(input, value) {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, value);
      input.dispatchEvent(new InputEvent("input", { bubbles: true }));
    },
    // Texts seen at any moment, for those (toasts) that may come and go between two looks.
    seen: [],
    watch(texts) {
      const look = () => texts.forEach((text) => !this.seen.includes(text) && document.body.textContent.includes(text) && this.seen.push(text));
      new MutationObserver(look).observe(document.body, { childList: true, subtree: true, characterData: true });
      look();
    },
  };
  return null;`;

/** Polls `script` (a function body returning a value) in the page until it returns something truthy. */
const until = async <T>(what: string, script: string, timeoutMs = 30_000): Promise<T> => {
  for (const started = Date.now(); Date.now() - started < timeoutMs; await delay(100)) {
    const value = await desktop.exec<T>(script);
    if (value) return value;
  }
  throw new Error(`${what} did not happen within ${timeoutMs} ms:\n${await desktop.exec<string>("return document.body.innerText")}`);
};

const click = (selector: string, text: string, within?: string) =>
  until(`"${text}" to be there`, `const e = window.__ui.find(${JSON.stringify(selector)}, ${JSON.stringify(text)}, ${JSON.stringify(within ?? null)}); if (!e || e.disabled) return false; e.click(); return true;`);

const PROMPT = '[data-testid="ssh-password-prompt"]';
const loginOf = (line: string) => (line.includes("BatchMode=yes") ? "key" : "password");
const DIALOG = '[data-testid="add-environment-dialog"]';

describe("an SSH environment added from the desktop's Connections page", () => {
  it("asks for the password the key could not replace, retries a wrong one and connects the page to the remote server", async () => {
    await desktop.exec(helpers);
    await desktop.exec(`window.__ui.watch(["buildbox is ready over an SSH-managed tunnel."]); return null;`);
    await desktop.exec(`location.hash = "#/settings/connections"; return null;`);
    await click("button", "Add environment");
    await until("the SSH mode", `const mode = [...document.querySelectorAll('${DIALOG} [role="radio"]')].find((e) => e.textContent.trim().startsWith("SSH")); mode?.click(); return mode?.getAttribute("aria-checked") === "true";`);
    // The user's ssh configuration is offered.
    await until("the suggested host", `return document.querySelector('[data-testid="suggested-ssh-hosts"]')?.textContent.includes("buildbox")`);
    await until(
      "the typed host",
      `const input = document.querySelector('${DIALOG} input[placeholder="Search hosts or type devbox"]'); if (!input) return false; window.__ui.type(input, "buildbox"); return input.value === "buildbox";`,
    );
    await capture(display, "ssh-1-add-form");
    await click("button", "Add environment", `${DIALOG} form`);

    // The key is refused, so the desktop asks; a wrong password asks again, naming the attempt.
    // Captured once the dialog has settled: opened, its field focused, no animation running, two frames painted.
    await until(
      "the settled password prompt",
      `const prompt = document.querySelector('${PROMPT}'); return !!prompt && prompt.textContent.includes("Password for buildbox") && document.activeElement === prompt.querySelector('input[type="password"]') && prompt.getAnimations({ subtree: true }).length === 0;`,
      60_000,
    );
    await captureDrawn(desktop, display, "ssh-2-password-prompt");
    // Each answer closes its prompt; the next one, if any, opens with an empty field.
    const answer = async (expected: RegExp, password: string) => {
      await until(`the prompt ${expected}`, `const prompt = document.querySelector('${PROMPT}'); return !!prompt && ${expected}.test(prompt.textContent) && prompt.querySelector('input[type="password"]')?.value === "";`, 60_000);
      await until(
        "the typed password",
        `const input = document.querySelector('${PROMPT} input[type="password"]'); if (!input) return false; window.__ui.type(input, ${JSON.stringify(password)}); return input.value === ${JSON.stringify(password)};`,
      );
      await click("button", "Continue", PROMPT);
      await until("the answered prompt to close", `const input = document.querySelector('${PROMPT} input[type="password"]'); return !input || input.value === "";`);
    };
    await answer(/Password for buildbox(?! \(attempt)/, "wrong guess");
    await answer(/Password for buildbox \(attempt 2\)/, PASSWORD);
    // Saved, the environment connects at once through the tunnel and session the add just made: no second prompt.

    await until("the connected toast", `return window.__ui.seen.includes("buildbox is ready over an SSH-managed tunnel.")`, 90_000);
    await until(
      "the connected row",
      `return [...document.querySelectorAll('[data-testid="saved-environment-row"]')].some((row) => row.textContent.includes("Disconnect") && !/Connecting|Reconnecting|Failed/.test(row.textContent))`,
      60_000,
    );
    expect(await desktop.exec<boolean>(`return document.querySelector('${PROMPT}') === null`)).toBe(true);
    await capture(display, "ssh-3-connected");

    const runs = await sshd.runs();
    const tunnels = runs.filter((line) => / -N /.test(` ${line} `));
    const scripts = runs.filter((line) => line.endsWith(" sh -s"));
    // Adding: no password, the wrong one, the right one; connecting runs nothing more over ssh. One tunnel, kept.
    expect(scripts.map(loginOf)).toEqual(["key", "password", "password"]);
    expect(tunnels).toHaveLength(1);
    expect(tunnels[0]).toContain("BatchMode=no");
    expect(runs.join("\n")).not.toContain(PASSWORD);

    // The remote server's providers settle: each card says what the remote machine has, not that it is still asking.
    await desktop.exec(`location.hash = "#/settings/providers"; return null;`);
    await until(
      "the remote device chosen",
      `const device = [...document.querySelectorAll("button[aria-pressed]")].find((b) => b.textContent.includes("SSH")); if (!device) return false; device.click(); return device.getAttribute("aria-pressed") === "true";`,
    );
    const cards = await until<string>(
      "the remote providers' statuses",
      `const text = document.body.innerText; return text.includes("Claude") && !text.includes("Checking provider status") && !text.includes("Waiting for buildbox") ? text : false;`,
      60_000,
    );
    // The test's remote machine has no Codex.
    expect(cards).toContain("Not found");
    // The desktop is the owner's own device there: the whole configuration is its to change, programs included.
    expect(cards).not.toContain("Limited permissions");
    await click("button", "Toggle Claude details");
    const program = await until<{ disabled: boolean; notes: number }>(
      "the Claude card's program fields",
      `const input = document.querySelector("#provider-instance-claudeAgent-binaryPath"); return input && { disabled: input.disabled, notes: document.querySelectorAll('[data-slot="provider-owner-only-note"]').length };`,
    );
    expect(program).toEqual({ disabled: false, notes: 0 });
    // And the remote server takes it: the program's path, typed on the card, lands in that machine's settings.
    const chosen = join(remoteBin, "claude");
    await desktop.exec(
      `const input = document.querySelector("#provider-instance-claudeAgent-binaryPath"); input.focus(); window.__ui.type(input, arguments[0]); return null;`,
      chosen,
    );
    await pressKeys(desktop, "\uE007");
    const remoteSettings = join(sshd.home, ".kavricode", "userdata", "settings.json");
    for (const started = Date.now(); !(await readFile(remoteSettings, "utf8").catch(() => "")).includes(chosen); await delay(100))
      if (Date.now() - started > 20_000) throw new Error(`the remote settings never named ${chosen}: ${await readFile(remoteSettings, "utf8").catch(() => "(none)")}`);
    expect(await desktop.exec<string>("return document.body.innerText")).not.toContain("Could not save provider settings");
    // The connected toast is dismissed, so that the picture shows the device picker.
    await desktop.exec(`document.querySelectorAll('[data-slot="toast-close"]').forEach((button) => button.click()); return null;`);
    await until("the toasts to close", `return document.querySelectorAll('[data-slot="toast-close"]').length === 0`);
    await desktop.execAsync("const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(null)));");
    await delay(500);
    await capture(display, "ssh-4-remote-providers");
  }, 240_000);

  it("never lets a device paired there by a pairing link host the browser, nor mint the desktop's kind of link", async () => {
    const remote = await remoteServer();
    const everything = ["orchestration:read", "orchestration:operate", "terminal:operate", "review:write", "relay:read", "access:read", "access:write"];
    const { accessToken } = await exchangeCredential(remote, (await createPairingLink(remote, { label: "Phone", scopes: everything })).credential);
    const minted = await call(remote, "POST", "/api/auth/pairing-token", { token: accessToken, json: { label: "KavriCode desktop over SSH", ownerDevice: true } });
    expect(minted.status).toBe(403);
    expect(JSON.parse(minted.text)).toMatchObject({ reason: "owner_device_requires_owner" });
    expect(JSON.parse((await call(remote, "GET", "/api/auth/session", { token: accessToken })).text)).not.toHaveProperty("ownerDevice");

    const phone = await openSocket(ticketSocketUrl(remote, await issueTicket(remote, accessToken)));
    phone.send({ _tag: "Request", id: "host", tag: "previewAutomation.connect", payload: { clientId: "preview-phone", environmentId: remote.environmentId } });
    let refused: Record<string, unknown> = {};
    while (refused["requestId"] !== "host") refused = await phone.nextJson();
    expect(refused["_tag"]).toBe("Exit");
    expect(JSON.stringify(refused)).toContain("Only the desktop application's own window can host browser previews.");
    await phone.close();
  }, 60_000);

  it("lets the SSH environment's agent open and read a page in the desktop's browser", async () => {
    const remote = await remoteServer();
    const projectId = await createProject(remote, await gitRepository(), "Remote browsing");
    const threadId = await createThread(remote, projectId, "claudeAgent", "claude-sonnet-4-5", "full-access");
    // The user looks at the remote thread; no browser tab is open in it.
    await desktop.exec("location.hash = arguments[0]; return null;", `#/${encodeURIComponent(remote.environmentId)}/${encodeURIComponent(threadId)}`);
    await until("the remote thread's prompt", `return document.querySelectorAll("[role='textbox']").length > 0`, 60_000);

    const page = `${pages!.url}page.html`;
    await sendTurn(remote, threadId, `kavri-tools ${JSON.stringify([{ tool: "preview_open", input: { url: page } }, { tool: "preview_snapshot" }])}`, "full-access");
    const detail = await waitForThread(remote, threadId, "the remote tool turn to finish", (current) => finished(current) && answerText(current).includes("Results: "));
    const [opened, snapshot] = JSON.parse(/Results: (\[.*\])$/s.exec(answerText(detail))![1]!) as string[];
    expect(opened!.startsWith("{"), opened).toBe(true);
    expect(JSON.parse(opened!)).toMatchObject({ available: true, url: page, title: "Remote notes", loading: false });
    expect((JSON.parse(snapshot!) as { visibleText: string }).visibleText).toContain("Read on the desktop, asked for over SSH.");
    // The desktop's own web view fetched it.
    expect(pages!.served).toContain("/page.html");
    // The agent's tab floats over the remote thread in the desktop.
    await until("the floating player with the page", `return document.querySelectorAll("[data-preview-mini-player]").length === 1`, 10_000);
    await delay(300);
    await capture(display, "ssh-5-remote-agent-browser");
    expect((await threadDetail(remote, threadId)).session?.status).toBe("ready");
  }, TURN_TIMEOUT_MS * 2);

  it("waits for a password typed long after the connection limit when the saved environment connects at start-up", async () => {
    const before = (await sshd.runs()).length;
    await desktop.stop();
    desktop = await openDesktop();
    await desktop.exec(helpers);
    await desktop.exec(`window.__ui.watch(["did not respond during connection setup.", "Reconnecting"]); return null;`);
    await desktop.exec(`location.hash = "#/settings/connections"; return null;`);
    await until(
      "the start-up password prompt",
      `const prompt = document.querySelector('${PROMPT}'); return !!prompt && /Password for buildbox(?! \\(attempt)/.test(prompt.textContent) && document.activeElement === prompt.querySelector('input[type="password"]');`,
      60_000,
    );
    // A user slower than the attempt's 15 s limit: the one real wait of this check.
    await delay(16_000);
    expect(await desktop.exec<string[]>("return window.__ui.seen")).toEqual([]);
    await capture(display, "ssh-6-prompt-after-the-limit");
    await until(
      "the typed password",
      `const input = document.querySelector('${PROMPT} input[type="password"]'); if (!input) return false; window.__ui.type(input, ${JSON.stringify(PASSWORD)}); return input.value === ${JSON.stringify(PASSWORD)};`,
    );
    await click("button", "Continue", PROMPT);
    await until(
      "the connected row",
      `return [...document.querySelectorAll('[data-testid="saved-environment-row"]')].some((row) => row.textContent.includes("Disconnect") && !/Connecting|Reconnecting|Failed/.test(row.textContent))`,
      60_000,
    );
    await capture(display, "ssh-7-connected-after-slow-password");
    expect(await desktop.exec<string[]>("return window.__ui.seen")).toEqual([]);
    expect(await desktop.exec<boolean>(`return document.querySelector('${PROMPT}') === null`)).toBe(true);
    // One attempt: the key, then the password; no second attempt queued its own run behind the prompt.
    const runs = (await sshd.runs()).slice(before);
    expect(runs.filter((line) => line.endsWith(" sh -s")).map(loginOf)).toEqual(["key", "password"]);
    expect(runs.filter((line) => / -N /.test(` ${line} `))).toHaveLength(1);
  }, 180_000);
});
