import { expect, test } from "vitest";
import { usePlayground } from "./harness.ts";

const playground = usePlayground("combobox");

const attr = (selector: string, name: string) =>
  playground.page.$eval(selector, (el, n) => el.getAttribute(n), name);
const logLines = async () => (await playground.page.textContent("#log"))?.split("\n").filter(Boolean) ?? [];
const highlightedText = (scope = "[data-kit-portal]") =>
  playground.page.$$eval(`${scope} [role=option][data-highlighted]`, (els) => els.map((el) => el.textContent?.trim()));

test("arrows pass through none at the ends, and clear aria-activedescendant there", async () => {
  const page = await playground.open("combobox");
  await page.click("#fruit-input");
  await page.keyboard.press("ArrowDown"); // opens without highlighting
  await page.waitForSelector('[data-slot="combobox-popup"]');
  expect(await attr("#fruit-input", "aria-activedescendant")).toBeNull();
  await page.keyboard.press("ArrowUp");
  expect(await attr("#fruit-input", "aria-activedescendant")).toBe("fruit-5");
  await page.keyboard.press("ArrowDown");
  expect(await attr("#fruit-input", "aria-activedescendant")).toBeNull();
  expect(await highlightedText()).toEqual([]);
  await page.keyboard.press("ArrowDown");
  expect(await attr("#fruit-input", "aria-activedescendant")).toBe("fruit-0");
  expect(await highlightedText()).toEqual(["Apple"]);
  expect(await logLines()).toEqual(["highlight Grape 5 keyboard", "highlight undefined -1 keyboard", "highlight Apple 0 keyboard"]);
});

test("Enter on an option selects without submitting; Enter with none submits; re-picking reports again", async () => {
  const page = await playground.open("combobox");
  await page.click("#fruit-input");
  await page.keyboard.type("cafe");
  await page.waitForSelector('[data-slot="combobox-popup"]');
  expect(await page.$$eval('[data-kit-portal] [role=option]', (els) => els.map((el) => el.textContent))).toEqual(["Café"]);
  await page.keyboard.press("ArrowDown");
  await page.keyboard.press("Enter");
  expect(await page.inputValue("#fruit-input")).toBe("Café");
  expect(await page.inputValue("#fruit-hidden-input")).toBe("Café");
  expect(await page.textContent("#submitted")).toBe("submitted 0");
  await page.keyboard.press("ArrowDown"); // opens on the selected option
  await page.keyboard.press("Enter");
  expect((await logLines()).filter((line) => line.startsWith("value"))).toEqual(["value Café item-press", "value Café item-press"]);
  // closed now: Enter reaches the form
  await page.keyboard.press("Enter");
  expect(await page.textContent("#submitted")).toBe("submitted 1");
  // clearing the text clears the selection and the hidden input
  await page.fill("#fruit-input", "");
  expect(await page.inputValue("#fruit-hidden-input")).toBe("");
});

test("Enter with nothing highlighted closes and lets the form submit", async () => {
  const page = await playground.open("combobox");
  await page.click("#fruit-input");
  await page.keyboard.type("a");
  await page.waitForSelector('[data-slot="combobox-popup"]');
  await page.keyboard.press("Enter");
  expect(await page.textContent("#submitted")).toBe("submitted 1");
  expect(await attr("#fruit-input", "aria-expanded")).toBe("false");
});

test("with autoHighlight typing highlights the first match and ArrowDown on the last wraps", async () => {
  const page = await playground.open("combobox");
  // The field's decorative start addon and the trigger's up-down chevrons sit in their own slots.
  expect(await page.$eval("#auto-input", (input) => input.closest("[data-slot=input-control]")?.querySelector("[data-slot=combobox-start-addon] svg") != null)).toBe(true);
  expect(await page.$$eval("[data-slot=combobox-icon]", (els) => els.length)).toBeGreaterThan(0);
  await page.click("#auto-input");
  await page.keyboard.type("a");
  await page.waitForSelector('[data-slot="combobox-popup"]');
  expect(await highlightedText()).toEqual(["Apple"]);
  await page.keyboard.press("ArrowUp");
  expect(await highlightedText()).toEqual(["Grape"]);
  await page.keyboard.press("ArrowDown");
  expect(await highlightedText()).toEqual(["Apple"]);
});

test("new filtered items report another item at the index with reason none; a shorter list clears", async () => {
  const page = await playground.open("combobox");
  await page.click("#swap-input");
  await page.keyboard.press("ArrowDown");
  await page.keyboard.press("ArrowDown");
  await page.keyboard.press("ArrowDown");
  // the caller swaps its items while the list stays open
  await page.evaluate(() => (window as unknown as { swapItems(to: string[]): void }).swapItems(["One", "Deux", "Three"]));
  expect(await highlightedText()).toEqual(["Deux"]);
  await page.evaluate(() => (window as unknown as { swapItems(to: string[]): void }).swapItems(["One"]));
  expect(await attr("#swap-input", "aria-activedescendant")).toBeNull();
  expect(await logLines()).toEqual(["swap One 0 keyboard", "swap Two 1 keyboard", "swap Deux 1 none", "swap undefined -1 none"]);
});

test("hovering highlights, and leaving the list clears the highlight", async () => {
  const page = await playground.open("combobox");
  await page.click("#fruit-input");
  await page.keyboard.press("ArrowDown");
  await page.hover("#fruit-2");
  await page.hover("#fruit-3");
  expect(await highlightedText()).toEqual(["Café"]);
  await page.mouse.move(700, 580);
  expect(await highlightedText()).toEqual([]);
  // a press on an option selects it
  await page.click("#fruit-1");
  expect(await page.inputValue("#fruit-input")).toBe("Apricot");
});

test("pressing the trigger, dragging to an option and releasing selects it", async () => {
  const page = await playground.open("combobox");
  const trigger = (await page.$('#fruit-input ~ [data-slot="combobox-trigger"]'))!;
  const box = (await trigger.boundingBox())!;
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.waitForSelector("#fruit-2");
  // placed once its positioner is shown, and still once its popup has grown in: the option is aimed at where it rests
  await page.waitForFunction(() => {
    const positioner = document.querySelector<HTMLElement>('[data-slot="combobox-positioner"]');
    const popup = positioner?.querySelector('[data-slot="combobox-popup"]');
    return (
      !!positioner &&
      !!popup &&
      positioner.style.opacity !== "0" &&
      !popup.hasAttribute("data-starting-style") &&
      positioner.getAnimations({ subtree: true }).length === 0
    );
  });
  const option = (await (await page.$("#fruit-2"))!.boundingBox())!;
  await page.mouse.move(option.x + 20, option.y + option.height / 2, { steps: 4 });
  await page.mouse.up();
  expect(await page.inputValue("#fruit-input")).toBe("Banana");
  expect(await attr("#fruit-input", "aria-expanded")).toBe("false");
});

test("a search inside the popup has the focus before the key that follows the opening click", async () => {
  const page = await playground.open("combobox");
  // The click's task and then the microtasks after it: a key typed next is the page's next task.
  const focused = await page.evaluate(async () => {
    document.querySelector<HTMLElement>("#picker-trigger")!.click();
    await Promise.resolve();
    await Promise.resolve();
    return document.activeElement?.id;
  });
  expect(focused).toBe("picker-search");
  await page.keyboard.type("ch");
  expect(await page.inputValue("#picker-search")).toBe("ch");
});

test("Escape closes the popup and an outside press closes it", async () => {
  const page = await playground.open("combobox");
  await page.click("#fruit-input");
  await page.keyboard.press("ArrowDown");
  await page.keyboard.press("Escape");
  expect(await attr("#fruit-input", "aria-expanded")).toBe("false");
  await page.keyboard.press("ArrowDown");
  await page.mouse.click(780, 580);
  expect(await attr("#fruit-input", "aria-expanded")).toBe("false");
});

test("an autocomplete in list mode filters ignoring case and accents; none mode shows all; pressing fills", async () => {
  const page = await playground.open("combobox");
  await page.click("#town-list-input");
  await page.keyboard.type("ZUR");
  await page.waitForSelector('[data-slot="autocomplete-popup"]');
  expect(await page.$$eval('[data-slot="autocomplete-popup"] [role=option]', (els) => els.map((el) => el.textContent))).toEqual(["Zürich"]);
  await page.click('[data-slot="autocomplete-popup"] [role=option]');
  expect(await page.inputValue("#town-list-input")).toBe("Zürich");
  expect((await logLines()).at(-1)).toBe("town Zürich item-press");
  // closed: the popup leaves once its exit transition has run
  expect(await page.$eval("#town-list-input", (el) => el.getAttribute("aria-expanded"))).toBe("false");
  await page.waitForSelector('[data-slot="autocomplete-popup"]', { state: "detached" });

  await page.click("#town-none-input");
  await page.keyboard.type("gen");
  await page.waitForSelector('[data-slot="autocomplete-popup"]');
  expect(await page.$$eval('[data-slot="autocomplete-popup"] [role=option]', (els) => els.length)).toBe(5);
});

test("the command list highlights its first item at once, wraps, keeps it when the pointer leaves, and runs it on Enter", async () => {
  const page = await playground.open("combobox");
  const inCommand = () => highlightedText("#command");
  expect(await inCommand()).toEqual(["New thread⌘1"]);
  await page.click("#command input");
  await page.keyboard.press("ArrowUp");
  expect(await inCommand()).toEqual(["Switch model⌘4"]);
  await page.keyboard.press("ArrowDown");
  expect(await inCommand()).toEqual(["New thread⌘1"]);
  await page.hover("#command [role=option]:nth-child(4)");
  await page.mouse.move(700, 580);
  expect(await inCommand()).toEqual(["Toggle sidebar⌘3"]);
  await page.keyboard.type("set");
  expect(await inCommand()).toEqual(["Open settings⌘1"]);
  await page.keyboard.press("Enter");
  expect((await logLines()).at(-1)).toBe("run Open settings");
});
