// An agent's browser tab meets the pages of the real world: `kavri-desktop` on a private X display, its embedded
// server running the real `claude` against the loopback Messages API stand-in, which opens the tab; then the agent's
// own credential (read from the CLI's environment) calls the preview tools over `/mcp`, as the CLI does, against
// pages of a small loopback server.
import { readdir, readFile } from "node:fs/promises";
import http from "node:http";
import type { AddressInfo } from "node:net";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";

import { createProject, createThread, gitRepository, processesBelow, TURN_TIMEOUT_MS } from "./agentTurns.ts";
import { capture, desktopBin, findElement, previewToolTurn, startAgentDesktop, type AgentDesktop } from "./desktopHarness.ts";
import { waitFor } from "./harness.ts";

const INDEX = `<!doctype html><html><head><title>Start</title></head><body style="font:16px sans-serif;padding:24px">
<h1>Start</h1><a id="slow" href="/slow">Slow page</a> <a id="file" href="/file.bin">Get the file</a></body></html>`;

// A page whose button lives in a frame of the same origin, below a heading of the page.
const FRAMED = `<!doctype html><html><head><title>Framed</title></head><body style="margin:0;font:16px sans-serif">
<h1 style="height:120px;margin:0">Outer page</h1><iframe id="pay" src="/inner" style="border:5px solid #888;width:600px;height:300px;margin-left:40px"></iframe></body></html>`;
const INNER = `<!doctype html><html><body style="margin:0;font:16px sans-serif"><p>Inside the frame</p>
<button id="go" style="margin:60px 0 0 80px;width:160px;height:40px" onclick="this.textContent = 'Pressed ' + (Number(this.dataset.n = (Number(this.dataset.n || 0) + 1)))">Go inside</button>
<input id="field"></body></html>`;

let agent: AgentDesktop | undefined;
let site: http.Server | undefined;
let siteUrl = "";
let token = "";

/** A page server: an index, a page that answers after a while, a file sent as a download. */
const startSite = async (): Promise<void> => {
  site = http.createServer((request, response) => {
    const path = (request.url ?? "/").split("?")[0];
    if (path === "/slow") {
      setTimeout(() => response.writeHead(200, { "content-type": "text/html" }).end("<!doctype html><title>Slow</title><p>Arrived slowly</p>"), 1500);
      return;
    }
    if (path === "/framed") {
      response.writeHead(200, { "content-type": "text/html" }).end(FRAMED);
      return;
    }
    if (path === "/inner") {
      response.writeHead(200, { "content-type": "text/html" }).end(INNER);
      return;
    }
    if (path === "/big") {
      response.writeHead(200, { "content-type": "text/html" }).end(`<!doctype html><title>Big</title>${"<p>A long line of the big page.</p>".repeat(20000)}`);
      return;
    }
    if (path === "/file.bin") {
      response.writeHead(200, { "content-type": "application/octet-stream", "content-disposition": "attachment; filename=agent-file.bin" });
      response.end("bytes the page chose");
      return;
    }
    response.writeHead(200, { "content-type": "text/html" }).end(INDEX);
  });
  await new Promise<void>((done) => site!.listen(0, "127.0.0.1", done));
  siteUrl = `http://127.0.0.1:${(site.address() as AddressInfo).port}`;
};

/** A loopback port nothing listens on. */
const closedPort = async (): Promise<number> => {
  const probe = http.createServer();
  await new Promise<void>((done) => probe.listen(0, "127.0.0.1", done));
  const port = (probe.address() as AddressInfo).port;
  await new Promise<void>((done) => probe.close(() => done()));
  return port;
};

interface ToolAnswer {
  readonly isError: boolean;
  readonly text: string;
  readonly ms: number;
}

let id = 0;
/** One preview tool call over `/mcp` with the agent's credential. */
const tool = async (name: string, args: Record<string, unknown> = {}): Promise<ToolAnswer> => {
  const started = Date.now();
  const response = await fetch(`${agent!.server.httpBase}/mcp`, {
    method: "POST",
    headers: { authorization: `Bearer ${token}`, "content-type": "application/json", accept: "application/json, text/event-stream" },
    body: JSON.stringify({ jsonrpc: "2.0", id: ++id, method: "tools/call", params: { name, arguments: args } }),
  });
  expect(response.status).toBe(200);
  const body = (await response.json()) as { result: { isError: boolean; content: Array<{ text: string }> } };
  return { isError: body.result.isError, text: body.result.content[0]!.text, ms: Date.now() - started };
};
const status = async () => JSON.parse((await tool("preview_status")).text) as { url: string | null; title: string | null; loading: boolean };

/** Every file under `dir`, as paths. */
const filesBelow = async (dir: string): Promise<string[]> =>
  (await readdir(dir, { recursive: true, withFileTypes: true }).catch(() => [])).filter((entry) => entry.isFile()).map((entry) => join(entry.parentPath, entry.name));

beforeAll(async () => {
  desktopBin();
  await startSite();
  agent = await startAgentDesktop("agent-pages", {});
  const { server, desktop } = agent;
  const threadId = await createThread(server, await createProject(server, await gitRepository(), "Agent pages"), "claudeAgent", "claude-sonnet-4-5", "full-access");
  await desktop.exec("location.hash = arguments[0]", `#/${encodeURIComponent(server.environmentId)}/${encodeURIComponent(threadId)}`);
  // The thread on screen: the interface is connected, and serves the agent's browser calls. A turn sent sooner (a
  // busy machine starts the interface slowly) met "No connected interface can run browser preview operations".
  await findElement(desktop, "xpath", "//*[@role='textbox']", 60_000);
  const [opened] = await previewToolTurn(server, threadId, [{ tool: "preview_open", input: { url: `${siteUrl}/` } }]);
  expect(JSON.parse(opened!)).toMatchObject({ url: `${siteUrl}/`, title: "Start", loading: false });
  for (const pid of processesBelow(server.pid, "claude")) {
    const environ = await readFile(`/proc/${pid}/environ`, "utf8").catch(() => "");
    const entry = environ.split("\0").find((line) => line.startsWith("KAVRICODE_MCP_BEARER_TOKEN="));
    if (entry) token = entry.slice("KAVRICODE_MCP_BEARER_TOKEN=".length);
  }
  expect(token).not.toBe("");
}, TURN_TIMEOUT_MS);

afterAll(async () => {
  site?.closeAllConnections();
  site?.close();
  await agent?.stop();
});

/** Each check starts on the site's index. */
const home = async () => expect(await tool("preview_navigate", { url: `${siteUrl}/` })).toMatchObject({ isError: false });

describe("an agent's tab on the pages of the world", () => {
  it("answers calls that waited long for their page, and the desktop goes on", { timeout: 150_000 }, async () => {
    // Each long call is answered after a quiet stretch longer than the engine keeps its script context for the
    // interface's messages; the calls after it are answered in the engine's next one.
    for (let round = 0; round < 4; round++) {
      const late = await tool("preview_evaluate", { expression: "new Promise((done) => setTimeout(() => done('late'), 12000))" });
      expect(late).toMatchObject({ isError: false, text: "late" });
      for (let call = 0; call < 3; call++) {
        expect(await tool("preview_status")).toMatchObject({ isError: false });
        expect(await tool("preview_evaluate", { expression: "document.title" })).toMatchObject({ isError: false });
      }
      // A page's long answer (too long for the agent) and a snapshot between them.
      await tool("preview_navigate", { url: `${siteUrl}/big` });
      expect(await tool("preview_evaluate", { expression: "document.body.innerText" })).toMatchObject({ isError: true, text: expect.stringContaining("The result exceeds 64 KB.") });
      expect(await tool("preview_snapshot")).toMatchObject({ isError: false });
      await home();
    }
    // A call the page never answers is answered by the desktop's own timer, again after a quiet stretch.
    const unanswered = await tool("preview_evaluate", { expression: "new Promise(() => {})", timeoutMs: 11000 });
    expect(unanswered).toMatchObject({ isError: true, text: expect.stringContaining("The page did not answer within 11000ms.") });
    expect(await tool("preview_evaluate", { expression: "document.title" })).toMatchObject({ isError: false, text: "Start" });
    await new Promise((done) => setTimeout(done, 3000));
    expect(await agent!.desktop.log()).not.toContain("KavriCode crashed");
    expect(agent!.desktop.process.exitCode).toBeNull();
  });

  it("sees and works the elements of a frame of the same origin", async () => {
    expect(await tool("preview_navigate", { url: `${siteUrl}/framed` })).toMatchObject({ isError: false });
    await tool("preview_wait_for", { text: "Inside the frame", timeoutMs: 5000 });
    const snapshot = JSON.parse((await tool("preview_snapshot")).text) as { visibleText: string; interactiveElements: Array<{ name: string; selector: string; x: number; y: number }> };
    expect(snapshot.visibleText).toContain("Outer page");
    expect(snapshot.visibleText).toContain("Inside the frame");
    const button = snapshot.interactiveElements.find((element) => element.name === "Go inside");
    // Named through its frame, and placed in the page's own viewport: the frame's left edge, border and margin.
    // (the point click below hits the button only where the snapshot placed it).
    expect(button).toMatchObject({ selector: "#pay >> #go" });
    expect(button!.x).toBeCloseTo(40 + 5 + 80, 0);
    expect(button!.y).toBeGreaterThan(120 + 5 + 60);
    const pressed = () => tool("preview_evaluate", { expression: "document.getElementById('pay').contentDocument.getElementById('go').textContent" });
    // By the snapshot's selector, by a locator that names no frame, and by the point the snapshot gave.
    expect(await tool("preview_click", { selector: "#pay >> #go" })).toMatchObject({ isError: false });
    expect(await pressed()).toMatchObject({ text: "Pressed 1" });
    expect(await tool("preview_click", { locator: "text=Pressed 1" })).toMatchObject({ isError: false });
    expect(await pressed()).toMatchObject({ text: "Pressed 2" });
    expect(await tool("preview_click", { x: button!.x + 20, y: button!.y + 20 })).toMatchObject({ isError: false });
    expect(await pressed()).toMatchObject({ text: "Pressed 3" });
    expect(await tool("preview_type", { selector: "#pay >> #field", text: "typed" })).toMatchObject({ isError: false });
    expect(await tool("preview_evaluate", { expression: "document.getElementById('pay').contentDocument.getElementById('field').value" })).toMatchObject({ text: "typed" });
    await home();
  });

  it("refuses addresses that are no web pages, at once, and stays on its page", async () => {
    await home();
    for (const url of ["file:///etc/passwd", "javascript:alert(document.domain)", "data:text/html,<p>made up</p>", "view-source:http://127.0.0.1/"]) {
      const answer = await tool("preview_navigate", { url, timeoutMs: 5000 });
      expect(answer, url).toMatchObject({ isError: true, text: expect.stringMatching(/: the preview opens only http and https addresses$/) });
      expect(answer.ms, url).toBeLessThan(3000);
    }
    // Nothing of them was shown: the tab keeps its page, which still answers.
    expect(await status()).toMatchObject({ url: `${siteUrl}/`, title: "Start", loading: false });
    expect(await tool("preview_evaluate", { expression: "document.title" })).toMatchObject({ isError: false, text: "Start" });
    await capture(agent!.display, "agent-pages-refused-schemes");
  });

  it("saves no download, whether the agent navigates to it or the page's link asks for it", async () => {
    await home();
    // The navigation fails as a load does, rather than answering with the page it stayed on.
    const navigated = await tool("preview_navigate", { url: `${siteUrl}/file.bin`, timeoutMs: 5000 });
    expect(navigated).toMatchObject({
      isError: true,
      text: expect.stringContaining(`: The page at ${siteUrl}/file.bin did not load (the address is a file to download, which the preview does not save).`),
    });
    expect(navigated.ms).toBeLessThan(3000);
    expect(await status()).toMatchObject({ url: `${siteUrl}/`, title: "Start", loading: false });
    expect(await tool("preview_click", { selector: "#file" })).toMatchObject({ isError: false });
    // Both refused, and no file anywhere under the desktop's home (the engine's default place for them).
    const refusals = async () => (await agent!.desktop.log()).split("a preview page's download was refused").length - 1;
    await waitFor("both downloads refused", async () => ((await refusals()) === 2 ? true : undefined), 10_000);
    expect((await filesBelow(agent!.home)).filter((path) => path.includes("agent-file"))).toEqual([]);
    expect(await status()).toMatchObject({ url: `${siteUrl}/`, title: "Start" });
  });

  it("fails a navigation to a page that does not load with its reason, and leaves no call waiting on it", async () => {
    await home();
    const port = await closedPort();
    const refused = await tool("preview_navigate", { url: `http://127.0.0.1:${port}/` });
    expect(refused).toMatchObject({ isError: true, text: expect.stringContaining(`: The page at http://127.0.0.1:${port}/ did not load (`) });
    // A port the engine will not reach (1) ends on an empty page without the page script: what the agent asks of it
    // fails at once, rather than at its time-out.
    const blocked = await tool("preview_navigate", { url: "http://127.0.0.1:1/" });
    expect(blocked).toMatchObject({ isError: true, text: expect.stringContaining(": The page at http://127.0.0.1:1/ did not load (") });
    expect(blocked.ms).toBeLessThan(5000);
    for (const [name, args] of [["preview_snapshot", {}], ["preview_evaluate", { expression: "document.title" }], ["preview_click", { selector: "a" }]] as const) {
      const answer = await tool(name, args);
      expect(answer, name).toMatchObject({ isError: true, text: expect.stringContaining("The tab shows no page to work in: its last load failed, or it is not a web page.") });
      expect(answer.ms, name).toBeLessThan(3000);
    }
    await home();
    await capture(agent!.display, "agent-pages-after-failed-load");
  });

  it("finds the next page's text after a click on a link, and fails at once what the page it left still owed", async () => {
    await home();
    expect(await tool("preview_click", { selector: "#slow" })).toMatchObject({ isError: false, text: "{}" });
    // The wait is sent while the link's page is still on its way: it goes on in the page that arrives.
    const waited = await tool("preview_wait_for", { text: "Arrived slowly", timeoutMs: 8000 });
    expect(waited, waited.text).toMatchObject({ isError: false, text: "{}" });
    expect(waited.ms).toBeLessThan(4000);
    expect(await status()).toMatchObject({ url: `${siteUrl}/slow`, title: "Slow", loading: false });

    // An evaluation that waits in a page the tab leaves is answered when the next page has come.
    await tool("preview_navigate", { url: `${siteUrl}/` });
    const owed = tool("preview_evaluate", { expression: "new Promise(() => setTimeout(() => document.getElementById('slow').click(), 100))" });
    const answer = await owed;
    expect(answer).toMatchObject({ isError: true, text: expect.stringContaining("The page navigated away while the operation ran.") });
    expect(answer.ms).toBeLessThan(5000);
    await capture(agent!.display, "agent-pages-next-page");
  });
});
