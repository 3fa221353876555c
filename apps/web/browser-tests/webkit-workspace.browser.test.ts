// The product interface in WebKitGTK, the engine of the desktop window: Debian's WebKitWebDriver drives its
// MiniBrowser under a virtual display (plain W3C WebDriver calls over HTTP) against a real `kavri serve`. The page
// gets the desktop-bridge stand-in as the first script of its head, as the shell injects its bridge, reaches the
// server through the primary path and shows the project list without page errors.
import { spawn, type ChildProcess } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import http from "node:http";
import type { AddressInfo } from "node:net";
import { extname, join, normalize } from "node:path";
import { afterAll, beforeAll, expect, test } from "vitest";
import { isResizeObserverNotice } from "../src/app/errorReporting.ts";
import { desktopBridgeStandInSource, productBuildOutDir } from "./builtInterface.ts";
import { SCREENSHOT_ROOT } from "./harness.ts";
import { useRealWorkspace } from "./realWorkspace.ts";

const DRIVER = "/usr/bin/WebKitWebDriver";
const MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser";
const workspace = useRealWorkspace();

const TYPES: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".css": "text/css",
  ".json": "application/json",
  ".png": "image/png",
  ".svg": "image/svg+xml",
  ".ico": "image/x-icon",
  ".woff2": "font/woff2",
  ".wasm": "application/wasm",
};

// Page errors are kept where the test can read them, since WebDriver has no event for them; the test leaves out what
// the interface's own error reporting leaves out (the browser's note of resize observations put off to the next
// frame, which WebKitGTK on a busy machine gives now and then).
const ERROR_WATCH = `window.__kavriPageErrors = [];
window.addEventListener("error", (event) => window.__kavriPageErrors.push({ message: String(event.message), error: event.error ? String(event.error) : null }));
window.addEventListener("unhandledrejection", (event) => window.__kavriPageErrors.push({ message: String(event.reason), error: String(event.reason) }));`;

let site: http.Server | undefined;
let driver: ChildProcess | undefined;
let driverUrl = "";

const listen = (server: http.Server) =>
  new Promise<number>((done) => server.listen(0, "127.0.0.1", () => done((server.address() as AddressInfo).port)));

/** The built interface with `headScript` as the first script of the entry page. */
const serveWithHeadScript = async (dir: string, headScript: string): Promise<string> => {
  const entry = readFileSync(join(dir, "index.html"), "utf8").replace("<head>", `<head><script>${headScript}</script>`);
  site = http.createServer((request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url ?? "/", "http://x").pathname));
    const file = join(dir, path);
    if (path === "/" || path === "/index.html" || !file.startsWith(dir) || !existsSync(file)) {
      response.writeHead(200, { "content-type": TYPES[".html"] }).end(entry);
      return;
    }
    response.writeHead(200, { "content-type": TYPES[extname(file)] ?? "application/octet-stream" }).end(readFileSync(file));
  });
  return `http://127.0.0.1:${await listen(site)}/`;
};

const webdriver = async (method: string, path: string, body?: unknown): Promise<any> => {
  const response = await fetch(`${driverUrl}${path}`, {
    method,
    headers: { "content-type": "application/json" },
    ...(body === undefined ? {} : { body: JSON.stringify(body) }),
  });
  const answer = (await response.json()) as { value: any };
  if (!response.ok) throw new Error(`WebDriver ${method} ${path}: ${JSON.stringify(answer.value)}`);
  return answer.value;
};

const delay = (ms: number) => new Promise<void>((done) => setTimeout(done, ms));

beforeAll(async () => {
  // A free port for the driver: taken and released at once, as the driver takes a port number only.
  const probe = http.createServer();
  const port = await listen(probe);
  await new Promise<void>((done) => probe.close(() => done()));
  // A group of its own, so that the display, the driver and the browser it starts all end together.
  driver = spawn("xvfb-run", ["-a", DRIVER, `--port=${port}`], { stdio: ["ignore", "ignore", "inherit"], detached: true });
  driverUrl = `http://127.0.0.1:${port}`;
  const deadline = Date.now() + 30_000;
  for (;;) {
    const ready = await fetch(`${driverUrl}/status`)
      .then(async (response) => ((await response.json()) as { value: { ready: boolean } }).value.ready)
      .catch(() => false);
    if (ready) break;
    if (Date.now() > deadline) throw new Error("WebKitWebDriver did not answer within 30 s");
    await delay(100);
  }
}, 60_000);

afterAll(async () => {
  site?.closeAllConnections();
  site?.close();
  if (driver?.pid !== undefined) {
    try {
      process.kill(-driver.pid, "SIGTERM");
    } catch {
      // already gone
    }
  }
});

test("WebKitGTK reaches the desktop's primary server and lists its projects without page errors", async () => {
  const w = workspace();
  const { projectId } = await w.gitProject("Alpha project");
  await w.gitProject("Beta project");
  await w.thread(projectId, "Investigate the flaky build");
  const appUrl = await serveWithHeadScript(await productBuildOutDir(), `${ERROR_WATCH}\n${desktopBridgeStandInSource(w.server)}`);

  const session = await webdriver("POST", "/session", {
    capabilities: {
      alwaysMatch: {
        browserName: "MiniBrowser",
        "webkitgtk:browserOptions": { binary: MINIBROWSER, args: ["--automation"] },
      },
    },
  });
  const id = session.sessionId as string;
  try {
    await webdriver("POST", `/session/${id}/url`, { url: appUrl });
    const read = (script: string) => webdriver("POST", `/session/${id}/execute/sync`, { script, args: [] });
    let listed = "";
    const deadline = Date.now() + 60_000;
    while (!(listed.includes("Alpha project") && listed.includes("Beta project") && listed.includes("Investigate the flaky build"))) {
      if (Date.now() > deadline) throw new Error(`the project list did not arrive; it reads ${JSON.stringify(listed)}`);
      await delay(250);
      // the scope menu builds its project entries when it first opens
      listed = (await read(`
        const menu = document.querySelector('[data-testid="project-scope-menu"]');
        if (!menu || menu.hidden) document.querySelector('button[aria-label="Filter threads by project"]')?.click();
        return (document.querySelector('[data-testid="project-list"]')?.textContent ?? "") + (menu?.textContent ?? "");`)) as string;
    }
    expect(await read("return window.location.hash;")).toBe("#/");
    const folder = join(SCREENSHOT_ROOT, "webkit-workspace");
    mkdirSync(folder, { recursive: true });
    writeFileSync(join(folder, "project-list.png"), Buffer.from((await webdriver("GET", `/session/${id}/screenshot`)) as string, "base64"));
    const pageErrors = (await read("return window.__kavriPageErrors;")) as Array<{ message: string; error: string | null }>;
    expect(pageErrors.filter((event) => !isResizeObserverNotice(event)).map((event) => event.error ?? event.message)).toEqual([]);
  } finally {
    await webdriver("DELETE", `/session/${id}`).catch(() => undefined);
  }
}, 180_000);
