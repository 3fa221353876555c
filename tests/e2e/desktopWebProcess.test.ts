// The web process that shows the interface of `kavri-desktop`: without a graphics device neither it nor the shell
// loads the GL driver (it opens its display through the display-only driver beside the program), and it loads the
// speech libraries' stand-in, and the AV1 codecs' it never uses. The window outlives the process: killed by its pid, the process ends, the desktop logs it and
// loads the interface again on the thread that was open; when it keeps ending, the window shows an error page with a
// way back to that thread instead of a frozen picture; when not even that page's process runs, the shell stops loading
// pages and says so itself.
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";

import { createProject, createThread, gitRepository } from "./agentTurns";
import {
  capture,
  countPixels,
  desktopBin,
  desktopNetworkProcesses,
  desktopWebProcesses,
  embeddedServer,
  findElement,
  hasRenderNode,
  mapsDisplayOnlyDriver,
  mapsGlDriver,
  mapsPageExtension,
  mapsSystemDav1d,
  readPixels,
  spareAv1Libraries,
  speechLibraries,
  startDesktop,
  startDisplay,
  xdotool,
  type Desktop,
} from "./desktopHarness";
import { waitFor } from "./harness";

const delay = (ms: number) => new Promise<void>((done) => setTimeout(done, ms));

let display = "";
let stopDisplay: () => Promise<void> = async () => {};
let desktop: Desktop;
let home = "";

beforeAll(async () => {
  desktopBin();
  ({ display, stop: stopDisplay } = await startDisplay());
  home = await mkdtemp(join(tmpdir(), "kavri-desktop-web-process-"));
  // The shell's debug lines say when the interface's web process collected its garbage at rest.
  desktop = await startDesktop({ display, home, env: { XDG_DATA_HOME: join(home, "data"), KAVRI_LOG: "info,kavri_desktop_lib=debug" } });
}, 120_000);

afterAll(async () => {
  await desktop?.stop();
  if (home) await rm(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  await stopDisplay();
});

/** The interface's process: no preview tab was ever opened, so it is the only web process left running. */
const interfaceProcess = () =>
  waitFor(
    "the interface's one web process",
    async () => {
      const pids = await desktopWebProcesses(desktop);
      return pids.length === 1 ? pids[0] : undefined;
    },
    30_000,
  );

const ends = async (of: Desktop = desktop) => (await of.log()).split("\n").filter((line) => line.includes("the interface's web process ended")).length;

/** Whether the window shows the interface (with the desktop's bridge), at whatever route. */
const interfaceShown = async () => (/^kavri:\/\/app\/index\.html(#\S*)? object$/.test((await shown()) ?? "") ? true : undefined);

/** The page the window shows, as WebDriver sees it; undefined while it cannot answer. */
const shown = async (): Promise<string | undefined> => {
  try {
    return await desktop.exec<string>("return `${location.href} ${typeof window.desktopBridge}`");
  } catch {
    return undefined;
  }
};

/** The route of the thread on screen, once its prompt shows; undefined before. */
const threadOnScreen = async (): Promise<string | undefined> => {
  try {
    return (await desktop.exec<string | null>("return document.querySelector(\"[data-chat-column] [role='textbox']\") ? location.hash : null")) ?? undefined;
  } catch {
    return undefined;
  }
};

describe("the interface's web process", () => {
  // Everything is painted on the processor there: the software driver with its shader compiler would sit unused in
  // both. (A preview tab's process loads it: desktopPreviewPage.test.ts.)
  it.skipIf(hasRenderNode)("opens its display without loading the GL driver where there is no graphics device, and the shell loads none", async () => {
    await waitFor("the interface", interfaceShown, 30_000);
    const pid = await interfaceProcess();
    expect(await mapsGlDriver(pid)).toBe(false);
    expect(await mapsDisplayOnlyDriver(pid)).toBe(true);
    const shell = desktop.process.pid;
    expect(shell).toBeDefined();
    expect(await mapsGlDriver(shell!)).toBe(false);
  });

  // WebKit links each of its processes against the speech libraries, whose voices cost each about 5 MB as they load.
  // The interface never speaks, and the shell speaks for no page (a preview tab's page speaks in its own process:
  // desktopPreviewPage.test.ts).
  it("loads the speech libraries' stand-in, as the network process and the shell do, and its page has no speech interface", async () => {
    await waitFor("the interface", interfaceShown, 30_000);
    const network = await waitFor("the network process", async () => {
      const pids = await desktopNetworkProcesses(desktop);
      return pids.length === 1 ? pids[0] : undefined;
    }, 30_000);
    expect(await speechLibraries(await interfaceProcess())).toBe("stand-in");
    expect(await speechLibraries(network)).toBe("stand-in");
    expect(await speechLibraries(desktop.process.pid!)).toBe("stand-in");
    expect(await desktop.exec<string>("return typeof window.speechSynthesis")).toBe("undefined");
  });

  // WebKit links each of its processes against the AVIF library, and that against three AV1 encoders and a second
  // decoder with the Abseil libraries it needs, about 0.7 MB of each process as they load. The AVIF library decodes
  // with dav1d, which stays the system's.
  it("loads the AV1 encoders' and second decoder's stand-in, as the network process and the shell do, and its page still shows an AVIF image", async () => {
    await waitFor("the interface", interfaceShown, 30_000);
    const network = await waitFor("the network process", async () => {
      const pids = await desktopNetworkProcesses(desktop);
      return pids.length === 1 ? pids[0] : undefined;
    }, 30_000);
    for (const pid of [await interfaceProcess(), network, desktop.process.pid!]) {
      expect(await spareAv1Libraries(pid)).toBe("stand-in");
      expect(await mapsSystemDav1d(pid)).toBe(true);
    }
    // a 6 by 4 AVIF image with an alpha plane, written by libavif through aom
    const avif = "AAAAIGZ0eXBhdmlmAAAAAGF2aWZtaWYxbWlhZk1BMUEAAAGNbWV0YQAAAAAAAAAoaGRscgAAAAAAAAAAcGljdAAAAAAAAAAAAAAAAGxpYmF2aWYAAAAADnBpdG0AAAAAAAEAAAAsaWxvYwAAAABEAAACAAEAAAABAAAB5AAAAIIAAgAAAAEAAAG1AAAALwAAAEJpaW5mAAAAAAACAAAAGmluZmUCAAAAAAEAAGF2MDFDb2xvcgAAAAAaaW5mZQIAAAAAAgAAYXYwMUFscGhhAAAAABppcmVmAAAAAAAAAA5hdXhsAAIAAQABAAAAw2lwcnAAAACdaXBjbwAAABRpc3BlAAAAAAAAAAYAAAAEAAAAEHBpeGkAAAAAAwgICAAAAAxhdjFDgSAAAAAAABNjb2xybmNseAACAAIAAoAAAAAOcGl4aQAAAAABCAAAAAxhdjFDgQAcAAAAADhhdXhDAAAAAHVybjptcGVnOm1wZWdCOmNpY3A6c3lzdGVtczphdXhpbGlhcnk6YWxwaGEAAAAAHmlwbWEAAAAAAAAAAgABBAECgwQAAgQBBYYHAAAAuW1kYXQSAAoFGAhvyqAyJBAAiGnseY7BgR39wbXkNHDERhRdOIfSaqeHUdgwINPBLgv7oBIACgU4CG/JIDJ3EAAAjIGnfJlrPNrjsAllJaH5aXbVLQ9c/r8/NDyqbArNCKYiy22//pnffHV9J/+8y5+AUIOr3i2jFp7bArBChFdwE4/+H2cinap2mnYGiZpZW2aHA/vdz6nTQmdXKM/k+uHqKoztlQag9b6eKOOJyAkFb4KOS5E=";
    const shown = await desktop.exec<Array<string>>(
      `const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
       const size = (url) => new Promise((done) => { const image = new Image(); image.onload = () => done(image.naturalWidth + "x" + image.naturalHeight); image.onerror = () => done("not decoded"); image.src = url; });
       return Promise.all([size("data:image/avif;base64," + arguments[0]), size(URL.createObjectURL(new Blob([bytes], { type: "image/avif" })))]);`,
      avif,
    );
    expect(shown).toEqual(["6x4", "6x4"]);
  });

  it(
    "is reloaded on the thread that was open when it ends, and a process that keeps ending leaves an error page with a way back there",
    async () => {
      await waitFor("the interface", interfaceShown, 30_000);
      // The user opens a thread from the sidebar.
      const server = await embeddedServer(desktop);
      const threadId = await createThread(server, await createProject(server, await gitRepository(), "Web process"), "claudeAgent", "claude-sonnet-4-5", "full-access");
      const route = `#/${encodeURIComponent(server.environmentId)}/${encodeURIComponent(threadId)}`;
      const row = await findElement(desktop, "css selector", `[data-thread-key="${server.environmentId}:${threadId}"]`, 30_000);
      await desktop.webdriver("POST", `/element/${row}/click`, {});
      expect(await waitFor("the thread on screen", threadOnScreen, 30_000)).toBe(route);
      const first = await interfaceProcess();
      process.kill(first, "SIGKILL");
      await desktop.waitForLog("the interface's web process ended");
      expect(await desktop.waitForLog("reloading the interface")).toMatch(/the interface's web process ended.*reason=crashed/);
      // A new process shows the interface again, and the window answers.
      // WebKit ends a WebDriver session with the page that crashed under it.
      await desktop.reattach();
      await waitFor("the interface back", interfaceShown, 30_000);
      // on the same thread, not on Home
      expect(await waitFor("the thread back on screen", threadOnScreen, 30_000)).toBe(route);
      const second = await interfaceProcess();
      expect(second).not.toBe(first);
      await delay(1000);
      await capture(display, "web-process-reloaded");

      // Two more ends within the minute: the window gives up reloading and says so.
      process.kill(second, "SIGKILL");
      await waitFor("the second end", async () => ((await ends()) === 2 ? true : undefined), 20_000);
      await desktop.reattach();
      await waitFor("the interface back again", interfaceShown, 30_000);
      process.kill(await interfaceProcess(), "SIGKILL");
      await desktop.waitForLog("showing the error page instead of reloading it");
      await desktop.reattach();
      // The error page stands alone: no bridge reaches it.
      const errorPage = () => desktop.exec<string>("return `${typeof window.desktopBridge} ${document.body?.innerText ?? ''}`").catch(() => "");
      await waitFor("the error page", async () => ((await errorPage()).startsWith("undefined KavriCode's window stopped working") ? true : undefined), 30_000);
      await delay(500);
      await capture(display, "web-process-error-page");

      // Its button loads the interface again, on the thread.
      await desktop.exec("[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Reload the window').click()");
      await waitFor("the interface after the error page", interfaceShown, 30_000);
      expect(await waitFor("the thread after the error page", threadOnScreen, 30_000)).toBe(route);
      await delay(1000);
      await capture(display, "web-process-after-error-page");
    },
    180_000,
  );

  // At rest nothing in the page collects: the garbage of the last burst of work (here a thread opened) would stay in
  // the process for as long as the window is left alone.
  it("collects its garbage once the window has rested after a new address, through the page extension it alone loads, and releases the start's code at its first rest", async () => {
    await waitFor("the interface", interfaceShown, 30_000);
    expect(await mapsPageExtension(await interfaceProcess())).toBe(true);
    expect(await mapsPageExtension(desktop.process.pid!)).toBe(false);
    const collected = "the interface's web process collected its garbage at rest";
    const collections = async () => (await desktop.log()).split(collected).length - 1;
    const releases = async () =>
      (await desktop.log()).split("\n").filter((line) => line.includes(collected) && line.includes("released=true")).length;
    // The start's own rest: the first after the page loaded releases what the engine would under memory pressure.
    await waitFor("the start's collection", async () => ((await collections()) >= 1 ? true : undefined), 30_000);
    const released = await releases();
    expect(released).toBeGreaterThanOrEqual(1);
    const before = await collections();
    const server = await embeddedServer(desktop);
    const threadId = await createThread(server, await createProject(server, await gitRepository(), "At rest"), "claudeAgent", "claude-sonnet-4-5", "full-access");
    await desktop.exec("location.hash = arguments[0]", `#/${encodeURIComponent(server.environmentId)}/${encodeURIComponent(threadId)}`);
    await waitFor("the thread on screen", threadOnScreen, 30_000);
    await waitFor("the thread's collection", async () => ((await collections()) === before + 1 ? true : undefined), 30_000);
    // Once for each rest, not again and again while nothing happens; later rests only collect, so the code in use
    // stays compiled.
    await delay(8_000);
    expect(await collections()).toBe(before + 1);
    expect(await releases()).toBe(released);
  }, 90_000);

  it(
    "that cannot start at all is not started again and again: the window says so itself, and its button tries once more",
    async () => {
      // No EGL driver at all: each web process ends as it starts, the error page's too.
      const brokenHome = await mkdtemp(join(tmpdir(), "kavri-desktop-no-gl-"));
      const broken = await startDesktop({ display, home: brokenHome, automation: false, env: { __EGL_VENDOR_LIBRARY_FILENAMES: "/dev/null" } });
      try {
        await broken.waitForLog("the error page's web process ended too; the window stops loading pages");
        // Twice reloaded, then the error page, whose process ends too: four, and no more while the window stays.
        await delay(2000);
        expect(await ends(broken)).toBe(4);
        await capture(display, "web-process-cannot-start");
        // The shell's own notice covers the view (the screen is read, on which its window lies on top): its dark
        // background, light text and a lighter button.
        expect(await countPixels(display, "root", (red, green, blue) => red === 0x11 && green === 0x11 && blue === 0x11)).toBeGreaterThan(100_000);

        // The button, found as the lightest pixels on the screen, loads the interface once more.
        const stdout = await readPixels(display, "root");
        const width = Number((await xdotool(display, ["getdisplaygeometry"])).split(/\s+/)[0]);
        const light = (x: number, y: number) => {
          const at = (y * width + x) * 3;
          return at >= 0 && at + 2 < stdout.length && stdout[at]! > 235 && stdout[at + 1]! > 235 && stdout[at + 2]! > 235;
        };
        // Light with light 6 pixels away on every side: inside the button, not on the window's thin light frame.
        let [sumX, sumY, count] = [0, 0, 0];
        for (let pixel = 0; pixel < stdout.length / 3; pixel++) {
          const [x, y] = [pixel % width, Math.floor(pixel / width)];
          if (light(x, y) && light(x - 6, y) && light(x + 6, y) && light(x, y - 6) && light(x, y + 6)) {
            sumX += x;
            sumY += y;
            count += 1;
          }
        }
        expect(count).toBeGreaterThan(500);
        await xdotool(display, ["mousemove", String(Math.round(sumX / count)), String(Math.round(sumY / count)), "click", "1"]);
        await waitFor("the second notice", async () => ((await broken.log()).split("the window stops loading pages").length === 3 ? true : undefined), 20_000);
        await delay(2000);
        expect(await ends(broken)).toBe(8);
      } finally {
        await broken.stop();
        await rm(brokenHome, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
      }
    },
    120_000,
  );
});
