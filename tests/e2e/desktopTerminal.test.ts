// A thread's terminal drawer in `kavri-desktop` on a private X display, used with the display's own mouse and
// keyboard (xdotool): the drawer opens from the thread header, runs what is typed, and keeps the shell's keys its
// own. Ctrl+R in the shell is its history search, not the window's reload; a zoom key the page leaves alone still
// zooms the window. A selection copied with the terminal's menu is on the clipboard, where a paste finds it, and
// Ctrl+Shift+V in the terminal pastes it once.
import { readFile, rm, writeFile, mkdtemp } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";

import { createProject, createThread, gitRepository } from "./agentTurns.ts";
import { captureDrawn, desktopBin, embeddedServer, kavriWindows, startDesktop, startDisplay, xdotool, type Desktop } from "./desktopHarness.ts";
import { waitFor, type KavriServer } from "./harness.ts";

let display = "";
let stopDisplay: () => Promise<void> = async () => {};
let desktop: Desktop;
let home = "";
let server: KavriServer;
let repo = "";

beforeAll(async () => {
  desktopBin();
  ({ display, stop: stopDisplay } = await startDisplay());
  home = await mkdtemp(join(tmpdir(), "kavri-desktop-terminal-"));
  // a shell of known habits: no start files, no history file of the machine's
  await writeFile(join(home, ".bashrc"), "PS1='$ '\nHISTFILE=\n");
  desktop = await startDesktop({ display, home, env: { HOME: home, SHELL: "/bin/bash" } });
  server = await embeddedServer(desktop);
  repo = await gitRepository();
  const projectId = await createProject(server, repo, "Terminal");
  const threadId = await createThread(server, projectId, "claudeAgent", "claude-sonnet-4-5", "full-access");
  await desktop.exec("location.hash = arguments[0]", `#/${encodeURIComponent(server.environmentId)}/${encodeURIComponent(threadId)}`);
}, 120_000);

afterAll(async () => {
  await desktop?.stop();
  if (home) await rm(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  await stopDisplay();
});

/** A click of the display's pointer in the middle of the first element `selector` finds. */
const click = async (selector: string) => {
  const [window] = await kavriWindows(display);
  // Where the page's pixels lie in the window: the page reads the pointer that the display moves.
  await desktop.exec("window.__seen = null; addEventListener('mousemove', (event) => { window.__seen = [event.clientX, event.clientY]; }); return true");
  await xdotool(display, ["mousemove", "--window", window!, "300", "300"]);
  const seen = await waitFor("the page's pointer", async () => (await desktop.exec<[number, number] | null>("return window.__seen")) ?? undefined, 10_000);
  const box = await waitFor(
    `${selector} to show`,
    async () =>
      (await desktop.exec<{ x: number; y: number } | null>(
        "const r = document.querySelector(arguments[0])?.getBoundingClientRect(); return r && r.width > 0 ? { x: r.x + r.width / 2, y: r.y + r.height / 2 } : null",
        selector,
      )) ?? undefined,
    30_000,
  );
  await xdotool(display, ["mousemove", "--window", window!, String(Math.round(box.x + 300 - seen[0])), String(Math.round(box.y + 300 - seen[1])), "click", "1"]);
};

const typeLine = async (text: string) => {
  await xdotool(display, ["type", "--delay", "5", text]);
  await xdotool(display, ["key", "Return"]);
};

const lines = async (file: string) => (await readFile(file, "utf8").catch(() => "")).split("\n").filter(Boolean);

describe("the thread terminal drawer", () => {
  it("opens from the header, runs what is typed, and leaves Ctrl+R to the shell", async () => {
    await click("button[aria-label='Toggle terminal drawer']");
    const input = "textarea[aria-label='Terminal input']";
    await waitFor("the terminal to take the keyboard", async () => ((await desktop.exec<boolean>(`return document.activeElement?.matches("${input}") ?? false`)) ? true : undefined), 30_000);
    const log = join(repo, "ran.txt");
    await typeLine("echo ran-$((6*7)) >> ran.txt");
    expect(await waitFor("the command's line", async () => ((await lines(log)).length === 1 ? lines(log) : undefined), 15_000)).toEqual(["ran-42"]);
    // The shell gets the environment the desktop was given, not what the desktop set to keep GL out of itself and of
    // the interface's web processes, nor the library path that gives those the speech libraries' stand-in.
    const gl = join(repo, "gl.txt");
    await typeLine('echo "gdk=${GDK_GL-unset} egl=${__EGL_VENDOR_LIBRARY_FILENAMES-unset} libraries=${LD_LIBRARY_PATH-unset}" > gl.txt');
    expect(await waitFor("the environment's line", async () => ((await lines(gl)).length === 1 ? lines(gl) : undefined), 15_000)).toEqual([
      "gdk=unset egl=unset libraries=unset",
    ]);

    // The page is the same one throughout: a reload would lose this mark.
    await desktop.exec("window.__kavriMark = 'kept'; return true");
    await xdotool(display, ["key", "ctrl+r"]);
    await xdotool(display, ["type", "--delay", "5", "ran-"]);
    await xdotool(display, ["key", "Return"]);
    expect(await waitFor("the command run again from the history", async () => ((await lines(log)).length === 2 ? lines(log) : undefined), 15_000)).toEqual(["ran-42", "ran-42"]);
    expect(await desktop.exec<string | null>("return window.__kavriMark ?? null")).toBe("kept");
    await captureDrawn(desktop, display, "terminal-history-search");
  }, 120_000);

  it("zooms the window with Ctrl+= and Ctrl+0 where the page leaves the key alone", async () => {
    await click("[data-testid='composer-editor']");
    const width = () => desktop.exec<number>("return innerWidth");
    const before = await width();
    await xdotool(display, ["key", "ctrl+equal"]);
    const zoomed = await waitFor("the window to zoom", async () => ((await width()) < before ? width() : undefined), 10_000);
    expect(zoomed).toBe(Math.round(before / 1.1));
    await xdotool(display, ["key", "ctrl+0"]);
    await waitFor("the window back at its size", async () => ((await width()) === before ? true : undefined), 10_000);
    expect(await desktop.exec<string | null>("return window.__kavriMark ?? null")).toBe("kept");
  }, 60_000);

  it("copies a selection with the menu's Copy, and a paste in the composer brings it back", async () => {
    await click("textarea[aria-label='Terminal input']");
    await typeLine("clear; echo copy-me-$((6*7))");
    // the output is the screen's first row: three clicks there select it, and the menu comes at the pointer
    const row = await desktop.exec<{ x: number; y: number }>(
      "const r = document.querySelector(\"[data-terminal-owner=drawer] canvas\").getBoundingClientRect(); return { x: r.x + 40, y: r.y + 8 }",
    );
    const [window] = await kavriWindows(display);
    await desktop.exec("window.__seen = null; addEventListener('mousemove', (event) => { window.__seen = [event.clientX, event.clientY]; }, { once: true }); return true");
    await xdotool(display, ["mousemove", "--window", window!, "300", "300"]);
    const seen = await waitFor("the page's pointer", async () => (await desktop.exec<[number, number] | null>("return window.__seen")) ?? undefined, 10_000);
    const shown = async () => (await xdotool(display, ["search", "--onlyvisible", "--name", "."]).catch(() => "")).split(/\s+/).filter(Boolean);
    const before = new Set(await shown());
    await xdotool(display, ["mousemove", "--window", window!, String(Math.round(row.x + 300 - seen[0])), String(Math.round(row.y + 300 - seen[1])), "click", "--repeat", "3", "--delay", "60", "1"]);
    // the menu is a window of its own (beside the small one the toolkit keeps its grab in): Add to chat, then Copy
    const size = async (id: string) => {
      const geometry = await xdotool(display, ["getwindowgeometry", "--shell", id]).catch(() => "");
      return [Number(/WIDTH=(\d+)/.exec(geometry)?.[1] ?? 0), Number(/HEIGHT=(\d+)/.exec(geometry)?.[1] ?? 0)] as const;
    };
    const [menu, width, height] = await waitFor(
      "the selection's menu",
      async () => {
        for (const id of (await shown()).filter((id) => !before.has(id))) {
          const [width, height] = await size(id);
          if (width > 40 && height > 40) return [id, width, height] as const;
        }
        return undefined;
      },
      10_000,
    );
    await captureDrawn(desktop, display, "terminal-selection-menu");
    await xdotool(display, ["mousemove", "--window", menu, String(Math.round(width / 2)), String(Math.round(height * 0.7)), "click", "1"]);
    await waitFor("the menu gone", async () => ((await shown()).includes(menu) ? undefined : true), 10_000);
    await click("[data-testid='composer-editor']");
    await xdotool(display, ["key", "ctrl+v"]);
    await waitFor("the pasted selection", async () => ((await desktop.exec<string>("return document.querySelector('[data-testid=composer-editor]').innerText")).includes("copy-me-42") ? true : undefined), 10_000);
  }, 60_000);

  it("pastes the clipboard once with Ctrl+Shift+V", async () => {
    await click("textarea[aria-label='Terminal input']");
    await xdotool(display, ["type", "--delay", "5", "echo "]);
    await xdotool(display, ["key", "ctrl+shift+v"]);
    await typeLine(" >> pasted.txt");
    const pasted = join(repo, "pasted.txt");
    expect(await waitFor("the pasted line", async () => ((await lines(pasted)).length > 0 ? lines(pasted) : undefined), 15_000)).toEqual(["copy-me-42"]);
  }, 60_000);
});
