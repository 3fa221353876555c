// The desktop program on a private X display: its start-up files and log, the bridge as the page sees it, the
// page reaching the embedded server, navigation kept on the application, window-state reports, the start
// failure and crash boxes and how the process ends.
import { execFileSync, spawn } from "node:child_process";
import { mkdir, mkdtemp, readFile, stat, writeFile } from "node:fs/promises";
import { hostname, tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import WebSocket from "ws";

import { answerBox, capture, captureDrawn, countPixels, desktopBin, findElement, kavriWindows, pressKeys, screenshotDir, startDesktop, startDisplay, xdotool } from "./desktopHarness";
import { kavriBin, waitFor } from "./harness";

let display = "";
let stopDisplay: () => Promise<void> = async () => {};

beforeAll(async () => {
  desktopBin();
  ({ display, stop: stopDisplay } = await startDisplay());
});
afterAll(async () => stopDisplay());

const hostLabel = async (): Promise<string> => {
  try {
    return (await readFile("/etc/hostname", "utf8")).trim() || hostname();
  } catch {
    return process.env["HOSTNAME"] ?? "kavricode";
  }
};

const lines = (log: string) => log.split("\n").filter(Boolean);

describe("kavri-desktop", () => {
  it("starts on a fresh home: files, log, and the bridge the page sees", async () => {
    const desktop = await startDesktop({ display });
    try {
      const token = (await readFile(join(desktop.stateDir, "server-token"), "utf8"));
      expect(token).toMatch(/^[0-9a-f]{64}\n$/);
      expect((await stat(join(desktop.stateDir, "server-token"))).mode & 0o777).toBe(0o600);
      expect((await readFile(join(desktop.stateDir, "environment-id"), "utf8")).trim()).not.toBe("");
      await stat(join(desktop.stateDir, "kavri.sqlite"));

      // The store's maintenance pass runs once the server listens; its last line ends the start's logging.
      await expect.poll(async () => (await desktop.log()).includes("INFO kavri_server::runtime: maintained the event log"), { timeout: 30_000 }).toBe(true);
      const log = lines(await desktop.log());
      expect(log[0]).toMatch(/Z\s+INFO kavri_desktop_lib: KavriCode desktop starting version=0\.1\.103$/);
      const start = log.slice(0, log.findIndex((l) => l.includes("embedded server listening")) + 1);
      // The splash is up before the server starts.
      const splashShown = start.findIndex((l) => l.includes("INFO kavri_desktop_lib: splash shown"));
      expect(splashShown).toBeGreaterThan(0);
      expect(splashShown).toBeLessThan(start.findIndex((l) => /kavri_desktop_lib::embedded|kavri_server/.test(l)));
      expect(log.some((l) => l.includes("INFO kavri_server::runtime: rewrote tool rows to one row per tool call rows=0"))).toBe(true);
      expect(start.some((l) => l.includes("WARN kavri_desktop_lib::embedded: claude CLI not found; turns will not run"))).toBe(true);
      expect(log.some((l) => l.includes("compacted the event log"))).toBe(false);
      const listening = start.at(-1)!.match(/INFO kavri_desktop_lib::embedded: embedded server listening addr=127\.0\.0\.1:(\d+)$/);
      expect(listening).not.toBeNull();
      const port = Number(listening![1]);
      expect(log.join("\n")).not.toContain(token.trim());
      // The built stylesheet applies: served with its own type, so "nosniff" keeps it.
      const rules = await desktop.exec<number>(
        "return [...document.styleSheets].reduce((n, sheet) => n + (sheet.href ? sheet.cssRules.length : 0), 0)",
      );
      expect(rules).toBeGreaterThan(0);

      const seen = await desktop.exec<{ bootstraps: unknown; branding: unknown; token: string; rect: number[]; classes: string }>(`
        const saved = Object.getOwnPropertyDescriptor(window, "innerWidth");
        Object.defineProperty(window, "innerWidth", { configurable: true, value: 100 });
        const r = navigator.windowControlsOverlay.getTitlebarAreaRect();
        if (saved) Object.defineProperty(window, "innerWidth", saved); else delete window.innerWidth;
        return {
          bootstraps: window.desktopBridge.getLocalEnvironmentBootstraps(),
          branding: window.desktopBridge.getAppBranding(),
          rect: [r.x, r.y, r.width, r.height],
          classes: document.documentElement.className,
          fresh: window.desktopBridge.getLocalEnvironmentBootstraps() !== window.desktopBridge.getLocalEnvironmentBootstraps(),
        };`);
      expect(seen.bootstraps).toEqual([
        { id: "primary", label: await hostLabel(), httpBaseUrl: `http://127.0.0.1:${port}`, wsBaseUrl: `ws://127.0.0.1:${port}` },
      ]);
      expect(seen.branding).toEqual({ baseName: "KavriCode", stageLabel: "Stable", displayName: "KavriCode" });
      expect(seen.rect).toEqual([0, 0, 0, 40]);
      expect(seen.classes.split(" ")).toEqual(expect.arrayContaining(["electron", "electron-linux"]));

      // The page gets a ticket with the owner's token and opens the socket.
      const opened = await desktop.execAsync<string>(`
        const done = arguments[arguments.length - 1];
        (async () => {
          const [primary] = window.desktopBridge.getLocalEnvironmentBootstraps();
          const bearer = await window.desktopBridge.getLocalEnvironmentBearerToken();
          const response = await fetch(primary.httpBaseUrl + "/api/auth/websocket-ticket", {
            method: "POST", headers: { authorization: "Bearer " + bearer },
          });
          const { ticket } = await response.json();
          const socket = new WebSocket(primary.wsBaseUrl + "/ws?wsTicket=" + encodeURIComponent(ticket));
          socket.onopen = () => { socket.close(); done("open"); };
          socket.onerror = () => done("error");
        })().catch((error) => done("failed: " + error));`);
      expect(opened).toBe("open");
      // The fresh home as a new user first sees it: the environment's answer (no pool link here) told in words,
      // drawn on screen before the capture.
      const unlinked = "This environment is not linked to a QLIX pool, so there is nothing to chart yet.";
      await expect
        .poll(() => desktop.exec<string>(`return document.querySelector("[data-slot='qlix-home-unavailable'][data-reason='state-missing']")?.textContent ?? ""`), { timeout: 30_000 })
        .toContain(unlinked);
      await captureDrawn(desktop, display, "fresh-start");

      // Painted without compositing, the engine draws no backdrop filter: the page's root says so, and a dialog's
      // glass is solid there instead of showing the Home behind it, sharp, through its rows.
      const uncomposited = log.some((l) => l.includes("no graphics device: the interface is painted on the processor"));
      expect(seen.classes.split(" ").includes("no-backdrop-filter")).toBe(uncomposited);
      await desktop.webdriver("POST", `/element/${await findElement(desktop, "xpath", "//button[normalize-space()='Add project']")}/click`, {});
      await findElement(desktop, "css selector", ".dialog-glass");
      // once the opening's fade has ended, so the capture shows the dialog as it stays
      await expect
        .poll(() => desktop.exec<number>(`return document.getAnimations().filter((a) => a.effect?.target?.closest?.("[role='dialog'], .dialog-backdrop")).length`))
        .toBe(0);
      const glass = await desktop.exec<{ panel: string; solid: string }>(`
        const probe = document.createElement("div");
        probe.style.backgroundColor = "var(--background)";
        document.body.append(probe);
        const solid = getComputedStyle(probe).backgroundColor;
        probe.remove();
        return { panel: getComputedStyle(document.querySelector(".dialog-glass")).backgroundColor, solid };`);
      if (uncomposited) expect(glass.panel).toBe(glass.solid);
      else expect(glass.panel).not.toBe(glass.solid);
      // The view keeps no cache of resources: neither the entry page nor the dialog's lazy code left a module preload,
      // each module came by its import alone.
      expect(await desktop.exec<number>(`return document.querySelectorAll('link[rel="modulepreload"]').length`)).toBe(0);
      await captureDrawn(desktop, display, "add-project-dialog");
      await pressKeys(desktop, "\uE00C");
      await expect.poll(() => desktop.exec<boolean>(`return document.querySelector(".dialog-glass") === null`)).toBe(true);
    } finally {
      await desktop.stop();
    }
  });

  it("hands a token with quotes and backslashes to the page unchanged and starts the reactor when claude is found", async () => {
    const home = await mkdtemp(join(tmpdir(), "kavri-desktop-e2e-"));
    await mkdir(join(home, "userdata"), { recursive: true });
    const token = `to"k\\en'</script>`;
    await writeFile(join(home, "userdata/server-token"), `${token}\n`, { mode: 0o600 });
    const desktop = await startDesktop({ display, home, programs: { claude: "exit 0" } });
    try {
      expect(await desktop.execAsync<string>("window.desktopBridge.getLocalEnvironmentBearerToken().then(arguments[0])")).toBe(token);
      expect(await desktop.log()).toContain(`INFO kavri_desktop_lib::embedded: provider reactor started claude=${join(home, "bin/claude")}`);
    } finally {
      await desktop.stop();
    }
  });

  it("keeps the main frame on the application and sends outside addresses to the system", async () => {
    const desktop = await startDesktop({ display, programs: { "xdg-open": 'printf "%s\\n" "$@" >> "$KAVRICODE_HOME/opened"' } });
    try {
      await desktop.exec(`location = "https://example.invalid/"; return null;`);
      let opened = "";
      for (let i = 0; i < 100 && !opened; i++) {
        opened = await readFile(join(desktop.home, "opened"), "utf8").catch(() => "");
        await new Promise((done) => setTimeout(done, 50));
      }
      expect(opened).toBe("https://example.invalid/\n");
      // Still the application's page (the interface's router keeps its route in the fragment).
      expect(await desktop.exec<string>("return location.origin + location.pathname")).toBe("kavri://app/index.html");
      expect(await desktop.exec<string>("return typeof window.desktopBridge")).toBe("object");
    } finally {
      await desktop.stop();
    }
  });

  it("reports window state on resizes and focus changes, not on moves", async () => {
    const desktop = await startDesktop({ display });
    try {
      await desktop.execAsync(`
        const done = arguments[0];
        window.__states = [];
        window.__KAVRI__.listen("desktop:window-state", (message) => window.__states.push(message.payload)).then(() => done());`);
      const count = () => desktop.exec<number>("return window.__states.length");
      const settle = () => new Promise((done) => setTimeout(done, 400));
      await desktop.webdriver("POST", "/window/rect", { x: 40, y: 30 });
      await settle();
      expect(await count()).toBe(0);
      await desktop.webdriver("POST", "/window/rect", { width: 1000, height: 700 });
      await settle();
      const afterResize = await count();
      expect(afterResize).toBeGreaterThan(0);
      expect(await desktop.exec("return window.__states.at(-1)")).toEqual({ fullscreen: false, maximized: false });
      expect(await desktop.execAsync("window.__KAVRI__.invoke('window_state').then(arguments[0])")).toEqual({
        fullscreen: false,
        maximized: false,
      });
      // Focus leaves the window (to the root window) and comes back: each change is reported.
      const [main] = await kavriWindows(display);
      const focus = (id: string) => execFileSync("xdotool", ["windowfocus", id], { env: { ...process.env, DISPLAY: display } });
      const root = execFileSync("xdotool", ["search", "--maxdepth", "0", "--name", ""], { env: { ...process.env, DISPLAY: display } })
        .toString()
        .trim()
        .split(/\s+/)[0]!;
      focus(main!);
      await settle();
      const focused = await count();
      focus(root);
      await settle();
      focus(main!);
      await settle();
      expect(await count()).toBeGreaterThanOrEqual(focused + 2);
    } finally {
      await desktop.stop();
    }
  });

  it("never lays the page out smaller than 840 by 620, however small the window is made", async () => {
    const desktop = await startDesktop({ display });
    try {
      const page = () => desktop.exec<[number, number]>("return [innerWidth, innerHeight]");
      await expect.poll(page, { timeout: 10_000 }).toEqual([1100, 780]);
      const [main] = await kavriWindows(display);
      const size = (width: number, height: number) =>
        execFileSync("xdotool", ["windowsize", main!, String(width), String(height)], { env: { ...process.env, DISPLAY: display } });
      size(600, 400);
      await expect.poll(page, { timeout: 10_000 }).toEqual([840, 620]);
      // and a larger window is followed again
      size(1200, 800);
      await expect.poll(async () => (await page())[0], { timeout: 10_000 }).toBeGreaterThan(1100);
    } finally {
      await desktop.stop();
    }
  });

  it("opens the settings on Ctrl+comma", async () => {
    const desktop = await startDesktop({ display });
    try {
      await expect.poll(() => desktop.exec<boolean>("return document.body.innerText.includes('No projects yet')"), { timeout: 30_000 }).toBe(true);
      await desktop.webdriver("POST", "/actions", {
        actions: [
          {
            type: "key",
            id: "keyboard",
            actions: [
              { type: "keyDown", value: "\uE009" },
              { type: "keyDown", value: "," },
              { type: "keyUp", value: "," },
              { type: "keyUp", value: "\uE009" },
            ],
          },
        ],
      });
      await expect.poll(() => desktop.exec<string>("return location.hash"), { timeout: 10_000 }).toBe("#/settings/general");
    } finally {
      await desktop.stop();
    }
  });

  it("keeps a theme chosen in the page in client-settings.json with its write stamp", async () => {
    const desktop = await startDesktop({ display });
    const file = join(desktop.stateDir, "client-settings.json");
    const stored = async (): Promise<Record<string, any> | null> => {
      try {
        return JSON.parse(await readFile(file, "utf8")) as Record<string, any>;
      } catch {
        return null;
      }
    };
    try {
      // The settings mirror runs once the shell has mounted: its first write marks the sidebar as configured.
      for (let waited = 0; (await stored())?.["sidebarUiConfiguredByUser"] !== true; waited += 250) {
        if (waited > 60_000) throw new Error("the client settings were never written");
        await new Promise((done) => setTimeout(done, 250));
      }
      const before = Date.now();
      // Another window of the page chose a theme: the same storage event a second window sends.
      await desktop.exec(`
        localStorage.setItem("kavricode:theme", "grove");
        localStorage.setItem("kavricode:theme-appearance-mode", "dark");
        window.dispatchEvent(new StorageEvent("storage", { key: "kavricode:theme" }));
        return null;`);
      let settings = await stored();
      for (let waited = 0; settings?.["theme"]?.["preference"] !== "grove"; waited += 250) {
        if (waited > 30_000) throw new Error(`the theme never reached client-settings.json: ${JSON.stringify(settings?.["theme"])}`);
        await new Promise((done) => setTimeout(done, 250));
        settings = await stored();
      }
      expect(settings!["theme"]).toEqual({ appearanceMode: "dark", configuredByUser: true, customThemes: [], halves: null, preference: "grove" });
      expect(settings!["__updatedAt"]["theme"]).toBeGreaterThanOrEqual(before - 5_000);
      expect(await desktop.exec<string | null>(`return document.documentElement.getAttribute("data-theme-id")`)).toBe("grove");
      expect(await desktop.exec<boolean>(`return document.documentElement.classList.contains("dark")`)).toBe(true);
      // The web view as WebKit draws it (an X capture of the display does not show its accelerated content).
      const png = (await desktop.webdriver("GET", "/screenshot")) as string;
      await mkdir(screenshotDir, { recursive: true });
      await writeFile(join(screenshotDir, "theme-grove-dark.png"), Buffer.from(png, "base64"));
    } finally {
      await desktop.stop();
    }
  });

  it("switches Discord presence from the page, keeps the switch in discord-presence.json and reports the status", async () => {
    const desktop = await startDesktop({ display });
    const status = () =>
      desktop.execAsync<Record<string, unknown>>("window.desktopBridge.getDiscordPresenceStatus().then(arguments[0])");
    try {
      const log = await desktop.waitForLog("discord presence: daemon starting", 60_000);
      expect(lines(log).find((line) => line.includes("discord presence: daemon starting"))).toContain("enabled=false");
      expect(await status()).toEqual({ activity: null, connected: false, discordUserId: null, enabled: false });

      expect(await desktop.execAsync("window.desktopBridge.setDiscordPresenceEnabled(true).then(arguments[0])")).toBeNull();
      expect(await readFile(join(desktop.stateDir, "discord-presence.json"), "utf8")).toBe('{\n  "enabled": true\n}');
      // No Discord client runs here: on, and not connected.
      expect(await status()).toEqual({ activity: null, connected: false, discordUserId: null, enabled: true });
      expect(await desktop.execAsync("window.desktopBridge.setDiscordPresenceEnabled(false).then(arguments[0])")).toBeNull();
      expect((await status())["enabled"]).toBe(false);
      expect(await readFile(join(desktop.stateDir, "discord-presence.json"), "utf8")).toBe('{\n  "enabled": false\n}');
    } finally {
      await desktop.stop();
    }
  });

  it("opens network access from the page, cuts its sockets when switched off, brings it back at the next start and drives Tailscale Serve", async () => {
    const home = await mkdtemp(join(tmpdir(), "kavri-desktop-e2e-"));
    // A scripted tailscale: records its arguments, serves on, and names this machine in the tailnet.
    const tailscale = [
      `printf '%s\\n' "$*" >> ${JSON.stringify(join(home, "tailscale.log"))}`,
      `if [ "$1" = status ]; then echo '{"Self":{"DNSName":"box.tail1.ts.net."}}'; fi`,
      "exit 0",
    ].join("\n");
    const call = <T>(script: string) => desktop.execAsync<T>(`${script}.then(arguments[0], (e) => arguments[0]({ error: String(e) }))`);
    type State = { mode: string; endpointUrl: string | null; advertisedHost: string | null; tailscaleServePort: number };
    let desktop = await startDesktop({ display, home, programs: { tailscale } });
    try {
      await desktop.waitForLog("embedded server listening");
      const token = (await readFile(join(desktop.stateDir, "server-token"), "utf8")).trim();
      const loopback = Number((await desktop.log()).match(/embedded server listening addr=127\.0\.0\.1:(\d+)/)![1]);
      expect(await call<State>("window.desktopBridge.getServerExposureState()")).toEqual({
        mode: "local-only", endpointUrl: null, advertisedHost: null, tailscaleServeEnabled: false, tailscaleServePort: 443,
      });
      const on = await call<State>('window.desktopBridge.setServerExposureMode("network-accessible")');
      expect(on.mode).toBe("network-accessible");
      const lanPort = Number(on.endpointUrl!.split(":").at(-1));
      expect(on.endpointUrl).toBe(`http://${on.advertisedHost}:${lanPort}`);
      expect(lanPort).not.toBe(loopback);
      expect(JSON.parse(await readFile(join(desktop.stateDir, "desktop-exposure.json"), "utf8")).mode).toBe("network-accessible");

      // Reached through 127.0.0.1 on the listener's port: the same server, the same authentication.
      const through = `http://127.0.0.1:${lanPort}`;
      expect((await fetch(`${through}/.well-known/kavricode/environment`)).status).toBe(200);
      const { ticket } = (await (await fetch(`${through}/api/auth/websocket-ticket`, {
        method: "POST", headers: { authorization: `Bearer ${token}` },
      })).json()) as { ticket: string };
      const socket = new WebSocket(`ws://127.0.0.1:${lanPort}/ws?wsTicket=${encodeURIComponent(ticket)}`);
      await new Promise((open, fail) => socket.once("open", open).once("error", fail));
      const dropped = new Promise((closed) => socket.once("close", closed));

      const endpoints = await call<Array<{ id: string }>>("window.desktopBridge.getAdvertisedEndpoints()");
      expect(endpoints.map((e) => e.id)).toEqual([`desktop-loopback:${loopback}`, `desktop-lan:${on.endpointUrl}`]);

      const off = await call<State>('window.desktopBridge.setServerExposureMode("local-only")');
      expect(off).toMatchObject({ mode: "local-only", endpointUrl: null, advertisedHost: null });
      await dropped;
      await expect(fetch(`${through}/.well-known/kavricode/environment`)).rejects.toThrow();

      // Tailscale Serve on 8443 towards the loopback port, then the HTTPS record (nothing answers it here).
      const served = await call<State>("window.desktopBridge.setTailscaleServeEnabled({ enabled: true, port: 8443 })");
      expect(served).toMatchObject({ tailscaleServeEnabled: true, tailscaleServePort: 8443 });
      const listed = await call<Array<{ id: string; status: string }>>("window.desktopBridge.getAdvertisedEndpoints()");
      expect(listed.at(-1)).toMatchObject({ id: "tailscale-https:https://box.tail1.ts.net:8443/", status: "unavailable" });
      expect((await readFile(join(home, "tailscale.log"), "utf8")).split("\n").slice(0, 2)).toEqual([
        `serve --bg --https=8443 http://127.0.0.1:${loopback}`, "status --json",
      ]);
      await call('window.desktopBridge.setServerExposureMode("network-accessible")');
    } finally {
      await desktop.stop();
    }

    // The next start brings the listener back on a new port.
    desktop = await startDesktop({ display, home, programs: { tailscale } });
    try {
      await desktop.waitForLog("embedded server listening");
      let state: State;
      const until = Date.now() + 10_000;
      do {
        state = await call<State>("window.desktopBridge.getServerExposureState()");
      } while (state.endpointUrl === null && Date.now() < until && (await new Promise((r) => setTimeout(r, 50)), true));
      expect(state.mode).toBe("network-accessible");
      const port = Number(state.endpointUrl!.split(":").at(-1));
      expect((await fetch(`http://127.0.0.1:${port}/.well-known/kavricode/environment`)).status).toBe(200);
    } finally {
      await desktop.stop();
    }
  });

  it("shows the start failure of a newer store and of a second instance, then exits 1", async () => {
    const home = await mkdtemp(join(tmpdir(), "kavri-desktop-e2e-"));
    await mkdir(join(home, "userdata"), { recursive: true });
    execFileSync("python3", ["-c", "import sqlite3, sys; sqlite3.connect(sys.argv[1]).execute('PRAGMA user_version = 7')", join(home, "userdata/kavri.sqlite")]);
    const newer = await startDesktop({ display, home, automation: false });
    try {
      await answerBox(display, "start-failure-newer-store");
      expect(await newer.exited).toBe(1);
      expect(await newer.log()).toMatch(/ERROR kavri_desktop_lib: opening state database: /);
    } finally {
      await newer.stop();
    }

    const first = await startDesktop({ display, automation: false });
    try {
      await first.waitForLog("embedded server listening");
      const second = await startDesktop({ display, home: first.home, automation: false });
      await answerBox(display, "start-failure-second-instance");
      expect(await second.exited).toBe(1);
      expect(await first.log()).toContain(`ERROR kavri_desktop_lib: another KavriCode server is using ${first.stateDir}`);
      // kavri serve keeps to the same rule.
      const serve = spawn(kavriBin(), ["serve", "--state-dir", first.stateDir], { stdio: ["ignore", "ignore", "pipe"] });
      let said = "";
      serve.stderr!.on("data", (chunk: Buffer) => (said += chunk.toString()));
      expect(await new Promise((done) => serve.once("exit", done))).toBe(1);
      expect(said).toContain(`another KavriCode server is using ${first.stateDir}`);
      expect(first.process.exitCode).toBeNull();
    } finally {
      await first.stop();
    }
  });

  it("shows the splash painted while a slow start goes on, and closes it once the main window is up", async () => {
    // A test build's slow start waits 3 s before the store opens, as a long replay would.
    const desktop = await startDesktop({ display, automation: false, env: { KAVRI_DESKTOP_TEST_FAULT: "slow-start" } });
    try {
      const size = async (id: string) => (await xdotool(display, ["getwindowgeometry", id]).catch(() => "")).match(/Geometry: (\d+x\d+)/)?.[1];
      const splash = await waitFor(
        "the splash",
        async () => {
          for (const id of await kavriWindows(display)) if ((await size(id)) === "360x220") return id;
          return undefined;
        },
        20_000,
      );
      // Drawn: the spinner and "Starting KavriCode", light on black, while the server has not started yet.
      const lit = await waitFor(
        "the splash painted",
        async () => {
          const light = await countPixels(display, splash, (red, green, blue) => red > 200 && green > 200 && blue > 200);
          return light > 40 ? light : undefined;
        },
        10_000,
      );
      expect(lit).toBeLessThan(360 * 220 * 0.1); // a label and a ring, not a lit window
      expect(await desktop.log()).not.toContain("embedded server listening");
      await capture(display, "splash-during-start");

      await desktop.waitForLog("embedded server listening", 30_000);
      // The main window takes its place.
      await waitFor("the splash gone", async () => ((await kavriWindows(display)).includes(splash) ? undefined : true), 30_000);
      const windows = await kavriWindows(display);
      expect(windows.length).toBe(1);
      expect(await size(windows[0]!)).not.toBe("360x220");
    } finally {
      await desktop.stop();
    }
  });

  it("reports a throw in a runtime task in a box and goes on; closing the window exits 0", async () => {
    const desktop = await startDesktop({ display, env: { KAVRI_DESKTOP_TEST_FAULT: "runtime-task" } });
    try {
      await answerBox(display, "crash-box");
      const log = await desktop.waitForLog("KavriCode crashed: injected fault in a runtime task");
      expect(log).toContain("ERROR kavri_desktop_lib: KavriCode crashed: injected fault in a runtime task");
      expect(log).toContain("\nKavriCode crashed: injected fault in a runtime task\n");
      expect(await desktop.exec<string>("return typeof window.desktopBridge")).toBe("object");
      await desktop.exec(`window.__KAVRI__.invoke("plugin:window|close"); return null;`).catch(() => null);
      expect(await desktop.exited).toBe(0);
    } finally {
      await desktop.stop();
    }
  });

  it("names the fatal signal of a crash in its log, the web engine's trap among them, and exits 101", async () => {
    for (const [signal, number] of [["SIGSEGV", 11], ["SIGTRAP", 5]] as const) {
      const desktop = await startDesktop({ display, automation: false });
      try {
        await desktop.waitForLog("embedded server listening");
        process.kill(desktop.process.pid!, signal);
        expect(await desktop.exited, signal).toBe(101);
        expect(await desktop.log(), signal).toContain(`\nKavriCode crashed: fatal signal ${number}\n`);
      } finally {
        await desktop.stop();
      }
    }
  });

  it("turns a crash while quitting into a warning and exit 0", async () => {
    const desktop = await startDesktop({ display, env: { KAVRI_DESKTOP_TEST_FAULT: "quitting" } });
    try {
      await desktop.exec(`window.__KAVRI__.invoke("plugin:window|close"); return null;`).catch(() => null);
      expect(await desktop.exited).toBe(0);
      expect(await desktop.log()).toContain("WARN kavri_desktop_lib: panic while quitting, ignored: injected fault while quitting");
    } finally {
      await desktop.stop();
    }
  });
});
