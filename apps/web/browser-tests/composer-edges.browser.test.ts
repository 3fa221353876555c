// The composer's edges in chromium over a stand-in thread view: footer compaction by width, the runtime-mode select,
// Stop turning into Force stop, the stash shortcut, badge and menu, the frame's confetti and the draft headline.
import { join } from "node:path";
import type { Page } from "playwright-core";
import { expect, test } from "vitest";
import { SCREENSHOT_ROOT, usePlayground } from "./harness.ts";

const playground = usePlayground("composer-edges");
const shot = (page: Page, name: string) => page.screenshot({ path: join(SCREENSHOT_ROOT, "composer-edges", `${name}.png`) });

const open = async (query: Record<string, string> = {}, options: { clock?: boolean } = {}) => {
  const page = await playground.isolate();
  if (options.clock) await page.clock.install({ time: new Date("2026-03-01T09:00:00Z") });
  await playground.open("composer-edges", query);
  await page.getByTestId("composer-editor").waitFor({ state: "attached" });
  return page;
};
const footer = (page: Page) =>
  page.evaluate(() => ({
    footer: document.querySelector<HTMLElement>("[data-chat-composer-footer]")?.dataset["chatComposerFooterCompact"],
    actions: document.querySelector<HTMLElement>('[data-chat-composer-actions="right"]')?.dataset["chatComposerPrimaryActionsCompact"],
  }));
const snapshot = (page: Page) => page.evaluate(() => window.edgesPage.handle()?.readSnapshot().value);

test("a 700 px form has a wide footer, compact with a pending question; at 619 px only the footer compacts", { timeout: 90_000 }, async () => {
  const page = await open({ width: "700" });
  await expect.poll(() => footer(page)).toEqual({ footer: "false", actions: "false" });
  await page.evaluate(() => window.edgesPage.setQuestion(true));
  await expect.poll(() => footer(page)).toEqual({ footer: "true", actions: "true" });
  expect(await page.getByTestId("composer-answer").textContent()).toBe("Next");
  await page.evaluate(() => window.edgesPage.setQuestion(false));
  await page.evaluate(() => window.edgesPage.setWidth(619));
  await expect.poll(() => footer(page)).toEqual({ footer: "true", actions: "false" });
});

/**
 * How the footer's controls sit: whether any spills out of the footer or hides in its scrolling group, and whether
 * any two overlap. Controls are the direct children of both groups that take up room.
 */
const footerGeometry = (page: Page) =>
  page.evaluate(() => {
    const footer = document.querySelector<HTMLElement>("[data-chat-composer-footer]")!;
    const group = footer.querySelector<HTMLElement>("[data-chat-composer-footer-controls]")!;
    const scroller = group.parentElement!;
    const right = footer.querySelector<HTMLElement>('[data-chat-composer-actions="right"]')!;
    const bounds = footer.getBoundingClientRect();
    const controls = [...group.children, ...right.children]
      .map((element) => ({ name: element.getAttribute("aria-label") ?? element.textContent?.trim() ?? element.tagName, box: element.getBoundingClientRect() }))
      .filter(({ box }) => box.width > 1);
    const spilled = controls.filter(({ box }) => box.left < bounds.left - 0.5 || box.right > bounds.right + 0.5).map(({ name }) => name);
    const overlaps: string[] = [];
    controls.forEach((a, i) =>
      controls.slice(i + 1).forEach((b) => {
        const across = Math.min(a.box.right, b.box.right) - Math.max(a.box.left, b.box.left);
        const down = Math.min(a.box.bottom, b.box.bottom) - Math.max(a.box.top, b.box.top);
        if (across > 0.5 && down > 0.5) overlaps.push(`${a.name} / ${b.name}`);
      }),
    );
    return {
      compact: footer.dataset["chatComposerFooterCompact"],
      spilled,
      overlaps,
      hidden: scroller.scrollWidth - scroller.clientWidth,
      reloadTools: footer.querySelector('[aria-label^="Reload tools"]') !== null,
    };
  });

test("a footer holding every control never clips one: it compacts wherever they do not fit, above the breakpoint too", { timeout: 120_000 }, async () => {
  // The composer is at most 768 px wide; these controls need about 690 px.
  const page = await open({ full: "1" });
  await page.getByRole("button", { name: /Reload tools/ }).waitFor();
  expect(await footerGeometry(page)).toMatchObject({ compact: "false", spilled: [], overlaps: [], hidden: 0, reloadTools: true });
  const clean = { spilled: [], overlaps: [], hidden: 0 };
  for (const [width, compact] of [[740, "false"], [700, "false"], [660, "true"], [620, "true"], [740, "false"]] as const) {
    await page.evaluate((next) => window.edgesPage.setWidth(next), width);
    await expect.poll(() => footerGeometry(page).then(({ reloadTools: _, ...rest }) => ({ width, ...rest }))).toEqual({ width, compact, ...clean });
    if (width === 700) await shot(page, "footer-every-control-700");
  }

  // At 660 px they once ran under the meter; now reload tools sits in the overflow menu.
  await page.evaluate(() => window.edgesPage.setWidth(660));
  await page.getByRole("button", { name: "More composer controls" }).click();
  await page.getByRole("menuitem", { name: /Reload tools/ }).waitFor();
  // The shot shows the menu once it has faded in.
  await expect.poll(() => page.getByRole("menu").evaluate((menu) => getComputedStyle(menu).opacity)).toBe("1");
  await shot(page, "footer-every-control-660-menu");
  await page.keyboard.press("Escape");

  // Controls that grow with no change to the footer's content (wider lettering, as another font would make them)
  // compact it as well.
  await page.evaluate(() => window.edgesPage.setWidth(740));
  await expect.poll(() => footerGeometry(page).then(({ compact }) => compact)).toBe("false");
  await page.addStyleTag({ content: "[data-chat-composer-footer] { letter-spacing: 3px; }" });
  await expect.poll(() => footerGeometry(page).then(({ reloadTools: _, ...rest }) => rest)).toEqual({ compact: "true", ...clean });
  await shot(page, "footer-every-control-740-wide-lettering");
});

test("the runtime-mode select lists the four modes in order and reports the choice", { timeout: 60_000 }, async () => {
  const page = await open();
  const trigger = page.getByRole("combobox", { name: "Runtime mode" });
  expect(await trigger.textContent()).toContain("Supervised");
  await trigger.click();
  const options = page.locator('[data-slot="select-popup"] [role="option"]');
  await expect.poll(() => options.count()).toBe(4);
  expect(await options.locator("span.font-medium").allTextContents()).toEqual([
    "Supervised",
    "Auto-accept edits",
    "Auto",
    "Full access",
  ]);
  await shot(page, "runtime-mode");
  await options.nth(2).click();
  expect(await page.evaluate(() => window.edgesPage.modes)).toEqual(["auto"]);
  await expect.poll(() => trigger.textContent()).toContain("Auto");
});

test("Stop interrupts; still running 8 s later it becomes Force stop, which ends the session; an earlier end resets it", { timeout: 60_000 }, async () => {
  const page = await open({ state: "running" }, { clock: true });
  await page.clock.pauseAt(new Date("2026-03-01T10:00:00Z"));
  const stop = page.getByTestId("composer-stop");
  const press = () => stop.evaluate((button) => (button as HTMLButtonElement).click());
  expect(await stop.getAttribute("aria-label")).toBe("Stop generation");
  await press();
  expect(await page.evaluate(() => window.edgesPage.interrupts)).toBe(1);
  await page.clock.runFor(7_999);
  expect(await stop.getAttribute("data-force-stop")).toBeNull();
  await page.clock.runFor(1);
  await expect.poll(() => stop.getAttribute("data-force-stop")).toBe("true");
  expect(await stop.getAttribute("aria-label")).toBe("Force stop: end the provider session");
  await page.clock.resume();
  await stop.hover();
  await expect.poll(() => page.getByText("Still running? Force stop ends the provider session and settles the turn.").count(), { timeout: 5_000 }).toBe(1);
  await shot(page, "force-stop");
  await page.clock.pauseAt(new Date("2026-03-01T11:00:00Z"));
  await press();
  expect(await page.evaluate(() => [window.edgesPage.interrupts, window.edgesPage.stopSessions])).toEqual([1, 1]);
  await page.getByTestId("composer-send").waitFor({ state: "attached" });

  // The next turn starts with a plain Stop, and a turn that ends before 8 s withdraws the timer.
  await page.evaluate(() => window.edgesPage.setRunning(true));
  await press();
  await page.clock.runFor(3_000);
  await page.evaluate(() => window.edgesPage.setRunning(false));
  await page.evaluate(() => window.edgesPage.setRunning(true));
  await page.clock.runFor(9_000);
  expect(await stop.getAttribute("aria-label")).toBe("Stop generation");
});

test("Ctrl+S: an empty composer toggles the stash menu; a prompt is stashed, badged and restored after the current text", { timeout: 90_000 }, async () => {
  const page = await open();
  const editor = page.getByTestId("composer-editor");
  await editor.click();
  // The binding is claimed before the page or the browser act on it: no save dialog, no download.
  const claimed = await page.evaluate(() => {
    const event = new KeyboardEvent("keydown", { key: "s", ctrlKey: true, bubbles: true, cancelable: true });
    document.activeElement!.dispatchEvent(event);
    return event.defaultPrevented;
  });
  expect(claimed).toBe(true);
  const menu = page.getByTestId("composer-stash-menu");
  await menu.waitFor();
  expect(await menu.textContent()).toContain("Nothing stashed yet. Press Ctrl+S with a prompt in the composer to stash it.");
  await shot(page, "stash-menu-empty");
  let downloads = 0;
  page.on("download", () => void downloads++);
  await page.keyboard.press("Control+s");
  await expect.poll(() => menu.count()).toBe(0);

  const text = "Fix the flaky sidebar test: it waits on a fixed timeout instead of the row count, so loaded machines fail it.";
  await page.keyboard.insertText(text);
  await expect.poll(() => snapshot(page)).toBe(text);
  await page.keyboard.press("Control+s");
  await expect.poll(() => snapshot(page)).toBe("");
  const badge = page.locator('[data-prompt-stash-badge="true"]');
  expect(await badge.getAttribute("aria-label")).toBe("Stashed prompts: 1. Open stash.");
  await shot(page, "stash-badge");

  await page.keyboard.type("abc");
  await badge.click();
  await menu.waitFor();
  expect(await menu.locator("[data-stash-snippet]").textContent()).toBe(`${text.slice(0, 90)}…`);
  expect(await menu.textContent()).toContain("just now");
  await shot(page, "stash-menu");
  await page.keyboard.press("Enter");
  await expect.poll(() => snapshot(page)).toBe(`abc\n\n${text}`);
  expect(await menu.count()).toBe(0);
  expect(await badge.count()).toBe(0);
  expect(downloads).toBe(0);
});

test("on an Apple platform the empty stash menu names ⌘S", { timeout: 60_000 }, async () => {
  const page = await open({ platform: "MacIntel" });
  await page.getByTestId("composer-editor").click();
  await page.keyboard.press("Meta+s");
  await expect.poll(() => page.getByTestId("composer-stash-menu").textContent()).toContain("Press ⌘S with a prompt");
});

test("a completed turn handed back for 1.5 s fires one confetti burst; a failed one none", { timeout: 120_000 }, async () => {
  const page = await open({}, { clock: true });
  await page.clock.pauseAt(new Date("2026-03-01T10:00:00Z"));
  const bursts = () => page.locator("[data-composer-frame]").getAttribute("data-confetti-bursts");
  const turn = (isWorking: boolean, latestTurnCompleted: boolean) =>
    page.evaluate((state) => window.edgesPage.setTurn(state), { isWorking, awaitingUserReply: !isWorking, latestTurnCompleted });
  await turn(true, false);
  await turn(false, false);
  await page.clock.runFor(2_000);
  expect(await bursts()).toBe("0");
  await turn(true, false);
  await turn(false, true);
  await page.clock.runFor(1_499);
  expect(await bursts()).toBe("0");
  await page.clock.runFor(1);
  await expect.poll(bursts).toBe("1");
  await page.clock.runFor(5_000);
  expect(await bursts()).toBe("1");
});

test("the draft headline: no projects, one project, and the project menu whose New project opens the add-project flow", { timeout: 60_000 }, async () => {
  const page = await open({ hero: "0" });
  await page.evaluate(() => {
    const opened: unknown[] = [];
    (window as unknown as { paletteOpens: unknown[] }).paletteOpens = opened;
    window.addEventListener("kavricode:open-command-palette", (event) => opened.push((event as CustomEvent).detail ?? null));
  });
  const paletteOpens = () => page.evaluate(() => (window as unknown as { paletteOpens: unknown[] }).paletteOpens);
  const headline = page.getByTestId("draft-headline");
  await expect.poll(() => headline.textContent()).toBe("Add a project to start");
  await page.evaluate(() => window.edgesPage.setProjects(1));
  await expect.poll(() => headline.textContent()).toBe("What should we build in kavri-web?");
  await shot(page, "hero");
  await page.evaluate(() => window.edgesPage.setProjects(2));
  await page.getByRole("button", { name: "Change project" }).click();
  const items = page.getByRole("menuitemradio");
  await expect.poll(() => items.allTextContents()).toEqual(["kavri-web", "service-2"]);
  const newProject = page.getByRole("menuitem", { name: "New project" });
  await newProject.waitFor();
  await shot(page, "hero-project-menu");
  await newProject.click();
  await expect.poll(paletteOpens).toEqual([{ open: "add-project" }]);
  await expect.poll(() => page.getByRole("menu").count()).toBe(0);
});

