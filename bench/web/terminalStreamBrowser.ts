// A chromium of the terminal stream benchmark's own, for a measured run free of what a test driver adds to the page.
// Playwright keeps the DevTools Network domain on for every page it drives, and with it on chromium copies every
// WebSocket message the page sends or receives into a DevTools event at the end of the task that handled it: about as
// much main-thread time again as the page's own handling of a stream frame, a cost no user's page pays. So Playwright
// only prepares the page here (connected over the DevTools protocol) and then disconnects, which turns its domains
// off; the run is driven through a bare DevTools connection that enables no domain: it evaluates scripts, types,
// records the trace and takes the screenshot.
import { type ChildProcess, spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium } from "playwright-core";
import { expect } from "vitest";
import WebSocket from "ws";
import { CHROMIUM, CHROMIUM_ARGS } from "../../apps/web/browser-tests/global-setup.ts";
import type { RealWorkspace } from "../../apps/web/browser-tests/realWorkspace.ts";

type Params = Record<string, unknown>;

/** One DevTools protocol connection: commands answered in order of their ids, events by name. */
export interface DevToolsConnection {
  send<T = Params>(method: string, params?: Params): Promise<T>;
  on(event: string, handler: (params: Params) => void): void;
  close(): void;
}

const connect = async (url: string): Promise<DevToolsConnection> => {
  // no limit on a message's size: a screenshot or a trace chunk is larger than the default
  const socket = new WebSocket(url, { maxPayload: 0 });
  await new Promise<void>((resolve, reject) => {
    socket.once("open", () => resolve());
    socket.once("error", (error) => reject(new Error(`no DevTools connection at ${url}: ${error.message}`)));
  });
  let nextId = 1;
  const pending = new Map<number, { resolve: (value: never) => void; reject: (error: Error) => void; method: string }>();
  const handlers = new Map<string, Array<(params: Params) => void>>();
  socket.on("message", (data) => {
    const message = JSON.parse(data.toString()) as { id?: number; method?: string; params?: Params; result?: never; error?: { message: string } };
    if (message.id === undefined) {
      for (const handler of handlers.get(message.method ?? "") ?? []) handler(message.params ?? {});
      return;
    }
    const call = pending.get(message.id);
    pending.delete(message.id);
    if (message.error) call?.reject(new Error(`${call.method}: ${message.error.message}`));
    else call?.resolve(message.result!);
  });
  socket.on("close", () => {
    for (const call of pending.values()) call.reject(new Error(`${call.method}: the DevTools connection closed`));
    pending.clear();
  });
  return {
    send: <T>(method: string, params: Params = {}) =>
      new Promise<T>((resolve, reject) => {
        const id = nextId++;
        pending.set(id, { resolve: resolve as (value: never) => void, reject, method });
        socket.send(JSON.stringify({ id, method, params }));
      }),
    on: (event, handler) => handlers.set(event, [...(handlers.get(event) ?? []), handler]),
    close: () => socket.close(),
  };
};

export interface BenchChromium {
  /** The browser's DevTools address, for Playwright's `connectOverCDP`. */
  readonly endpoint: string;
  /** A bare connection to the browser's one page (open it after Playwright has disconnected). */
  page(): Promise<BarePage>;
  /** A bare connection to the browser itself (tracing). */
  browser(): Promise<DevToolsConnection>;
  /** The browser process; its other processes are its descendants. */
  readonly pid: number;
  close(): Promise<void>;
}

/**
 * Starts a headless chromium with the browser checks' flags (and `args`) on a throw-away profile; its page gets the
 * size given.
 */
export async function launchBenchChromium(size: { readonly width: number; readonly height: number }, args: ReadonlyArray<string> = []): Promise<BenchChromium> {
  const profile = mkdtempSync(join(tmpdir(), "kavri-bench-chromium-"));
  const child: ChildProcess = spawn(
    CHROMIUM,
    [...CHROMIUM_ARGS, ...args, "--headless", "--remote-debugging-port=0", `--user-data-dir=${profile}`, `--window-size=${size.width},${size.height}`, "about:blank"],
    { stdio: ["ignore", "ignore", "pipe"] },
  );
  const endpoint = await new Promise<string>((resolve, reject) => {
    let text = "";
    child.stderr!.on("data", (chunk: Buffer) => {
      text += chunk.toString();
      const found = /DevTools listening on (ws:\/\/\S+)/.exec(text);
      if (found) resolve(found[1]!);
    });
    child.once("exit", () => reject(new Error(`chromium ended before it listened: ${text}`)));
  });
  const http = `http://${new URL(endpoint).host}`;
  const pageTarget = async () => {
    const targets = (await (await fetch(`${http}/json/list`)).json()) as Array<{ id: string; type: string; webSocketDebuggerUrl: string }>;
    const target = targets.find((entry) => entry.type === "page");
    if (!target) throw new Error("the benchmark's chromium has no page");
    return target;
  };
  return {
    endpoint,
    pid: child.pid!,
    browser: () => connect(endpoint),
    page: async () => {
      const page = barePage(await connect((await pageTarget()).webSocketDebuggerUrl));
      // As Playwright had it while it was connected: the page at the size asked for (a headless window is no larger
      // than its screen), and focused, as a user's window is.
      await page.connection.send("Emulation.setDeviceMetricsOverride", { ...size, deviceScaleFactor: 1, mobile: false });
      await page.connection.send("Emulation.setFocusEmulationEnabled", { enabled: true });
      return page;
    },
    close: async () => {
      // Closed through the protocol, the browser waits for its other processes, which write into the profile too.
      const exited = new Promise((resolve) => child.once("exit", resolve));
      const connection = await connect(endpoint).catch(() => undefined);
      if (connection) await connection.send("Browser.close").catch(() => undefined);
      else child.kill();
      await exited;
      // chromium's crash reporter may still be writing into the profile for a moment after the browser has exited
      rmSync(profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
    },
  };
}

export interface BarePage {
  /** The value of an expression (a promise is awaited), as JSON. */
  evaluate<T>(expression: string): Promise<T>;
  /** Types text as one insertion each character, then presses Enter. */
  typeLine(text: string): Promise<void>;
  /** The page as it is drawn, as PNG. */
  screenshot(): Promise<Buffer>;
  readonly connection: DevToolsConnection;
}

const barePage = (connection: DevToolsConnection): BarePage => ({
  connection,
  evaluate: async <T>(expression: string) => {
    const answer = await connection.send<{ result: { value?: T }; exceptionDetails?: { text: string; exception?: { description?: string } } }>(
      "Runtime.evaluate",
      { expression, awaitPromise: true, returnByValue: true },
    );
    if (answer.exceptionDetails) throw new Error(answer.exceptionDetails.exception?.description ?? answer.exceptionDetails.text);
    return answer.result.value as T;
  },
  typeLine: async (text) => {
    for (const character of text) await connection.send("Input.insertText", { text: character });
    const enter = { key: "Enter", code: "Enter", windowsVirtualKeyCode: 13, text: "\r" };
    await connection.send("Input.dispatchKeyEvent", { type: "keyDown", ...enter });
    await connection.send("Input.dispatchKeyEvent", { type: "keyUp", ...enter });
  },
  screenshot: async () => Buffer.from((await connection.send<{ data: string }>("Page.captureScreenshot", { format: "png" })).data, "base64"),
});

/** Starts a trace of the given categories; the function returned stops it and gives it in chromium's JSON format. */
export async function startTrace(browser: DevToolsConnection, categories: readonly string[]): Promise<() => Promise<Buffer>> {
  const complete = new Promise<string>((resolve) => browser.on("Tracing.tracingComplete", (params) => resolve(params["stream"] as string)));
  await browser.send("Tracing.start", { transferMode: "ReturnAsStream", traceConfig: { includedCategories: categories } });
  return async () => {
    await browser.send("Tracing.end");
    const stream = await complete;
    const chunks: Buffer[] = [];
    for (;;) {
      const read = await browser.send<{ data: string; eof: boolean; base64Encoded?: boolean }>("IO.read", { handle: stream, size: 1 << 20 });
      chunks.push(Buffer.from(read.data, read.base64Encoded ? "base64" : "utf8"));
      if (read.eof) break;
    }
    await browser.send("IO.close", { handle: stream });
    return Buffer.concat(chunks);
  };
}

/**
 * Prepares the benchmark's page with Playwright: `initScript` (run before the interface's own scripts on every load),
 * the thread open, its terminal drawer open with term-1's shell running; then Playwright disconnects, and the bare
 * connection to the page is returned.
 */
export async function openThreadTerminal(
  w: RealWorkspace,
  threadId: string,
  bench: BenchChromium,
  size: { readonly width: number; readonly height: number },
  initScript: () => void,
): Promise<BarePage> {
  const driver = await chromium.connectOverCDP(bench.endpoint);
  const context = driver.contexts()[0]!;
  const page = context.pages()[0] ?? (await context.newPage());
  await page.setViewportSize(size);
  await page.addInitScript(initScript);
  await w.open(page, `/${encodeURIComponent(w.server.environmentId)}/${encodeURIComponent(threadId)}`);
  await page.locator("[data-testid='thread-composer']").waitFor({ timeout: 60_000 });
  await page.keyboard.press("Control+j");
  const term = page.locator("[data-terminal-owner='drawer'] [data-terminal-id='term-1']");
  await expect.poll(() => term.getAttribute("data-terminal-status"), { timeout: 30_000 }).toBe("running");
  await page.waitForTimeout(1500);
  await driver.close();
  return bench.page();
}
