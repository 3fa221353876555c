// What an agent asks of a page in the desktop's browser is what the page gets: `kavri-desktop` on a private X display,
// its embedded server running the real `claude` against the loopback Messages API stand-in, pages served by
// `python3 -m http.server`. An appearance the agent sets is the one the page's own media queries see (matchMedia and
// the @media rules of its style sheets, from the first script of each new document on), and a freeform viewport is
// exactly the size asked for, in the floating player, in the right panel and with nobody looking. The panel's title
// bar moves the window from its plain parts only: pressing its tab or a disabled toggle moves nothing.
import { afterAll, beforeAll, describe, expect, it } from "vitest";

import { createProject, createThread, gitRepository, TURN_TIMEOUT_MS } from "./agentTurns.ts";
import {
  captureDrawn,
  desktopBin,
  desktopWebProcesses,
  findElement,
  hasRenderNode,
  kavriWindows,
  mapsDisplayOnlyDriver,
  mapsGlDriver,
  mapsPageExtension,
  previewToolTurn,
  spareAv1Libraries,
  speechLibraries,
  startAgentDesktop,
  xdotool,
  type AgentDesktop,
  type Desktop,
} from "./desktopHarness.ts";
import { waitFor, type KavriServer } from "./harness.ts";

const delay = (ms: number) => new Promise<void>((done) => setTimeout(done, ms));

// A page with its own light look and a dark one for a dark preference, in an inline sheet and in a linked sheet of
// its own origin; its first script notes what the preference was while the document was still being read.
const THEMED = `<!doctype html><html><head><title>Themed</title>
<script>window.__atStart = matchMedia("(prefers-color-scheme: dark)").matches;</script>
<style>body{font:16px sans-serif;margin:24px;background:#ffffff;color:#111111}
@media (prefers-color-scheme: dark){body{background:#101010;color:#eeeeee}}</style>
<link rel="stylesheet" href="/themed.css"></head>
<body><h1>Themed page</h1><p>Light text on dark, or dark text on light.</p><button id="go">Go</button> <input id="name" aria-label="Name"></body></html>`;
// A page that draws with WebGL and reads back what it drew.
const WEBGL = `<!doctype html><html><head><title>WebGL</title></head><body><script>
const gl = document.createElement("canvas").getContext("webgl");
if (gl) { gl.clearColor(0, 1, 0, 1); gl.clear(gl.COLOR_BUFFER_BIT); }
const pixel = new Uint8Array(4);
if (gl) gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixel);
window.__drawn = gl ? Array.from(pixel) : null;
</script></body></html>`;
const THEMED_CSS = "h1{color:rgb(0, 0, 200)} @media screen and (prefers-color-scheme: dark){h1{color:rgb(255, 200, 0)}}";
const LOOK = `JSON.stringify({
  dark: matchMedia("(prefers-color-scheme: dark)").matches,
  light: matchMedia("(prefers-color-scheme: light)").matches,
  background: getComputedStyle(document.body).backgroundColor,
  heading: getComputedStyle(document.querySelector("h1")).color,
  atStart: window.__atStart,
})`;
const DARK = { dark: true, light: false, background: "rgb(16, 16, 16)", heading: "rgb(255, 200, 0)" };
const LIGHT = { dark: false, light: true, background: "rgb(255, 255, 255)", heading: "rgb(0, 0, 200)" };

let display = "";
let agent: AgentDesktop | undefined;
let pageUrl = "";
let desktop: Desktop;
let server: KavriServer;
let threadId = "";

beforeAll(async () => {
  desktopBin();
  agent = await startAgentDesktop("page", { "themed.html": THEMED, "themed.css": THEMED_CSS, "webgl.html": WEBGL });
  ({ display, desktop, server } = agent);
  pageUrl = agent.pages.url;
  const projectId = await createProject(server, await gitRepository(), "Pages");
  threadId = await createThread(server, projectId, "claudeAgent", "claude-sonnet-4-5", "full-access");
  await desktop.exec("location.hash = arguments[0]", `#/${encodeURIComponent(server.environmentId)}/${encodeURIComponent(threadId)}`);
  await findElement(desktop, "xpath", "//*[@data-chat-column]//*[@role='textbox']", 60_000);
}, 120_000);

afterAll(async () => agent?.stop());

const toolTurn = (steps: ReadonlyArray<{ tool: string; input?: unknown }>) => previewToolTurn(server, threadId, steps);
const look = { tool: "preview_evaluate", input: { expression: LOOK } };
const size = { tool: "preview_evaluate", input: { expression: "[innerWidth, innerHeight]" } };

/** Where a point of the main page lies in the main window: the page reads the pointer the display moves. */
const pageToWindow = async (): Promise<(x: number, y: number) => [number, number]> => {
  const [window] = await kavriWindows(display);
  await desktop.exec("window.__seen = null; addEventListener('mousemove', (event) => { window.__seen = [event.clientX, event.clientY]; }, { once: true }); return true");
  await xdotool(display, ["mousemove", "--window", window!, "600", "400"]);
  const seen = await waitFor("the page's pointer", async () => (await desktop.exec<[number, number] | null>("return window.__seen")) ?? undefined, 10_000);
  return (x, y) => [Math.round(x + 600 - seen[0]), Math.round(y + 400 - seen[1])];
};
const windowPosition = async () => {
  const [window] = await kavriWindows(display);
  return (await xdotool(display, ["getwindowgeometry", window!])).match(/Position: (-?\d+),(-?\d+)/)!.slice(1).map(Number);
};
const center = (selector: string) =>
  desktop.exec<[number, number]>(`const r = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2];`);

describe("a page in the desktop's browser", () => {
  it(
    "sees the appearance the agent sets in its media queries and style sheets, from the start of each new document",
    async () => {
      const page = `${pageUrl}themed.html`;
      // The window's own appearance is light: so is the engine's preference every page starts with.
      expect(await desktop.exec<boolean>("return matchMedia('(prefers-color-scheme: dark)').matches")).toBe(false);
      const steps = [
        { tool: "preview_open", input: { url: page } },
        { tool: "preview_set_appearance", input: { colorScheme: "dark" } },
        { tool: "preview_navigate", input: { url: `${page}?again` } },
        { tool: "preview_set_appearance", input: { colorScheme: "light" } },
        { tool: "preview_set_appearance", input: { colorScheme: "system" } },
      ];
      const results = await toolTurn(steps.flatMap((step) => [step, look]));
      expect(JSON.parse(results[0]!)).toMatchObject({ url: page, title: "Themed" });
      expect(results.filter((_, i) => i % 2 === 1).map((text) => JSON.parse(text))).toEqual([
        { ...LIGHT, atStart: false },
        { ...DARK, atStart: false },
        // a new document is dark from its first script on
        { ...DARK, atStart: true },
        { ...LIGHT, atStart: true },
        { ...LIGHT, atStart: true },
      ]);
      expect([results[2], results[6], results[8]].map((text) => JSON.parse(text!).colorScheme)).toEqual(["dark", "light", "system"]);
      await captureDrawn(desktop, display, "preview-appearance-system");

      // The window turns dark: "system" follows it, and "light" holds against it.
      await desktop.exec("return window.desktopBridge.setTheme('dark')");
      await waitFor("the window dark", async () => ((await desktop.exec<boolean>("return matchMedia('(prefers-color-scheme: dark)').matches")) ? true : undefined), 10_000);
      const [followed, , held, , dark2] = await toolTurn([
        look,
        { tool: "preview_set_appearance", input: { colorScheme: "light" } },
        look,
        { tool: "preview_set_appearance", input: { colorScheme: "dark" } },
        look,
      ]);
      expect(JSON.parse(followed!)).toMatchObject({ dark: true, light: false, background: DARK.background, heading: DARK.heading });
      expect(JSON.parse(held!)).toMatchObject({ dark: false, light: true, background: LIGHT.background, heading: LIGHT.heading });
      expect(JSON.parse(dark2!)).toMatchObject({ dark: true, light: false, background: DARK.background, heading: DARK.heading });
      await captureDrawn(desktop, display, "preview-appearance-dark");
      await desktop.exec("return window.desktopBridge.setTheme('light')");
      await waitFor("the window light", async () => ((await desktop.exec<boolean>("return matchMedia('(prefers-color-scheme: dark)').matches")) ? undefined : true), 10_000);
    },
    TURN_TIMEOUT_MS * 2,
  );

  it(
    "has exactly the freeform viewport the agent asks for in the floating player, in the right panel and hidden",
    async () => {
      const results = await toolTurn([
        { tool: "preview_set_appearance", input: { colorScheme: "system" } },
        { tool: "preview_resize", input: { mode: "freeform", width: 1280, height: 800 } },
        size,
        { tool: "preview_resize", input: { mode: "freeform", width: 1366, height: 768 } },
        size,
      ]);
      expect(results.slice(2).filter((_, i) => i % 2 === 0).map((text) => JSON.parse(text))).toEqual([[1280, 800], [1366, 768]]);
      expect(await desktop.exec<number>("return document.querySelectorAll('[data-preview-mini-player]').length")).toBe(1);

      // The user moves the tab into the right panel, where it is scaled down into the panel's width.
      const toWindow = await pageToWindow();
      const [window] = await kavriWindows(display);
      // The player's buttons show while the pointer is over its strip.
      const strip = toWindow(...(await center("[data-mini-player-strip]")));
      await xdotool(display, ["mousemove", "--window", window!, String(strip[0]), String(strip[1])]);
      await waitFor("the player's buttons", async () => ((await desktop.exec<number>("return document.querySelector(\"[aria-label='Open preview in right panel']\").getBoundingClientRect().width")) > 0 ? true : undefined), 10_000);
      const [x, y] = toWindow(...(await center("[aria-label='Open preview in right panel']")));
      await xdotool(display, ["mousemove", "--window", window!, String(x), String(y), "click", "1"]);
      await findElement(desktop, "css selector", "[data-testid=preview-panel] [data-browser-surface-slot]", 10_000);
      const inPanel = await toolTurn([
        { tool: "preview_resize", input: { mode: "freeform", width: 1280, height: 800 } },
        size,
        { tool: "preview_status" },
        { tool: "preview_resize", input: { mode: "freeform", width: 1366, height: 768 } },
        size,
        { tool: "preview_resize", input: { mode: "freeform", width: 1280, height: 800 } },
      ]);
      expect(JSON.parse(inPanel[1]!)).toEqual([1280, 800]);
      expect(JSON.parse(inPanel[2]!)).toMatchObject({ viewport: { width: 1280, height: 800 }, viewportSetting: { _tag: "freeform", width: 1280, height: 800 } });
      expect(JSON.parse(inPanel[4]!)).toEqual([1366, 768]);
      await delay(300);
      await captureDrawn(desktop, display, "preview-freeform-panel");

      // Nobody looks at it once the panel is closed: the page keeps its size.
      await desktop.exec("document.querySelector(\"[aria-label='Toggle right panel']\").click(); return true");
      await waitFor("the panel closed", async () => ((await desktop.exec<number>("return document.querySelectorAll('[data-testid=preview-panel]').length")) === 0 ? true : undefined), 10_000);
      expect(JSON.parse((await toolTurn([size]))[0]!)).toEqual([1280, 800]);
    },
    TURN_TIMEOUT_MS * 3,
  );

  it(
    "moves the window from the panel's title bar but not from its tab or from a disabled toggle, pressed or clicked",
    async () => {
      await desktop.exec("document.querySelector(\"[aria-label='Toggle right panel']\").click(); return true");
      await findElement(desktop, "css selector", "[data-testid=right-panel-tabs] [role=tab][data-surface-id^='browser:']", 10_000);
      const toWindow = await pageToWindow();
      const [window] = await kavriWindows(display);
      /** Presses at a point of the page (and holds it while the pointer moves, or lets go at once), then moves the pointer on. */
      const press = async (at: [number, number], hold: boolean) => {
        const [x, y] = toWindow(...at);
        await xdotool(display, ["mousemove", "--window", window!, String(x), String(y), "mousedown", "1"]);
        if (!hold) await xdotool(display, ["mouseup", "1"]);
        // the shell begins a move once the page's press has reached it
        await delay(500);
        for (let step = 0; step < 5; step++) {
          await xdotool(display, ["mousemove_relative", "--", "-20", "10"]);
          await delay(100);
        }
        if (hold) await xdotool(display, ["mouseup", "1"]);
        await delay(200);
      };
      const before = await windowPosition();
      const tab = await center("[data-testid=right-panel-tabs] [role=tab][data-surface-id^='browser:']");
      for (const hold of [false, true]) {
        await press(tab, hold);
        expect(await windowPosition(), `the tab, ${hold ? "held" : "clicked"}`).toEqual(before);
        // and, pulled, selects no text of the tab and the chat beside it
        expect(await desktop.exec<string>("return String(getSelection())"), `the tab, ${hold ? "held" : "clicked"}`).toBe("");
      }
      await captureDrawn(desktop, display, "preview-panel-title-bar");
      // The strip's free room beside the tabs is the window's title bar: held and pulled, it moves the window with the pointer.
      const freeRoom = await desktop.exec<[number, number]>(
        "const r = document.querySelector('[data-testid=right-panel-tabs] [role=tablist]').getBoundingClientRect(); return [r.right - 12, r.top + r.height / 2];",
      );
      await press(freeRoom, true);
      const moved = await windowPosition();
      expect(moved, "the strip's free room, held").toEqual([before[0]! - 100, before[1]! + 50]);
      before.splice(0, 2, ...moved);

      // A new thread's header: its right panel toggle is disabled until the thread exists; a press goes through it.
      await desktop.exec("document.querySelector(\"[data-testid='sidebar'] button[aria-label^='New thread']\").click(); return true");
      await findElement(desktop, "css selector", "[data-chat-column] header button[aria-label='Toggle right panel']:disabled", 30_000);
      const toggle = await center("[data-chat-column] header button[aria-label='Toggle right panel']");
      for (const hold of [false, true]) {
        await press(toggle, hold);
        expect(await windowPosition(), `the disabled toggle, ${hold ? "held" : "clicked"}`).toEqual(before);
      }
      // A click on the header's plain part moves nothing either, once it is let go.
      const header = await desktop.exec<[number, number]>("const r = document.querySelector('[data-chat-column] header').getBoundingClientRect(); return [r.left + 8, r.top + r.height / 2];");
      await press(header, false);
      expect(await windowPosition(), "the header, clicked").toEqual(before);
      expect(desktop.process.exitCode).toBeNull();
    },
    TURN_TIMEOUT_MS,
  );

  // Without a graphics device the interface's own process opens its display only (it draws nothing with GL): a page
  // in a tab gets the real driver all the same.
  it.skipIf(hasRenderNode)(
    "draws with WebGL through the GL driver, which the interface's own web process never loads",
    async () => {
      const [opened, drawn] = await toolTurn([
        { tool: "preview_open", input: { url: `${pageUrl}webgl.html` } },
        { tool: "preview_evaluate", input: { expression: "JSON.stringify(window.__drawn)" } },
      ]);
      expect(JSON.parse(opened!)).toMatchObject({ title: "WebGL" });
      expect(JSON.parse(drawn!)).toEqual([0, 255, 0, 255]);
      const processes = await Promise.all(
        (await desktopWebProcesses(desktop)).map(async (pid) => ({ pid, gl: await mapsGlDriver(pid), displayOnly: await mapsDisplayOnlyDriver(pid) })),
      );
      const interfaceProcesses = processes.filter((p) => p.displayOnly);
      expect(interfaceProcesses.length).toBeGreaterThan(0);
      expect(interfaceProcesses.every((p) => !p.gl)).toBe(true);
      expect(processes.some((p) => p.gl && !p.displayOnly)).toBe(true);
      expect(desktop.process.exitCode).toBeNull();
    },
    TURN_TIMEOUT_MS,
  );

  // The interface's own processes and the shell load the speech libraries' stand-in, which has no voices: a page in a
  // tab speaks with the system's.
  it(
    "lists and speaks the system's voices, which the interface's own web process never loads",
    async () => {
      const [, voices] = await toolTurn([
        { tool: "preview_open", input: { url: `${pageUrl}themed.html` } },
        {
          tool: "preview_evaluate",
          input: { expression: "new Promise((done) => { const count = () => speechSynthesis.getVoices().length; if (count()) done(count()); else speechSynthesis.onvoiceschanged = () => done(count()); })" },
        },
      ]);
      expect(Number(voices)).toBeGreaterThan(0);
      const [spoken] = await toolTurn([
        {
          tool: "preview_evaluate",
          input: {
            expression:
              "new Promise((done) => { const said = new SpeechSynthesisUtterance('Hello.'); said.onend = () => done('end'); said.onerror = (event) => done('error ' + event.error); speechSynthesis.speak(said); })",
          },
        },
      ]);
      expect(spoken).toBe("end");
      const processes = await Promise.all((await desktopWebProcesses(desktop)).map((pid) => speechLibraries(pid)));
      expect(processes).toContain("stand-in");
      expect(processes).toContain("system");
      expect(await speechLibraries(desktop.process.pid!)).toBe("stand-in");
      // So is the AV1 codecs' stand-in: a tab's process gets the system's encoders and decoders.
      const av1 = await Promise.all((await desktopWebProcesses(desktop)).map((pid) => spareAv1Libraries(pid)));
      expect(av1).toContain("stand-in");
      expect(av1).toContain("system");
      // The page extension is the interface's alone: a tab's process never loads it.
      const extensions = await Promise.all((await desktopWebProcesses(desktop)).map((pid) => mapsPageExtension(pid)));
      expect(extensions.filter(Boolean)).toHaveLength(1);
      expect(desktop.process.exitCode).toBeNull();
    },
    TURN_TIMEOUT_MS,
  );
});
