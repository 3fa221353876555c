// The composer's model picker in chromium against a real `kavri serve` whose real claude CLI talks to the loopback
// Messages API stand-in: the picker lists the server's provider answers, a chosen model and effort go out with the
// turn, the choice survives a reload, Ctrl+Shift+M opens the picker, and a started thread locks other drivers.
import { readFileSync, existsSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { expect, test } from "vitest";
import { SCREENSHOT_ROOT, usePlayground } from "./harness.ts";
import { useRealWorkspace, type RealWorkspace } from "./realWorkspace.ts";

const playground = usePlayground("model-picker");
const workspace = useRealWorkspace({ claude: true });

const TURN_MS = 180_000;
// Taken once the popups' opening fades have ended (endless ones, such as a working indicator, aside). A closed kept
// panel is in the page with its contents skipped: a fade left in it is not drawn, and may never be run to its end.
const shot = async (page: Page, name: string) => {
  await page.evaluate(() =>
    Promise.allSettled(
      document
        .getAnimations()
        .filter((animation) => animation.effect?.getComputedTiming().iterations !== Infinity)
        .filter((animation) => ((animation.effect as KeyframeEffect | null)?.target as Element | null | undefined)?.checkVisibility() !== false)
        .map((animation) => animation.finished),
    ),
  );
  await page.screenshot({ path: join(SCREENSHOT_ROOT, "model-picker", `${name}.png`) });
};

/** The names of what the page gives assistive technology. */
async function accessibleNames(page: Page): Promise<string[]> {
  const session = await page.context().newCDPSession(page);
  const { nodes } = await session.send("Accessibility.getFullAXTree");
  await session.detach();
  return nodes.filter((node) => !node.ignored).map((node) => String(node.name?.value ?? ""));
}

// How far the open picker's rail bar is from the middle of a rail item, in pixels (in the page).
const barOffsetScript = `window.barOffsetFrom = (id) => {
  const panel = document.querySelector("[data-model-picker-content]");
  const bar = panel?.querySelector("[data-model-picker-selected-indicator]")?.getBoundingClientRect();
  const item = panel?.querySelector('[data-model-picker-provider="' + id + '"]')?.getBoundingClientRect();
  return bar && item ? Math.abs(bar.top + bar.height / 2 - (item.top + item.height / 2)) : Infinity;
};`;
declare global {
  function barOffsetFrom(id: string): number;
}

const openThread = async (w: RealWorkspace, threadId: string) => {
  // Wide enough for the full footer (the traits trigger beside the picker's).
  const page = await playground.isolate({ viewport: { width: 1280, height: 800 } });
  await page.addInitScript(barOffsetScript);
  await w.open(page, `/${encodeURIComponent(w.server.environmentId)}/${encodeURIComponent(threadId)}`);
  const composer = page.getByTestId("thread-composer");
  await composer.getByTestId("composer-editor").waitFor({ timeout: 60_000 });
  await page.locator('[data-testid="thread-composer"][data-thread-status="live"]').waitFor({ timeout: 60_000 });
  return { page, composer };
};

/** The models the stand-in was asked for, in order. */
const requestedModels = (w: RealWorkspace): string[] => {
  const file = w.server.messagesApi!.requestsFile;
  if (!existsSync(file)) return [];
  return readFileSync(file, "utf8")
    .split("\n")
    .filter((line) => line.trim() !== "")
    .map((line) => (JSON.parse(line) as { body?: { model?: string } }).body?.model ?? "");
};

test("a Claude model and effort chosen in the picker go out with the turn and stay chosen after a reload", async () => {
  const w = workspace();
  const { projectId } = await w.gitProject("Picker project");
  const threadId = await w.thread(projectId, "Picker thread");
  const { page, composer } = await openThread(w, threadId);
  const trigger = composer.getByTestId("composer-model-select");
  const before = (await trigger.textContent())?.trim();

  // Ctrl+Shift+M from the prompt opens the picker with the search field focused.
  await composer.getByTestId("composer-editor").click();
  await page.keyboard.press("Control+Shift+M");
  const panel = page.locator("[data-model-picker-content]");
  await panel.waitFor();
  await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("Search models");
  await expect.poll(() => panel.locator("[data-model-picker-sidebar]").isVisible()).toBe(true);
  const claudeRows = panel.locator('[data-model-picker-row^="model:11:claudeAgent"]');
  await claudeRows.first().waitFor();
  await shot(page, "1-picker-rail");

  // Browsed to Favorites and closed, the panel stays in the page, hidden, as nothing there: no open picker, no hit,
  // no focus, nothing for assistive technology.
  await panel.locator('[data-model-picker-provider="favorites"]').click();
  await expect.poll(() => page.evaluate(() => barOffsetFrom("favorites"))).toBeLessThan(1);
  const box = (await panel.boundingBox())!;
  await page.keyboard.press("Escape");
  await expect.poll(() => panel.count()).toBe(0);
  await page.waitForFunction(() => document.querySelector('[data-testid="model-picker-search"]')?.closest("[hidden]") != null);
  const hidden = await page.evaluate(
    ({ x, y }) => {
      const field = document.querySelector<HTMLElement>('[data-testid="model-picker-search"]')!;
      field.focus();
      return { focused: document.activeElement === field, hit: field.closest('[data-slot="popover-popup"]')!.contains(document.elementFromPoint(x, y)), visible: field.checkVisibility() };
    },
    { x: box.x + box.width / 2, y: box.y + box.height / 2 },
  );
  expect(hidden).toEqual({ focused: false, hit: false, visible: false });
  const names = await accessibleNames(page);
  expect(names).not.toContain("Search models");
  expect(names).not.toContain("Choose a model");
  // Its rail turned back to Claude meanwhile: opened again, the bar is at Claude in every frame, never sliding.
  await composer.getByTestId("composer-editor").click();
  const frames = page.evaluate(
    () =>
      new Promise<{ offset: number; sliding: number }[]>((resolve) => {
        const seen: { offset: number; sliding: number }[] = [];
        const frame = () => {
          if (document.querySelector("[data-model-picker-content]") !== null) {
            const bar = document.querySelector("[data-model-picker-content] [data-model-picker-selected-indicator]");
            seen.push({ offset: barOffsetFrom("claudeAgent"), sliding: bar?.getAnimations().length ?? 0 });
            if (seen.length === 20) return resolve(seen);
          }
          requestAnimationFrame(frame);
        };
        requestAnimationFrame(frame);
      }),
  );
  await page.keyboard.press("Control+Shift+M");
  expect((await frames).filter((frame) => !(frame.offset < 1 && frame.sliding === 0))).toEqual([]);
  await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("Search models");
  expect(await accessibleNames(page)).toEqual(expect.arrayContaining(["Search models", "Choose a model"]));
  await shot(page, "1-picker-reopened");

  // A row other than the current model: the rail shows Claude's models, the search field narrows them.
  const keys = await claudeRows.evaluateAll((rows) => rows.map((row) => [row.getAttribute("data-model-picker-row")!, row.getAttribute("aria-selected")]));
  const target = keys.find(([, selected]) => selected !== "true")![0]!;
  const slug = target.slice("model:11:claudeAgent".length);
  const title = (await panel.locator(`[data-model-picker-row="${target}"] .font-medium`).first().textContent())!.trim();
  await page.keyboard.type(title);
  await expect.poll(() => panel.locator("[data-model-picker-sidebar]").isVisible(), { timeout: 10_000 }).toBe(false);
  await shot(page, "2-picker-search");
  // The field cleared, the rail is back as it was: its bar at Claude, not sliding there.
  await page.keyboard.press("Control+A");
  await page.keyboard.press("Backspace");
  await expect.poll(() => panel.locator("[data-model-picker-sidebar]").isVisible()).toBe(true);
  expect(
    await page.evaluate(() => {
      const bar = document.querySelector("[data-model-picker-content] [data-model-picker-selected-indicator]");
      return { offset: barOffsetFrom("claudeAgent") < 1, sliding: bar?.getAnimations().length ?? 0 };
    }),
  ).toEqual({ offset: true, sliding: 0 });
  await page.keyboard.type(title);
  await expect.poll(() => panel.locator("[data-model-picker-sidebar]").isVisible()).toBe(false);
  await panel.locator(`[data-model-picker-row="${target}"]`).click();
  // The panel leaves after its closing animation.
  await expect.poll(() => panel.count(), { timeout: 10_000 }).toBe(0);
  await expect.poll(async () => (await trigger.textContent())?.trim()).not.toBe(before);

  // Effort "High" from the traits menu.
  const traits = composer.getByTestId("composer-traits-trigger");
  await traits.click();
  const high = page.getByRole("menuitemradio", { name: /^High/ });
  await high.waitFor();
  await shot(page, "3-traits-menu");
  await high.click();
  await page.keyboard.press("Escape");
  await expect.poll(async () => (await traits.textContent())?.trim()).toContain("High");

  // The turn carries the model to the stand-in and the effort in the thread's selection.
  await composer.getByTestId("composer-editor").click();
  await page.keyboard.type("Say hello");
  await page.keyboard.press("Enter");
  await expect.poll(() => requestedModels(w).includes(slug), { timeout: TURN_MS }).toBe(true);
  const detail = await w.waitForThread(threadId, "the chosen model", (thread) => thread.modelSelection?.model === slug, TURN_MS);
  expect(detail.modelSelection.options).toEqual(expect.arrayContaining([expect.objectContaining({ value: "high" })]));

  // Reopened, the thread shows the same choice.
  const chosen = (await trigger.textContent())?.trim();
  const again = await openThread(w, threadId);
  await expect.poll(async () => (await again.composer.getByTestId("composer-model-select").textContent())?.trim()).toBe(chosen);

  // The started thread locks other drivers: their rail entries are ruled out with the thread text.
  await again.composer.getByTestId("composer-model-select").click();
  const lockedPanel = again.page.locator("[data-model-picker-content]");
  await lockedPanel.waitFor();
  const codex = lockedPanel.locator('[data-model-picker-provider="codex"]');
  if ((await codex.count()) > 0) {
    await expect.poll(() => codex.getAttribute("aria-label")).toBe("Codex is unavailable in this thread. Start a new thread to switch providers.");
    expect(await codex.isDisabled()).toBe(true);
  }
  await shot(again.page, "4-locked-picker");
  // Escape belongs to the search field, which takes focus once the panel is in.
  await expect.poll(() => again.page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("Search models");
  await again.page.keyboard.press("Escape");
  await expect.poll(() => lockedPanel.count(), { timeout: 10_000 }).toBe(0);

  // The turn's token report draws the meter; its card opens on hover.
  const meter = again.composer.getByTestId("composer-context-window-meter");
  await meter.waitFor({ timeout: TURN_MS });
  await meter.hover();
  const card = again.page.getByTestId("composer-context-window-card");
  await card.waitFor();
  // The shot shows the card once it has faded in. The fade starts in the frame after the card mounts (when its
  // starting style is dropped) and runs for its own duration: the check waits for exactly that, in the page, rather
  // than sampling the opacity against a wall-clock limit that a loaded machine's slow frames can outlast.
  await card.evaluate(async (element) => {
    while (element.hasAttribute("data-starting-style")) await new Promise((resolve) => requestAnimationFrame(resolve));
    await Promise.all(element.getAnimations().map((animation) => animation.finished));
  });
  expect(await card.evaluate((element) => getComputedStyle(element).opacity)).toBe("1");
  await shot(again.page, "5-meter-card");

  // Beside the open right panel the footer is narrow: the picker gives way, its name cut, and its chevron stays in it.
  await again.page.setViewportSize({ width: 1100, height: 800 });
  await again.page.getByRole("button", { name: /^Toggle right panel/ }).first().click();
  await again.page.locator("[data-testid='right-panel'][data-preview-panel-mode='inline']").waitFor({ timeout: 10_000 });
  await again.page.mouse.move(0, 0);
  const narrow = await again.composer.getByTestId("composer-model-select").evaluate((trigger) => {
    const room = trigger.parentElement!.getBoundingClientRect();
    const chevron = [...trigger.querySelectorAll("svg")].at(-1)!.getBoundingClientRect();
    return { triggerInside: trigger.getBoundingClientRect().right <= room.right + 0.5, chevronInside: chevron.right <= room.right + 0.5 };
  });
  await shot(again.page, "6-beside-panel");
  expect(narrow).toEqual({ triggerInside: true, chevronInside: true });
}, 2 * TURN_MS + 120_000);

test("the context-window menu checks the window the model is on, the one its Default badge names, on a fresh thread and after another model's traits", async () => {
  const w = workspace();
  const { projectId } = await w.gitProject("Window project");
  const threadId = await w.thread(projectId, "Window thread");
  const { page, composer } = await openThread(w, threadId);
  const traits = composer.getByTestId("composer-traits-trigger");
  const pick = async (name: string) => {
    await composer.getByTestId("composer-model-select").click();
    const panel = page.locator("[data-model-picker-content]");
    await panel.waitFor();
    await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("Search models");
    await page.keyboard.type(name);
    await panel.locator('[data-model-picker-row^="model:"]').filter({ hasText: name }).first().click();
    await expect.poll(() => panel.count(), { timeout: 10_000 }).toBe(0);
    await expect.poll(async () => (await composer.getByTestId("composer-model-select").textContent())?.trim()).toContain(name);
  };
  /** The Context Window group of the open traits menu: its checked item and the item carrying the Default badge. */
  const windowGroup = async () => {
    await traits.click();
    const items = page.locator('[data-traits-option^="contextWindow:"]');
    await items.first().waitFor();
    const read = await items.evaluateAll((nodes) =>
      nodes.map((node) => ({ label: node.textContent!.replace("Default", "").trim(), checked: node.getAttribute("aria-checked") === "true", isDefault: /Default/.test(node.textContent!) })),
    );
    return { checked: read.filter((item) => item.checked).map((item) => item.label), defaults: read.filter((item) => item.isDefault).map((item) => item.label) };
  };

  await pick("Opus 5.5");
  expect(await windowGroup()).toEqual({ checked: ["1M"], defaults: ["1M"] });
  await shot(page, "5-opus-window");
  await page.keyboard.press("Escape");

  // A Sonnet model's effort changed keeps its own window, 200k; Opus 5.5 chosen after it is on its own default again.
  await pick("Sonnet 5.5");
  expect(await windowGroup()).toEqual({ checked: ["200k"], defaults: ["200k"] });
  await page.getByRole("menuitemradio", { name: /^High/ }).click();
  await page.keyboard.press("Escape");
  await expect.poll(async () => (await traits.textContent())?.trim()).toContain("High");
  await pick("Opus 5.5");
  expect(await windowGroup()).toEqual({ checked: ["1M"], defaults: ["1M"] });
  await shot(page, "6-opus-window-after-sonnet");
}, 180_000);

test("a trait chosen in the open traits menu is checked in place: the focus stays on it and the keys go on from there", async () => {
  const w = workspace();
  const { projectId } = await w.gitProject("Traits keys project");
  const threadId = await w.thread(projectId, "Traits keys thread");
  const { page, composer } = await openThread(w, threadId);
  const traits = composer.getByTestId("composer-traits-trigger");
  const focused = () => page.evaluate(() => document.activeElement?.getAttribute("data-traits-option") ?? document.activeElement?.tagName);
  const checked = () => page.locator('[data-traits-option][aria-checked="true"]').evaluateAll((nodes) => nodes.map((node) => node.getAttribute("data-traits-option")));

  await traits.click();
  const medium = page.locator('[data-traits-option="effort:medium"]');
  await medium.hover();
  await expect.poll(focused).toBe("effort:medium");
  await page.keyboard.press("Enter");
  await expect.poll(async () => (await traits.textContent())?.trim()).toContain("Medium");
  expect(await checked()).toEqual(["effort:medium", "contextWindow:1m"]);
  // the item that was chosen is the one still in the menu, focused
  expect(await medium.evaluate((node) => node === document.activeElement)).toBe(true);

  await page.keyboard.press("ArrowDown");
  await expect.poll(focused).toBe("effort:high");
  await page.keyboard.press("Enter");
  await expect.poll(async () => (await traits.textContent())?.trim()).toContain("High");
  expect(await checked()).toEqual(["effort:high", "contextWindow:1m"]);
  await page.keyboard.press("ArrowUp");
  await page.keyboard.press("ArrowUp");
  await page.keyboard.press(" ");
  await expect.poll(async () => (await traits.textContent())?.trim()).toContain("Low");
  await shot(page, "7-traits-keys");
  await page.keyboard.press("Escape");
  await expect.poll(() => page.locator("[data-traits-option]").count()).toBe(0);
}, 120_000);

test("a model starred in the open picker moves up with its star, and the search field keeps the keys", async () => {
  const w = workspace();
  const { projectId } = await w.gitProject("Star project");
  const threadId = await w.thread(projectId, "Star thread");
  const { page, composer } = await openThread(w, threadId);
  await composer.getByTestId("composer-model-select").click();
  const panel = page.locator("[data-model-picker-content]");
  const modelRows = panel.locator('[data-model-picker-row^="model:"]');
  await modelRows.nth(2).waitFor();
  const starred = await modelRows.nth(2).getAttribute("data-model-picker-row");
  const focused = () => page.evaluate(() => document.activeElement?.getAttribute("aria-label"));
  await expect.poll(focused).toBe("Search models");

  await modelRows.nth(2).hover();
  await modelRows.nth(2).getByRole("button", { name: "Add to favorites" }).click();
  // the favourite sorts first; the focus never lands on the star its old place now shows for another model
  await expect.poll(() => modelRows.first().getAttribute("data-model-picker-row")).toBe(starred);
  expect(await modelRows.first().getByRole("button", { name: "Remove from favorites" }).count()).toBe(1);
  expect(await focused()).toBe("Search models");
  await page.keyboard.type("haiku");
  await expect.poll(() => modelRows.evaluateAll((rows) => rows.map((row) => row.textContent ?? ""))).toEqual([expect.stringContaining("Haiku 4.5")]);
  await shot(page, "8-starred-then-search");
  await page.keyboard.press("Escape");
  await expect.poll(() => panel.count()).toBe(0);
}, 120_000);
