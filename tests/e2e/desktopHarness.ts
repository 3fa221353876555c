// Runs the built `kavri-desktop` on a private Xvfb display and drives its main web view through WebKit's own
// WebDriver (WebKitWebDriver attached to the running program); native boxes are read and answered with
// xdotool, and the screen is captured with ImageMagick's `import`.
import { execFile, spawn, type ChildProcess } from "node:child_process";
import { existsSync, readdirSync } from "node:fs";
import { chmod, mkdir, mkdtemp, readdir, readFile, rm, writeFile } from "node:fs/promises";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { promisify } from "node:util";

import { createInterface } from "node:readline";

import { answerText, finished, sendTurn, threadDetail, waitForThread } from "./agentTurns";
import { claudeEnvironment, startMessagesApi, stopMessagesApis } from "./claudeServer";
import { kavriBin, offlineRegistries, repoRoot, waitFor, type KavriServer } from "./harness";

const run = promisify(execFile);
const delay = (ms: number) => new Promise<void>((done) => setTimeout(done, ms));

/** The desktop program under test: `KAVRI_DESKTOP_BIN`, else the one built beside `KAVRI_BIN`. */
export const desktopBin = (): string => {
  const bin = process.env["KAVRI_DESKTOP_BIN"] || join(dirname(kavriBin()), "../kavri-desktop/kavri-desktop");
  if (!existsSync(bin)) throw new Error(`kavri-desktop not found at ${bin}; build it (scripts/build kavri-desktop)`);
  return bin;
};

export const screenshotDir = join(repoRoot, "build/screenshots/desktop");

const freePort = (): Promise<number> =>
  new Promise((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const address = server.address();
      server.close(() => resolve(typeof address === "object" && address ? address.port : 0));
    });
  });

const children = new Set<ChildProcess>();
process.once("exit", () => {
  for (const child of children) child.kill("SIGKILL");
});

/** A private X display for one test file. */
export const startDisplay = async (): Promise<{ display: string; stop: () => Promise<void> }> => {
  // -noreset: by default the server resets when its last client leaves, and a desktop started while it does
  // (a test that stops one desktop and starts the next) is refused the display.
  const xvfb = spawn("Xvfb", ["-displayfd", "3", "-noreset", "-screen", "0", "1400x1000x24", "-nolisten", "tcp"], {
    stdio: ["ignore", "ignore", "ignore", "pipe"],
  });
  children.add(xvfb);
  const number = await new Promise<string>((resolve, reject) => {
    let text = "";
    xvfb.stdio[3]!.on("data", (chunk: Buffer) => {
      text += chunk.toString();
      if (text.includes("\n")) resolve(text.trim());
    });
    xvfb.once("exit", () => reject(new Error("Xvfb ended before it gave a display")));
  });
  return {
    display: `:${number}`,
    stop: async () => {
      xvfb.kill();
      children.delete(xvfb);
    },
  };
};

export interface DesktopOptions {
  readonly display: string;
  /** KAVRICODE_HOME; a fresh one otherwise. */
  readonly home?: string;
  /** Programs put first on PATH (name -> shell script body). */
  readonly programs?: Readonly<Record<string, string>>;
  readonly env?: Readonly<Record<string, string>>;
  /** Attach WebDriver (default true). Without it only the process, its log and its boxes are there. */
  readonly automation?: boolean;
}

export interface Desktop {
  readonly home: string;
  readonly stateDir: string;
  readonly process: ChildProcess;
  readonly exited: Promise<number | null>;
  readonly log: () => Promise<string>;
  readonly waitForLog: (text: string, timeoutMs?: number) => Promise<string>;
  readonly exec: <T>(body: string, ...args: unknown[]) => Promise<T>;
  /** Runs `body` with `done` as its last argument. */
  readonly execAsync: <T>(body: string, ...args: unknown[]) => Promise<T>;
  readonly webdriver: (method: string, path: string, body?: unknown) => Promise<unknown>;
  /** A new WebDriver session on the main web view: WebKit ends the old one when the page's web process dies. */
  readonly reattach: () => Promise<void>;
  readonly stop: () => Promise<void>;
}

export const capture = async (display: string, name: string): Promise<void> => {
  await mkdir(screenshotDir, { recursive: true });
  await run("import", ["-display", display, "-window", "root", join(screenshotDir, `${name}.png`)]);
};

/** A window's pixels (or the screen's, for "root") as read from the X screen: 8-bit red, green and blue, row by row. */
export const readPixels = async (display: string, window: string): Promise<Buffer> =>
  (await run("import", ["-display", display, "-window", window, "-depth", "8", "rgb:-"], { encoding: "buffer", maxBuffer: 16 << 20 })).stdout as unknown as Buffer;

/** How many of a window's pixels pass `test`, read from the X screen as 8-bit red, green and blue. */
export const countPixels = async (display: string, window: string, test: (red: number, green: number, blue: number) => boolean): Promise<number> => {
  const rgb = await readPixels(display, window);
  let count = 0;
  for (let at = 0; at + 2 < rgb.length; at += 3) if (test(rgb[at]!, rgb[at + 1]!, rgb[at + 2]!)) count += 1;
  return count;
};

export const xdotool = async (display: string, args: string[]): Promise<string> =>
  (await run("xdotool", args, { env: { ...process.env, DISPLAY: display } })).stdout;

/**
 * Captures the screen once the page has painted what its document now holds: the capture reads the X screen, which
 * lags the document until the web view draws its next frames.
 */
export const captureDrawn = async (desktop: Desktop, display: string, name: string): Promise<void> => {
  await desktop.execAsync("const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done(null)));");
  await capture(display, name);
};

const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";
/** Finds an element the way a user sees it, for WebDriver to act on, so real input events reach the page. */
export const findElement = async (desktop: Desktop, using: "css selector" | "xpath", value: string, timeoutMs = 30_000): Promise<string> =>
  waitFor(
    `${value} to show`,
    async () => {
      const found = (await desktop.webdriver("POST", "/elements", { using, value })) as Array<Record<string, string>>;
      return found[0]?.[ELEMENT] ?? found[0]?.["ELEMENT"];
    },
    timeoutMs,
  );

/** Presses each key in turn through WebDriver ("\uE007" is Enter). */
export const pressKeys = (desktop: Desktop, ...values: string[]) =>
  desktop.webdriver("POST", "/actions", {
    actions: [{ type: "key", id: "keyboard", actions: values.flatMap((value) => [{ type: "keyDown", value }, { type: "keyUp", value }]) }],
  });

/**
 * The display's pointer on the main page: where a point of the page lies in the main window (the page reads the
 * pointer the display moves; read once, before a tab's view lies over the page and takes the pointer's moves), a
 * click there, and the centre of an element once it shows. The getters are read at each use, since the desktop
 * starts in a suite's set-up.
 */
export const pagePointer = (display: () => string, desktop: () => Desktop) => {
  let toWindow: ((x: number, y: number) => [number, number]) | undefined;
  const pageToWindow = async (): Promise<(x: number, y: number) => [number, number]> => {
    if (toWindow) return toWindow;
    const [window] = await kavriWindows(display());
    await desktop().exec("window.__seen = null; addEventListener('mousemove', (event) => { window.__seen = [event.clientX, event.clientY]; }, { once: true }); return true");
    await xdotool(display(), ["mousemove", "--window", window!, "600", "400"]);
    const seen = await waitFor("the page's pointer", async () => (await desktop().exec<[number, number] | null>("return window.__seen")) ?? undefined, 10_000);
    toWindow = (x, y) => [Math.round(x + 600 - seen[0]), Math.round(y + 400 - seen[1])];
    return toWindow;
  };
  /** A click of the display's pointer at a point of the main page. */
  const clickAt = async (x: number, y: number) => {
    const [window] = await kavriWindows(display());
    const [wx, wy] = (await pageToWindow())(x, y);
    await xdotool(display(), ["mousemove", "--window", window!, String(wx), String(wy), "click", "1"]);
  };
  /** The middle of the first element `selector` finds, once it shows and is enabled: a click there means to use it, and
   * a control can show before it works (a new thread's right panel toggle, until the server has the thread). */
  const center = (selector: string) =>
    waitFor(
      `${selector} to show, enabled`,
      async () =>
        (await desktop().exec<[number, number] | null>(
          "const e = document.querySelector(arguments[0]); const r = e?.getBoundingClientRect(); return r && r.width > 0 && !e.matches(':disabled') && e.getAttribute('aria-disabled') !== 'true' ? [r.x + r.width / 2, r.y + r.height / 2] : null",
          selector,
        )) ?? undefined,
      30_000,
    );
  return { pageToWindow, clickAt, center };
};

/** The ids of the visible windows titled "KavriCode". */
/** Whether the machine has a GPU render node: without one the desktop paints everything on the processor. */
export const hasRenderNode = (() => {
  try {
    return readdirSync("/dev/dri").some((name) => name.startsWith("renderD"));
  } catch {
    return false;
  }
})();

/** The desktop's web processes (WebKit names them so; the kernel keeps 15 characters of the name). */
export const desktopWebProcesses = (desktop: Desktop): Promise<number[]> => desktopChildren(desktop, "WebKitWebProces");

/** The desktop's network process (one at a time), named as desktopWebProcesses says. */
export const desktopNetworkProcesses = (desktop: Desktop): Promise<number[]> => desktopChildren(desktop, "WebKitNetworkPr");

const desktopChildren = async (desktop: Desktop, name: string): Promise<number[]> => {
  const found: number[] = [];
  for (const entry of await readdir("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const status = await readFile(`/proc/${entry}/status`, "utf8");
      const parent = Number(/^PPid:\s+(\d+)/m.exec(status)?.[1]);
      if (parent === desktop.process.pid && new RegExp(`^Name:\\s+${name}$`, "m").test(status)) found.push(Number(entry));
    } catch {
      // gone meanwhile
    }
  }
  return found;
};

/** Whether the process maps a Mesa GL driver, and the display-only EGL driver beside the desktop program. */
export const mapsGlDriver = async (pid: number) => /_dri\.so$/m.test(await readFile(`/proc/${pid}/maps`, "utf8"));
export const mapsDisplayOnlyDriver = async (pid: number) => /\/libkavri-display-egl\.so$/m.test(await readFile(`/proc/${pid}/maps`, "utf8"));
/** Whether a process maps the interface's page extension, from its folder beside the desktop program. */
export const mapsPageExtension = async (pid: number) => /\/page-extensions\/libkavri-page\.so$/m.test(await readFile(`/proc/${pid}/maps`, "utf8"));
/** Which of some libraries a process maps: the system's (with a stand-in or without), only the stand-in from the folder
 * beside the desktop program, or none. */
const standInOf = async (pid: number, library: RegExp): Promise<"system" | "stand-in" | "none"> => {
  const mapped = (await readFile(`/proc/${pid}/maps`, "utf8")).split("\n").filter((line) => library.test(line));
  if (mapped.some((line) => !line.includes("/stand-ins/"))) return "system";
  return mapped.length > 0 ? "stand-in" : "none";
};
/** Which speech libraries a process maps. */
export const speechLibraries = (pid: number) => standInOf(pid, /\/libflite[\w.]*\.so[\d.]*$/);
/** Which AV1 encoders and second AV1 decoder (with the Abseil libraries it alone needs) a process maps. */
export const spareAv1Libraries = (pid: number) => standInOf(pid, /\/(librav1e|libaom|libSvtAv1Enc|libgav1|libabsl_\w+)\.so[\d.]*$/);
/** Whether a process maps the system's dav1d, the AV1 decoder that stays. */
export const mapsSystemDav1d = async (pid: number) => /^\S+ \S+ \S+ \S+ \S+\s+\/(usr\/)?lib\/\S*libdav1d\.so[\d.]*$/m.test(await readFile(`/proc/${pid}/maps`, "utf8"));

export const kavriWindows = async (display: string): Promise<string[]> => {
  try {
    return (await xdotool(display, ["search", "--onlyvisible", "--name", "^KavriCode$"])).split(/\s+/).filter(Boolean);
  } catch {
    return [];
  }
};

const geometry = async (display: string, id: string): Promise<{ width: number; height: number } | undefined> => {
  try {
    const text = await xdotool(display, ["getwindowgeometry", "--shell", id]);
    return { width: Number(/WIDTH=(\d+)/.exec(text)?.[1]), height: Number(/HEIGHT=(\d+)/.exec(text)?.[1]) };
  } catch {
    return undefined;  // gone meanwhile
  }
};

/** Waits for a box titled "KavriCode" (neither the splash nor the main window), captures the screen and presses OK. */
export const answerBox = async (display: string, screenshot: string): Promise<void> => {
  for (let i = 0; i < 300; i++) {
    for (const id of await kavriWindows(display)) {
      const size = await geometry(display, id);
      if (!size || size.width >= 800 || (size.width === 360 && size.height === 220)) continue;
      await delay(300);
      await capture(display, screenshot);
      await xdotool(display, ["windowfocus", id]);
      await delay(200);
      await xdotool(display, ["key", "--window", id, "Return"]);
      return;
    }
    await delay(100);
  }
  throw new Error("no KavriCode box appeared");
};

export const startDesktop = async (options: DesktopOptions): Promise<Desktop> => {
  const home = options.home ?? (await mkdtemp(join(tmpdir(), "kavri-desktop-e2e-")));
  const bin = join(home, "bin");
  await mkdir(bin, { recursive: true });
  for (const [name, body] of Object.entries(options.programs ?? {})) {
    await writeFile(join(bin, name), `#!/bin/sh\n${body}\n`);
    await chmod(join(bin, name), 0o755);
  }
  const automation = options.automation ?? true;
  const inspector = await freePort();
  const env: Record<string, string> = {
    ...(process.env as Record<string, string>),
    DISPLAY: options.display,
    KAVRICODE_HOME: home,
    PATH: `${bin}:/usr/bin:/bin`,
    NO_COLOR: "1",
    ...offlineRegistries,
    ...(automation ? { WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspector}` } : {}),
    ...options.env,
  };
  delete env["WAYLAND_DISPLAY"];
  const child = spawn(desktopBin(), automation ? ["--automation"] : [], { env, stdio: ["ignore", "ignore", "pipe"] });
  children.add(child);
  let stderr = "";
  child.stderr!.on("data", (chunk: Buffer) => (stderr += chunk.toString()));
  const exited = new Promise<number | null>((resolve) => child.once("exit", (code) => resolve(code)));
  const stateDir = join(home, "userdata");
  const logPath = join(stateDir, "logs/desktop.log");
  const log = async () => {
    try {
      return await readFile(logPath, "utf8");
    } catch {
      return "";
    }
  };
  const waitForLog = async (text: string, timeoutMs = 30_000) => {
    for (const started = Date.now(); Date.now() - started < timeoutMs; await delay(50)) {
      const current = await log();
      if (current.includes(text)) return current;
    }
    throw new Error(`"${text}" not in the desktop log:\n${await log()}\n${stderr}`);
  };

  let driver: ChildProcess | undefined;
  let base = "";
  let session = "";
  const webdriver = async (method: string, path: string, body?: unknown): Promise<unknown> => {
    const response = await fetch(`${base}/session/${session}${path}`, {
      method,
      headers: { "content-type": "application/json" },
      body: body === undefined ? null : JSON.stringify(body),
    });
    const answer = (await response.json()) as { value: unknown };
    if (!response.ok) {
      // A page that crashed or hung loses the session: what the desktop logged of its web process tells which.
      const ends = (await log()).split("\n").filter((line) => line.includes("web process") || line.includes("reloading the interface"));
      throw new Error(`${method} ${path}: ${JSON.stringify(answer.value)}${ends.length ? `\nthe desktop's log:\n${ends.join("\n")}` : ""}`);
    }
    return answer.value;
  };
  const exec = <T>(body: string, ...args: unknown[]) =>
    webdriver("POST", "/execute/sync", { script: body, args }) as Promise<T>;
  const execAsync = <T>(body: string, ...args: unknown[]) =>
    webdriver("POST", "/execute/async", { script: body, args }) as Promise<T>;

  const openSession = async (bridge = true) => {
    // The driver keeps one session: the old one goes first.
    if (session) await fetch(`${base}/session/${session}`, { method: "DELETE" }).catch(() => undefined);
    session = "";
    for (let i = 0; !session; i++) {
      try {
        const response = await fetch(`${base}/session`, {
          method: "POST",
          headers: { "content-type": "application/json" },
          body: JSON.stringify({ capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary: "/bin/true" } } } }),
        });
        const created = (await response.json()) as { value: { sessionId?: string } };
        session = created.value.sessionId ?? "";
      } catch (error) {
        if (i > 100) throw error;
      }
      if (!session) {
        if (i > 100) throw new Error("no WebDriver session");
        await delay(100);
      }
    }
    for (let i = 0; ; i++) {
      const ready = await exec<boolean>(`return ${bridge ? "typeof window.desktopBridge === 'object' && " : ""}document.readyState !== 'loading'`).catch(() => false);
      if (ready) break;
      if (i > 200) throw new Error(bridge ? "the bridge never appeared" : "the page never loaded");
      await delay(50);
    }
  };

  if (automation) {
    await waitForLog("embedded server listening");
    const port = await freePort();
    driver = spawn("WebKitWebDriver", [`--port=${port}`, `--target=127.0.0.1:${inspector}`], { stdio: "ignore" });
    children.add(driver);
    base = `http://127.0.0.1:${port}`;
    await openSession();
  }

  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null) {
      child.kill("SIGKILL");
      await exited;
    }
    driver?.kill("SIGKILL");
    if (driver) children.delete(driver);
    children.delete(child);
    if (!options.home) await rm(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  };
  return { home, stateDir, process: child, exited, log, waitForLog, exec, execAsync, webdriver, reattach: () => openSession(false), stop };
};

/** The desktop's embedded server as the e2e helpers address it: its port from the log, its token and id from the state dir. */
export const embeddedServer = async (desktop: Desktop): Promise<KavriServer> => {
  const log = await desktop.waitForLog("embedded server listening");
  const port = Number(/embedded server listening addr=127\.0\.0\.1:(\d+)/.exec(log)![1]);
  const ownerToken = (await readFile(join(desktop.stateDir, "server-token"), "utf8")).trim();
  const environmentId = (await readFile(join(desktop.stateDir, "environment-id"), "utf8")).trim();
  const unused = async () => {};
  return {
    stateDir: desktop.stateDir,
    port,
    pid: desktop.process.pid!,
    ownerToken,
    environmentId,
    httpBase: `http://127.0.0.1:${port}`,
    wsBase: `ws://127.0.0.1:${port}`,
    output: () => "",
    exited: desktop.exited.then(() => undefined),
    stop: unused,
    kill: unused,
  };
};

/** `python3 -m http.server` on loopback serving `dir`: its address, its port and the paths asked of it, in order. */
/** A page server: its address, the paths it was asked for so far (in order), and its stop. */
export interface PageServer {
  readonly url: string;
  readonly port: number;
  readonly served: readonly string[];
  readonly stop: () => void;
}

/** Writes `files` (name -> content) into `dir`, then serves that folder with python's http.server. */
export const servePages = async (dir: string, files: Readonly<Record<string, string>> = {}): Promise<PageServer> => {
  await mkdir(dir, { recursive: true });
  for (const [file, content] of Object.entries(files)) await writeFile(join(dir, file), content);
  const pages = spawn("python3", ["-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory", dir], { stdio: ["ignore", "pipe", "pipe"] });
  children.add(pages);
  const served: string[] = [];
  createInterface({ input: pages.stderr! }).on("line", (entry) => {
    const path = /"GET (\S+) HTTP/.exec(entry)?.[1];
    if (path) served.push(path);
  });
  const line = await new Promise<string>((resolve) => createInterface({ input: pages.stdout! }).once("line", resolve));
  const port = Number(/port (\d+)/.exec(line)![1]);
  return {
    url: `http://127.0.0.1:${port}/`,
    port,
    served,
    stop: () => {
      pages.kill();
      children.delete(pages);
    },
  };
};

/**
 * A turn whose agent (the Messages API stand-in's "kavri-tools" prompt) calls the given preview tools in order; the
 * texts of their results.
 */
export const previewToolTurn = async (server: KavriServer, threadId: string, steps: ReadonlyArray<{ tool: string; input?: unknown }>): Promise<string[]> => {
  const before = answerText(await threadDetail(server, threadId)).length;
  await sendTurn(server, threadId, `kavri-tools ${JSON.stringify(steps)}`, "full-access");
  const detail = await waitForThread(server, threadId, "the tool turn to finish", (current) => finished(current) && answerText(current).slice(before).includes("Results: "));
  return JSON.parse(/Results: (\[.*\])$/s.exec(answerText(detail).slice(before))![1]!) as string[];
};

/** A desktop of its own display whose agent is the real `claude` against the Messages API stand-in, and a page server. */
export interface AgentDesktop {
  readonly display: string;
  readonly home: string;
  readonly desktop: Desktop;
  readonly server: KavriServer;
  readonly pages: PageServer;
  readonly stop: () => Promise<void>;
}

/** Starts an `AgentDesktop` serving `files` (name -> content) from a folder of its home. */
export const startAgentDesktop = async (name: string, files: Readonly<Record<string, string>>): Promise<AgentDesktop> => {
  const { display, stop: stopDisplay } = await startDisplay();
  const home = await mkdtemp(join(tmpdir(), `kavri-desktop-${name}-`));
  const pages = await servePages(join(home, "site"), files);
  const api = await startMessagesApi(home);
  const desktop = await startDesktop({ display, home, env: { ...(await claudeEnvironment(home, api)), XDG_DATA_HOME: join(home, "data") } });
  return {
    display,
    home,
    desktop,
    server: await embeddedServer(desktop),
    pages,
    stop: async () => {
      await desktop.stop();
      pages.stop();
      stopMessagesApis();
      await rm(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
      await stopDisplay();
    },
  };
};
