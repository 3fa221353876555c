import { mkdirSync, rmSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { type Browser, type BrowserContext, type BrowserContextOptions, chromium, type Locator, type Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, inject, TestRunner } from "vitest";

export const SCREENSHOT_ROOT = fileURLToPath(new URL("../../../build/screenshots/", import.meta.url));
const VIEWPORT = { width: 800, height: 600 };

/**
 * `KAVRI_BROWSER_CPU_THROTTLE=<rate>` slows every page's processor by that factor (chromium's CDP
 * `Emulation.setCPUThrottlingRate`), to bring out races that otherwise show only on a loaded machine. Off when unset.
 */
export function cpuThrottleRate(value = process.env["KAVRI_BROWSER_CPU_THROTTLE"]): number | undefined {
  if (value === undefined || value.trim() === "") return undefined;
  const rate = Number(value);
  if (!Number.isFinite(rate) || rate < 1) throw new Error(`KAVRI_BROWSER_CPU_THROTTLE must be a number >= 1, not "${value}"`);
  return rate > 1 ? rate : undefined;
}

// A throttled page does everything that many times slower: its waits stretch with it, so that a slow page is not
// taken for a missing element and only wrong states fail.
const DEFAULT_WAIT_MS = 5_000 * (cpuThrottleRate() ?? 1);

/**
 * Runs in the page: resolves once nothing animates on the element (or, with `subtree`, inside it either). Each
 * animation ended, or was replaced (a transition retargeted mid-way, a toast stack moving again: the replaced one
 * rejects its own promise) and its successor ended. A popup's enter transition starts only once its starting style
 * is dropped, a frame after it mounts (later on a busy page): until then nothing runs, so that is waited for first.
 */
const settleAnimations = async (element: Element, subtree: boolean): Promise<void> => {
  while (element.hasAttribute("data-starting-style")) await new Promise((resolve) => requestAnimationFrame(resolve));
  for (let running = element.getAnimations({ subtree }); running.length > 0; running = element.getAnimations({ subtree })) {
    await Promise.allSettled(running.map((animation) => animation.finished));
  }
};

/** Resolves once the element that `selector` matches is at rest: its computed style then is its resting style. */
export async function animationsEnded(page: Page, selector: string): Promise<void> {
  await page.$eval(selector, settleAnimations, false);
}

/** Resolves once nothing animates in the element a locator finds or inside it. */
export async function animationsEndedWithin(target: Locator): Promise<void> {
  await target.evaluate(settleAnimations, true);
}

async function throttle(page: Page): Promise<void> {
  const rate = cpuThrottleRate();
  if (rate === undefined) return;
  // The session stays attached for the page's life: the emulation ends when its session detaches.
  const session = await page.context().newCDPSession(page);
  await session.send("Emulation.setCPUThrottlingRate", { rate });
}

export interface Playground {
  /** The current test's page. */
  readonly page: Page;
  /** Opens a playground page in the current page: `open("button")`, `open("popup", { dir: "rtl" })`. */
  open(name: string, query?: Record<string, string>): Promise<Page>;
  /**
   * Gives this test a page in a fresh browser context (its own clock, scale or viewport), closed after the
   * test. The suite's shared page serves the other tests, since starting a page costs about a second.
   */
  isolate(options?: BrowserContextOptions): Promise<Page>;
  /**
   * Opens a playground page in a fresh browser context whose fake clock stands still from before the page loads:
   * page time moves only by `page.clock.runFor`. Once the page is ready a second of page time is run, so what it set
   * up while loading (its first frames, short timers) has run.
   */
  openOnPausedClock(name: string, query?: Record<string, string>): Promise<Page>;
  /**
   * In a suite where an error in the page's console fails the test (`failOnConsoleErrors`): the current test
   * expects console errors matching `pattern` (each one it expects, by its text).
   */
  expectConsoleErrors(pattern: RegExp): void;
}

interface SuiteRules {
  needsPlayground: boolean;
  failOnConsoleErrors: boolean;
}

// Each suite's rules, set while its file is collected (before or after its `usePlayground`), read by its hooks.
const rulesByFile = new WeakMap<object, SuiteRules>();
const collectedSuiteRules = (): SuiteRules => {
  const file = TestRunner.getCurrentSuite().file;
  let rules = rulesByFile.get(file);
  if (!rules) rulesByFile.set(file, (rules = { needsPlayground: true, failOnConsoleErrors: false }));
  return rules;
};

/**
 * Called while a suite is collected: the suite opens only the product build, no playground page, and does not wait
 * for the playground's build before its first test.
 */
export function opensNoPlayground(): void {
  collectedSuiteRules().needsPlayground = false;
}

/**
 * Called while a suite is collected: an error in the console of the suite's pages fails the test that saw it,
 * unless the test named it with `expectConsoleErrors`.
 */
export function failOnConsoleErrors(): void {
  collectedSuiteRules().failOnConsoleErrors = true;
}

/** Resolves once the playground is served; the server holds requests while its build is still running. */
export async function playgroundBuilt(): Promise<void> {
  const response = await fetch(inject("playgroundUrl"), { signal: AbortSignal.timeout(300_000) });
  if (!response.ok) throw new Error(await response.text());
}

/** The console errors a test saw that none of its expected patterns match (a resource's address is part of its text). */
export function unexpectedConsoleErrors(errors: ReadonlyArray<string>, expected: ReadonlyArray<RegExp>): string[] {
  return errors.filter((text) => !expected.some((pattern) => pattern.test(text)));
}

/**
 * Makes `page.setViewportSize` resolve only once the page has drawn a frame at the new size. The browser applies the
 * size at once, but the page hears of it (resize, media queries) only in its next frame: a check that acts right
 * after a resize can act on the layout of the old size, which that frame then replaces (the right panel moves between
 * its sheet and its column at 980 px, remounting what the check was typing into).
 */
export function settleViewportChanges(page: Page): void {
  const setSize = page.setViewportSize.bind(page);
  page.setViewportSize = async (size) => {
    await setSize(size);
    await page
      .evaluate(
        (width) =>
          new Promise<void>((resolve) => {
            // a resize observer's first report comes in the next frame, after its media queries were evaluated and
            // their listeners run (animation frames would not do: a page's fake clock holds them)
            let frames = 0;
            const frame = () => {
              const observer = new ResizeObserver(() => {
                observer.disconnect();
                frames += 1;
                if (window.innerWidth === width || frames >= 20) resolve();
                else frame();
              });
              observer.observe(document.documentElement);
            };
            frame();
          }),
        size.width,
      )
      // a page that is navigating or closed has no frame to wait for; it lays out at the new size when it loads
      .catch(() => undefined);
  };
}

/** A 1×1 transparent PNG: what the checks answer for a site icon. */
const ICON_PNG = Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==", "base64");

/**
 * Replies show the icons of linked sites from a public favicon service; the checks answer those requests
 * themselves, so no page of a check reaches outside this machine and an icon never fails for want of a network.
 */
export async function answerFaviconRequests(context: BrowserContext): Promise<void> {
  await context.route("https://www.google.com/s2/favicons?**", (route) => route.fulfill({ status: 200, contentType: "image/png", body: ICON_PNG }));
}

/**
 * Registers the hooks of one browser suite: a connection to the shared chromium, one page for the suite,
 * and a screenshot of every test's end state in build/screenshots/<suite>/<test>.png. Errors thrown in the
 * page fail the test; in a suite that asks for it (`failOnConsoleErrors`), so does an error in the page's console,
 * unless the test said it expects it.
 */
export function usePlayground(suite: string, options: BrowserContextOptions = {}): Playground {
  let browser: Browser | undefined;
  let shared: { context: BrowserContext; page: Page } | undefined;
  let isolated: { context: BrowserContext; page: Page } | undefined;
  let pageErrors: string[] = [];
  let consoleErrors: string[] = [];
  let expectedConsoleErrors: RegExp[] = [];
  const folder = join(SCREENSHOT_ROOT, suite);
  const watch = (page: Page) => {
    settleViewportChanges(page);
    page.on("pageerror", (error) => pageErrors.push(error.message));
    page.on("console", (message) => {
      if (message.type() !== "error") return;
      const { url } = message.location();
      // chromium's own note of a failed request names no address in its text
      consoleErrors.push(url && !message.text().includes(url) ? `${message.text()} (${url})` : message.text());
    });
  };
  const state = collectedSuiteRules();

  beforeAll(async () => {
    if (state.needsPlayground) await playgroundBuilt();
    rmSync(folder, { recursive: true, force: true });
    mkdirSync(folder, { recursive: true });
    browser = await chromium.connect(inject("browserEndpoint"));
    const context = await browser.newContext({ viewport: VIEWPORT, ...options });
    await answerFaviconRequests(context);
    // a missing element fails its test in seconds rather than at the test's time limit
    context.setDefaultTimeout(DEFAULT_WAIT_MS);
    const page = await context.newPage();
    watch(page);
    await throttle(page);
    shared = { context, page };
  }, 300_000);
  afterAll(async () => {
    await browser?.close();
  });
  afterEach(async (test) => {
    const file = test.task.name.replace(/[^a-z0-9]+/gi, "-").replace(/^-|-$/g, "").toLowerCase();
    const page = isolated?.page ?? shared?.page;
    await page?.screenshot({ path: join(folder, `${file.slice(0, 120)}.png`) }).catch(() => undefined);
    await isolated?.context.close();
    isolated = undefined;
    await shared?.page.setViewportSize(options.viewport ?? VIEWPORT);
    await shared?.page.mouse.move(0, 0);
    const errors = pageErrors;
    pageErrors = [];
    const logged = state.failOnConsoleErrors ? unexpectedConsoleErrors(consoleErrors, expectedConsoleErrors) : [];
    consoleErrors = [];
    expectedConsoleErrors = [];
    if (errors.length > 0) throw new Error(`the page threw: ${errors.join("; ")}`);
    if (logged.length > 0) throw new Error(`the page's console has errors: ${logged.join("; ")}`);
  });

  return {
    get page() {
      const page = isolated?.page ?? shared?.page;
      if (!page) throw new Error("no page outside a test");
      return page;
    },
    async open(name, query = {}) {
      const page = this.page;
      // a suite against a real server may open a playground page too, before the playground's build has ended
      await playgroundBuilt();
      const search = new URLSearchParams({ page: name, ...query });
      // the first page of a suite waits for the dev server to transform its modules, slow on a loaded machine
      await page.goto(`${inject("playgroundUrl")}?${search}`, { timeout: 60_000 });
      await page.waitForSelector("body[data-ready]", { timeout: 60_000 });
      return page;
    },
    expectConsoleErrors(pattern) {
      expectedConsoleErrors.push(pattern);
    },
    async openOnPausedClock(name, query = {}) {
      const page = await isolatedPage({}, true);
      await this.open(name, query);
      await page.clock.runFor(1_000);
      return page;
    },
    isolate: (extra = {}) => isolatedPage(extra, false),
  };

  async function isolatedPage(extra: BrowserContextOptions, pausedClock: boolean): Promise<Page> {
    if (!browser) throw new Error("no browser outside a test");
    const context = await browser.newContext({ viewport: VIEWPORT, ...options, ...extra });
    await answerFaviconRequests(context);
    if (pausedClock) {
      // With no document in the context yet, installing and stopping the clock are only recorded, and each
      // document starts from the record: no page time can pass between the two, however slow these calls are.
      await context.clock.install();
      await context.clock.pauseAt(Date.now());
    }
    context.setDefaultTimeout(DEFAULT_WAIT_MS);
    const page = await context.newPage();
    watch(page);
    await throttle(page);
    isolated = { context, page };
    return page;
  }
}
