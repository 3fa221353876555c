// The themes and fonts as the product build draws them in chromium, on the thread screen of a real `kavri serve`:
// each built-in theme in both appearances, a swap without a transition flash that survives a reload, the desktop
// told light, dark or system, the interface's own fonts drawn from the app's files, and the interface size setting.
import { join } from "node:path";
import type { Page } from "playwright-core";
import { beforeAll, expect, test } from "vitest";
import { failOnConsoleErrors, SCREENSHOT_ROOT, usePlayground } from "./harness.ts";
import { useRealWorkspace } from "./realWorkspace.ts";
import { getThemeLibrary, type ThemeAppearance } from "../src/state/theme/themePalette.logic.ts";

const playground = usePlayground("appearance");
const workspace = useRealWorkspace();
failOnConsoleErrors();

const shot = (page: Page, name: string) => page.screenshot({ path: join(SCREENSHOT_ROOT, "appearance", `${name}.png`) });
const rgb = (hex: string) => `rgb(${[1, 3, 5].map((at) => parseInt(hex.slice(at, at + 2), 16)).join(", ")})`;

let route = "";

beforeAll(async () => {
  const w = workspace();
  const { projectId } = await w.gitProject("Appearance project", { "README.md": "# Appearance\n", "main.ts": "export const answer = 42;\n" });
  const threadId = await w.thread(projectId, "Theme review thread");
  await w.thread(projectId, "A second thread");
  route = `/${encodeURIComponent(w.server.environmentId)}/${encodeURIComponent(threadId)}`;
}, 120_000);

const openThread = async (page: Page) => {
  await workspace().open(page, route);
  await page.getByTestId("thread-composer").getByTestId("composer-editor").waitFor({ timeout: 60_000 });
};

/** A choice made in another window of the page: the storage event the theme store follows. */
const choose = (page: Page, theme: string, mode: "light" | "dark" | "system") =>
  page.evaluate(
    ([theme, mode]) => {
      localStorage.setItem("kavricode:theme", theme!);
      localStorage.setItem("kavricode:theme-appearance-mode", mode!);
      window.dispatchEvent(new StorageEvent("storage", { key: "kavricode:theme" }));
    },
    [theme, mode],
  );

const painted = (page: Page) =>
  page.evaluate(() => {
    const root = document.documentElement;
    const sidebar = document.querySelector<HTMLElement>("[data-slot='sidebar-inner']");
    return {
      themeId: root.getAttribute("data-theme-id"),
      dark: root.classList.contains("dark"),
      body: getComputedStyle(document.body).backgroundColor,
      text: getComputedStyle(document.body).color,
      sidebar: sidebar ? getComputedStyle(sidebar).backgroundColor : null,
      meta: document.querySelector<HTMLMetaElement>("meta[name='theme-color']")?.content ?? null,
    };
  });

test("each theme paints its palette on the thread screen, light and dark", async () => {
  const page = await playground.isolate();
  // Ten choices made as fast as the page paints them are, to the settings mirror, a loop it pauses (its own checks
  // cover that); this test is about the palettes.
  playground.expectConsoleErrors(/stopped mirroring theme changes into settings/);
  await openThread(page);
  for (const theme of getThemeLibrary()) {
    for (const mode of ["light", "dark"] as ThemeAppearance[]) {
      await choose(page, theme.id, mode);
      const colors = theme.variants?.[mode] ?? theme.colors;
      await expect.poll(() => painted(page)).toMatchObject({
        themeId: theme.id,
        dark: mode === "dark",
        body: rgb(colors.chrome),
        text: rgb(colors.text),
        sidebar: rgb(colors.sidebar),
      });
      // The browser's own bars take the chrome colour as the palette writes it.
      await expect.poll(async () => (await painted(page)).meta).toBe(colors.chrome);
      await shot(page, `${theme.id}-${mode}`);
    }
  }
});

test("with no theme chosen the page itself is the stylesheet's background in either appearance, not the boot page's", async () => {
  const page = await playground.isolate();
  await openThread(page);
  // What shows where no view paints its own: the header's strip, a new thread's page around its composer.
  const backgrounds = () =>
    page.evaluate(() => {
      const reference = document.createElement("div");
      reference.style.backgroundColor = "var(--background)";
      document.body.append(reference);
      const colours = { body: getComputedStyle(document.body).backgroundColor, background: getComputedStyle(reference).backgroundColor };
      reference.remove();
      return colours;
    });
  for (const mode of ["dark", "light"] as const) {
    await choose(page, "system", mode);
    await expect.poll(async () => (await painted(page)).dark).toBe(mode === "dark");
    await expect.poll(async () => {
      const { body, background } = await backgrounds();
      return body === background ? "same" : `body ${body}, background ${background}`;
    }).toBe("same");
    await shot(page, `no-theme-${mode}`);
  }
});

test("a swap turns transitions off for one frame and the choice survives a reload; the desktop hears light, dark or system", async () => {
  const page = await playground.isolate();
  await openThread(page);
  await page.evaluate(() => {
    const seen: Array<{ themeId: string | null; noTransitions: boolean }> = [];
    (window as unknown as { swaps: typeof seen }).swaps = seen;
    new MutationObserver(() =>
      seen.push({ themeId: document.documentElement.getAttribute("data-theme-id"), noTransitions: document.documentElement.classList.contains("no-transitions") }),
    ).observe(document.documentElement, { attributes: true, attributeFilter: ["data-theme-id"] });
  });
  // A slow colour transition on a themed element: the swap must not play it.
  await page.evaluate(() => {
    const probe = document.createElement("div");
    probe.id = "fade-probe";
    probe.style.cssText = "transition: background-color 5s linear; background-color: var(--background); width: 1px; height: 1px";
    document.body.append(probe);
    getComputedStyle(probe).backgroundColor;
  });
  await choose(page, "ember", "dark");
  await expect.poll(() => page.evaluate(() => (window as unknown as { swaps: unknown[] }).swaps)).toContainEqual({ themeId: "ember", noTransitions: true });
  const probe = await page.evaluate(() => {
    const element = document.getElementById("fade-probe")!;
    const running = element.getAnimations().filter((animation) => animation.playState === "running").length;
    const reference = document.createElement("div");
    reference.style.backgroundColor = "var(--background)";
    document.body.append(reference);
    const colours = [getComputedStyle(element).backgroundColor, getComputedStyle(reference).backgroundColor];
    reference.remove();
    element.remove();
    return { running, colours };
  });
  expect(probe.running).toBe(0);
  expect(probe.colours[0]).toBe(probe.colours[1]);
  expect(await page.evaluate(() => (window as unknown as { swaps: Array<{ noTransitions: boolean }> }).swaps.every((swap) => swap.noTransitions))).toBe(true);
  await expect.poll(() => page.evaluate(() => document.documentElement.classList.contains("no-transitions"))).toBe(false);

  await choose(page, "iris", "system");
  await expect.poll(() => page.evaluate(() => (window as unknown as { desktopThemes?: string[] }).desktopThemes?.at(-1))).toBe("system");
  await choose(page, "ocean", "light");
  await expect.poll(() => page.evaluate(() => (window as unknown as { desktopThemes?: string[] }).desktopThemes?.at(-1))).toBe("light");

  await choose(page, "grove", "dark");
  await expect.poll(async () => (await painted(page)).themeId).toBe("grove");
  await page.reload();
  await page.getByTestId("thread-composer").getByTestId("composer-editor").waitFor({ timeout: 60_000 });
  const grove = getThemeLibrary().find((theme) => theme.id === "grove")!.variants!.dark!;
  expect(await painted(page)).toMatchObject({ themeId: "grove", dark: true, body: rgb(grove.chrome) });
  await shot(page, "grove-dark-after-reload");
});

test("the interface draws its own fonts from the app's files, and the interface size scales the page", async () => {
  const page = await playground.isolate();
  const fontRequests: string[] = [];
  page.on("request", (request) => request.resourceType() === "font" && fontRequests.push(request.url()));
  await openThread(page);
  // Each family has a face of the app's own that loads.
  expect(
    await page.evaluate(async () => [(await document.fonts.load('16px "Inter Variable"')).length, (await document.fonts.load('13px "JetBrains Mono Variable"')).length]),
  ).toEqual([1, 1]);
  const preloads = await page.evaluate(() => [...document.querySelectorAll<HTMLLinkElement>("link[rel='preload'][as='font']")].map((link) => link.href));
  expect(preloads.map((href) => href.split("/").pop()!.replace(/-[\w-]{8}\.woff2$/, ".woff2"))).toEqual([
    "inter-latin-wght-normal.woff2",
    "jetbrains-mono-latin-wght-normal.woff2",
  ]);
  expect(fontRequests.every((url) => url.startsWith(new URL(page.url()).origin))).toBe(true);
  expect(await page.evaluate(() => getComputedStyle(document.body).fontFamily)).toMatch(/^"Inter Variable"/);
  expect(await page.evaluate(() => getComputedStyle(document.documentElement).fontSize)).toBe("16px");
  await shot(page, "fonts-default");
});

test("stored font settings reach the page: interface size 25 is drawn at 20px, a custom code family before the defaults", async () => {
  const page = await playground.isolate();
  // The shell hands over stored client settings; the bridge stand-in is amended as it is assigned.
  await page.addInitScript(() => {
    let bridge: Record<string, unknown> | undefined;
    Object.defineProperty(window, "desktopBridge", {
      configurable: true,
      get: () => bridge,
      set: (value: Record<string, unknown>) => {
        bridge = Object.assign(value, { getClientSettings: async () => ({ fontSizeInterface: 25, fontFamilyCode: " Fira Code , monospace" }) });
      },
    });
  });
  await openThread(page);
  await expect.poll(() => page.evaluate(() => getComputedStyle(document.documentElement).fontSize)).toBe("20px");
  expect(await page.evaluate(() => document.documentElement.style.getPropertyValue("--font-mono"))).toMatch(/^"Fira Code", monospace, "JetBrains Mono Variable"/);
  await shot(page, "fonts-interface-25");
});

test("the Glass opacity slider sets how solid the glass surfaces are: the page's variable and a dialog's background follow it", async () => {
  const page = await playground.isolate();
  await workspace().open(page, "/settings/appearance");
  const slider = page.locator("#glass-opacity");
  await slider.waitFor({ timeout: 60_000 });
  const glass = () => page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue("--glass-opacity").trim());
  // The alpha of a glass dialog's background as the page paints it (color-mix of the background and transparent).
  const dialogAlpha = () =>
    page.evaluate(() => {
      const probe = document.createElement("div");
      probe.className = "dialog-glass";
      document.body.append(probe);
      const colour = getComputedStyle(probe).backgroundColor;
      probe.remove();
      const alpha = /\/\s*([\d.]+)\s*\)$/.exec(colour) ?? /rgba\([^)]*,\s*([\d.]+)\)$/.exec(colour);
      return alpha ? Number(alpha[1]) : 1;
    });
  expect(await glass()).toBe("80%");
  expect(await dialogAlpha()).toBeCloseTo(0.8, 2);
  await slider.focus();
  await page.keyboard.press("Home");
  await expect.poll(glass).toBe("40%");
  expect(await dialogAlpha()).toBeCloseTo(0.4, 2);
  expect(await page.locator("#glass-opacity").inputValue()).toBe("40");
  // The command palette is a glass dialog: at 40% the page shows through it.
  await page.keyboard.press("Control+k");
  await page.locator('[data-slot="command-dialog-popup"]').waitFor();
  await shot(page, "glass-40");
  await page.keyboard.press("Escape");
  await page.locator('[data-slot="command-dialog-popup"]').waitFor({ state: "detached" });
  // Closing the palette puts focus in a thread's composer; the prompt font preview below is not one.
  const focusAfterFrames = () =>
    page.evaluate(() => new Promise<string>((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(document.activeElement?.closest("[data-slot]")?.getAttribute("data-slot") ?? document.activeElement?.tagName ?? "")))));
  expect(await focusAfterFrames()).toBe("BODY");
  await slider.focus();
  await page.keyboard.press("End");
  await expect.poll(glass).toBe("100%");
  expect(await dialogAlpha()).toBe(1);
}, 120_000);
