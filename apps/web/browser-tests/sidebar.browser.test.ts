// The thread sidebar over synthetic threads in chromium: rows in every status, the agent group, the resizing rail
// and its breakpoint, hover actions, in-place rename with the double-click fallback, and the Woke acknowledgement.
import { join } from "node:path";
import type { Page } from "playwright-core";
import { describe, expect, test } from "vitest";
import { SCREENSHOT_ROOT, usePlayground } from "./harness.ts";

const playground = usePlayground("sidebar", { viewport: { width: 1200, height: 1100 } });

const row = (page: Page, id: string) => page.locator(`li[data-thread-key="env-local:${id}"] [data-slot="thread-row"]`).first();
const events = (page: Page) => page.evaluate(() => window.sidebarEvents.map((event) => event.name));
const sidebarWidth = (page: Page) =>
  page.locator('[data-slot="sidebar-container"]').evaluate((element) => Math.round(element.getBoundingClientRect().width));

describe("thread rows", () => {
  test("each status reads in words and colour, cards and slim rows", async () => {
    for (const theme of ["light", "dark"] as const) {
      // the page's theme follows the system when no theme is stored: the dark class alone was put back to light
      await playground.page.emulateMedia({ colorScheme: theme });
      const page = await playground.open("sidebar", { theme });
      await row(page, "t-working").waitFor();
      await page.screenshot({ path: join(SCREENSHOT_ROOT, "sidebar", `rows-${theme}.png`) });
    }
    const page = playground.page;
    await page.emulateMedia({ colorScheme: "light" });
    const status = (id: string) => row(page, id).locator("[data-row-status]").first();
    expect(await status("t-working").getAttribute("data-row-status")).toBe("working");
    expect(await status("t-working").textContent()).toMatch(/^Running tools\d+m$/);
    // A long detail (a whole command) is cut at the end of its line, before the marks beside it.
    const detail = await row(page, "t-working")
      .getByText(/^npm test/)
      .evaluate((element) => {
        const line = element.closest("div")!;
        const own = element.getBoundingClientRect();
        const after = [...line.children].filter((child) => !child.contains(element)).map((child) => child.getBoundingClientRect().left);
        return { cut: element.scrollWidth > element.clientWidth, right: own.right, lineRight: line.getBoundingClientRect().right, after };
      });
    expect(detail.cut).toBe(true);
    expect(detail.right).toBeLessThanOrEqual(detail.lineRight + 0.5);
    for (const left of detail.after) expect(detail.right).toBeLessThanOrEqual(left + 0.5);
    expect(await status("t-approval").textContent()).toBe("Approval");
    expect(await status("t-input").textContent()).toBe("Input");
    expect(await status("t-failed").textContent()).toBe("Failed");
    expect(await status("t-done").textContent()).toBe("Done");
    // Never visited on this device: the time, not "Done".
    expect(await row(page, "t-unvisited").locator("[data-row-status]").count()).toBe(0);
    // The labels read the shared minute clock, so a time 7 minutes back reads 6m or 7m.
    expect(await row(page, "t-unvisited").textContent()).toMatch(/service[67]m/);
    // A failed card is not dimmed; a working one is.
    expect(await row(page, "t-failed").evaluate((element) => getComputedStyle(element).opacity)).toBe("1");
    expect(await row(page, "t-working").evaluate((element) => getComputedStyle(element).opacity)).toBe("0.7");
    expect(await row(page, "t-failed").locator("svg.lucide-x").count()).toBe(1);
    // A snoozed row waking in 90 minutes reads 2h; the settled one is a slim row with its settled time.
    expect(await page.locator('li[data-thread-key="env-local:t-snoozed"]').getAttribute("data-variant")).toBe("slim");
    expect(await row(page, "t-snoozed").locator("[data-row-wake]").textContent()).toBe("2h");
    expect(await row(page, "t-settled").textContent()).toContain("2h");
    expect(await row(page, "t-pinned").getByRole("button", { name: "Unpin thread" }).count()).toBe(1);
  });

  test("hover shows the actions; a server without settlement offers no Settle or Un-settle", async () => {
    const page = await playground.open("sidebar");
    await row(page, "t-done").hover();
    const settle = row(page, "t-done").getByRole("button", { name: "Settle thread" });
    await settle.waitFor();
    expect(await row(page, "t-done").getByRole("button", { name: "Snooze thread" }).isVisible()).toBe(true);
    await settle.click();
    expect(await events(page)).toEqual(["settle"]);
    await row(page, "t-settled").hover();
    await row(page, "t-settled").getByRole("button", { name: "Un-settle thread" }).waitFor();
    await row(page, "t-snoozed").hover();
    await row(page, "t-snoozed").getByRole("button", { name: "Wake thread now" }).click();
    expect(await events(page)).toEqual(["settle", "unsnooze"]);

    const bare = await playground.open("sidebar", { settlement: "off" });
    await row(bare, "t-done").hover();
    await row(bare, "t-done").getByRole("button", { name: "Snooze thread" }).waitFor();
    expect(await bare.getByRole("button", { name: "Settle thread" }).count()).toBe(0);
    await row(bare, "t-settled").hover();
    expect(await bare.getByRole("button", { name: "Un-settle thread" }).count()).toBe(0);
  });

  test("snoozing picks a preset from the menu with its time", async () => {
    const page = await playground.open("sidebar");
    await row(page, "t-done").hover();
    await row(page, "t-done").getByRole("button", { name: "Snooze thread" }).click();
    const tomorrow = page.getByRole("menuitem", { name: /^Tomorrow/ });
    await tomorrow.waitFor();
    expect(await tomorrow.textContent()).toBe("Tomorrow9:00 AM");
    await tomorrow.click();
    const snoozed = await page.evaluate(() => window.sidebarEvents.at(-1));
    expect(snoozed?.name).toBe("snooze");
    expect(new Date(String(snoozed?.args[1])).getHours()).toBe(9);
  });

  test("double click opens on the first click and renames on the second, also when it lands on the document", async () => {
    const page = await playground.open("sidebar");
    await row(page, "t-unvisited").dblclick();
    const field = page.getByRole("textbox", { name: "Thread title" });
    await field.waitFor();
    expect((await events(page)).filter((name) => name === "navigate")).toHaveLength(1);
    await field.fill("Tidy the README and CONTRIBUTING");
    await field.press("Enter");
    await page.locator("body").click({ position: { x: 900, y: 500 } });
    expect(await page.evaluate(() => window.sidebarEvents.filter((event) => event.name === "rename").map((event) => event.args[1]))).toEqual([
      "Tidy the README and CONTRIBUTING",
    ]);

    // Escape then blur commits nothing.
    await row(page, "t-input").dblclick();
    await field.waitFor();
    await field.fill("Something else");
    await field.press("Escape");
    await page.locator("body").click({ position: { x: 900, y: 500 } });
    expect(await field.count()).toBe(0);
    expect((await events(page)).filter((name) => name === "rename")).toHaveLength(1);

    // The route transition sends the double click to the document: a pointer inside the row's box still renames.
    // The document's double click follows the row's click at once, as a user's does, not a round trip of this
    // process later: the row listens for it only for a short while after the click.
    const box = (await row(page, "t-approval").boundingBox())!;
    await page.evaluate(({ x, y }) => {
      const dblclick = () => document.documentElement.dispatchEvent(new MouseEvent("dblclick", { bubbles: true, clientX: x, clientY: y, detail: 2 }));
      window.addEventListener("click", dblclick, { once: true });
    }, { x: box.x + 10, y: box.y + 10 });
    await row(page, "t-approval").click();
    await field.waitFor();
    expect(await field.inputValue()).toBe("Rotate the API keys");
    await field.press("Escape");
  });

  test("clicking Woke marks the thread visited at its wake time and the label goes back to the time", async () => {
    const page = await playground.open("sidebar");
    const woke = row(page, "t-woke").getByRole("button", { name: "Dismiss Woke notification" });
    await woke.click();
    const visited = await page.evaluate(() => window.sidebarEvents.find((event) => event.name === "visited")?.args);
    const wokeAt = await page.evaluate(() => new Date(Date.now()).toISOString());
    expect(visited?.[0]).toBe("env-local:t-woke");
    expect(Date.parse(String(visited?.[1]))).toBeLessThan(Date.parse(wokeAt) - 15 * 60_000);
    await expect.poll(() => woke.count()).toBe(0);
    expect(await row(page, "t-woke").textContent()).toMatch(/service(29|30)m/);
  });
});

describe("hover cards", () => {
  test("a resting pointer opens the row's card to its right; sweeping to the next row opens it at once", async () => {
    const page = await playground.open("sidebar");
    const card = page.locator('[data-slot="tooltip-positioner"]');
    await row(page, "t-failed").hover();
    await card.waitFor();
    expect(await card.getAttribute("data-side")).toBe("right");
    const text = await card.textContent();
    expect(text).toContain("Upgrade the ORM");
    expect(text).toContain("Payments service");
    expect(text).toContain("Error occurred");
    const rowBox = (await row(page, "t-failed").boundingBox())!;
    const cardBox = (await card.boundingBox())!;
    expect(cardBox.x).toBeGreaterThanOrEqual(rowBox.x + rowBox.width);
    await page.screenshot({ path: join(SCREENSHOT_ROOT, "sidebar", "hover-card.png") });

    // The next card follows without the resting delay; after a pause the delay is back. Both times are taken
    // in the page, from the pointer entering the row to the card's text appearing, so a slow test driver
    // cannot stretch or hide them.
    const openTime = async (id: string, title: string) => {
      await page.evaluate(
        ([key, wanted]) => {
          const timing: { entered?: number; opened?: number } = {};
          (window as unknown as { cardTiming: typeof timing }).cardTiming = timing;
          const inRow = (target: EventTarget | null) =>
            target instanceof Element && target.closest(`li[data-thread-key="${key}"] [data-slot="thread-row"]`) !== null;
          document.addEventListener("pointerover", (event) => {
            if (timing.entered === undefined && inRow(event.target)) timing.entered = performance.now();
          }, { capture: true });
          const observer = new MutationObserver(() => {
            // A closing card may still be on its way out: look at every card.
            const texts = [...document.querySelectorAll('[data-slot="tooltip-positioner"]')].map((card) => card.textContent ?? "");
            if (timing.entered !== undefined && texts.some((text) => text.includes(wanted))) {
              timing.opened = performance.now();
              observer.disconnect();
            }
          });
          observer.observe(document.body, { childList: true, subtree: true, characterData: true });
        },
        [`env-local:${id}`, title] as const,
      );
      await row(page, id).hover();
      await page.waitForFunction(() => (window as unknown as { cardTiming: { opened?: number } }).cardTiming.opened !== undefined);
      return page.evaluate(() => {
        const timing = (window as unknown as { cardTiming: { entered: number; opened: number } }).cardTiming;
        return timing.opened - timing.entered;
      });
    };
    const swept = await openTime("t-done", "Write the release notes");
    await page.mouse.move(1000, 900);
    await page.waitForTimeout(700);
    const rested = await openTime("t-input", "Choose a retry policy");
    expect(swept).toBeLessThan(rested);
    expect(rested).toBeGreaterThanOrEqual(100);
  });
});

describe("agent rows", () => {
  test("the group counts the fan-out, opens while one runs and folds by itself; the user's toggle wins", async () => {
    const page = await playground.open("sidebar");
    const working = page.locator('li[data-thread-key="env-local:t-working"] [data-slot="sidebar-agent-group"]');
    const header = working.getByRole("button", { name: "3 agents, 1 working" });
    expect(await header.getAttribute("aria-expanded")).toBe("true");
    expect(await working.locator("li[data-task-id]").count()).toBe(3);
    expect(await working.locator('li[data-task-id="a-1"]').textContent()).toContain("Opus · medium · 193k tokens · 19 tools");

    // All settled: folded without a stored choice.
    const deep = page.locator('li[data-thread-key="env-local:t-deep"] [data-slot="sidebar-agent-group"]');
    const deepHeader = deep.getByRole("button", { name: "6 agents" });
    expect(await deepHeader.getAttribute("aria-expanded")).toBe("false");
    await deepHeader.click();
    expect(await deepHeader.getAttribute("aria-expanded")).toBe("true");
    const indent = (taskId: string) => deep.locator(`li[data-task-id="${taskId}"]`).evaluate((element) => getComputedStyle(element).paddingLeft);
    expect(await indent("d-5")).toBe(await indent("d-3"));
    expect(await indent("d-1")).toBe("10px");
    await page.screenshot({ path: join(SCREENSHOT_ROOT, "sidebar", "agent-rows.png") });

    // Folding while an agent runs is stored and wins.
    await header.click();
    expect(await working.getByRole("button", { name: "3 agents, 1 working" }).getAttribute("aria-expanded")).toBe("false");
    expect(await working.locator("li[data-task-id]").count()).toBe(0);
  });
});

describe("frame", () => {
  test("a sidebar that fails to render leaves its note in the column and the routed view beside it; Retry brings it back", async () => {
    const page = await playground.open("sidebar", { fail: "sidebar" });
    const note = page.locator('[data-safe-boundary-fallback="Sidebar"]');
    await note.waitFor();
    expect(await note.getAttribute("role")).toBe("alert");
    expect(await note.textContent()).toContain("Couldn't render the sidebar.");
    expect(await page.locator("#main-content").isVisible()).toBe(true);
    // The note stands where the column is: the routed view keeps its place to the right of it.
    const noteBox = (await note.boundingBox())!;
    const mainBox = (await page.locator("#main-content").boundingBox())!;
    expect(noteBox.x).toBeLessThan(mainBox.x);
    await page.screenshot({ path: join(SCREENSHOT_ROOT, "sidebar", "sidebar-failed.png") });
    await page.evaluate(() => window.repairSidebar());
    await note.getByRole("button", { name: "Retry" }).click();
    await row(page, "t-working").waitFor();
    expect(await note.count()).toBe(0);
  });

  test("a 2 px press-move-release is a click that does nothing; 3 px is a drag whose click is swallowed", async () => {
    const page = await playground.open("sidebar");
    const rail = page.getByRole("button", { name: "Resize Sidebar" });
    const box = (await rail.boundingBox())!;
    const x = box.x + box.width / 2;
    const y = box.y + 300;
    const before = await sidebarWidth(page);
    for (const distance of [2, 3]) {
      await page.mouse.move(x, y);
      await page.mouse.down();
      await page.mouse.move(x + distance, y, { steps: 2 });
      await page.mouse.up();
      await page.waitForTimeout(50);
      expect(await page.locator('[data-slot="sidebar"]').getAttribute("data-state")).toBe("expanded");
    }
    expect(await sidebarWidth(page)).toBe(before + 3);

    // Past the maximum the column stops: 1200 - 640 = 560.
    const edge = (await rail.boundingBox())!;
    await page.mouse.move(edge.x + edge.width / 2, y);
    await page.mouse.down();
    await page.mouse.move(edge.x + 600, y, { steps: 8 });
    await page.mouse.up();
    await expect.poll(() => sidebarWidth(page)).toBe(560);
    expect(await page.evaluate(() => window.sidebarResized.at(-1))).toBe(560);
    expect(await page.evaluate(() => document.body.style.cursor)).toBe("");
  });

  test("at 767 px the sidebar is a sheet whose rail only toggles; at 768 px a column the rail resizes", async () => {
    const page = playground.page;
    await page.setViewportSize({ width: 767, height: 900 });
    await playground.open("sidebar");
    expect(await page.locator('[data-slot="sidebar-container"]').count()).toBe(0);
    await page.locator("#trigger").click();
    const sheet = page.getByRole("dialog", { name: "Sidebar" });
    await sheet.waitFor();
    // the sidebar builds its footer and rail a few frames after the column: wait for the rail, then read its name (the
    // sheet's header holds a toggle of the same name beside it)
    const rail = sheet.locator('[data-slot="sidebar-rail"]');
    await rail.waitFor();
    expect(await rail.getAttribute("aria-label")).toBe("Toggle Sidebar");
    expect(await sheet.getByRole("button", { name: "Resize Sidebar" }).count()).toBe(0);
    await page.screenshot({ path: join(SCREENSHOT_ROOT, "sidebar", "sheet-767.png") });

    await page.setViewportSize({ width: 768, height: 900 });
    await playground.open("sidebar");
    await page.locator('[data-slot="sidebar-container"] [data-slot="sidebar-rail"]').waitFor();
    expect(await page.getByRole("button", { name: "Resize Sidebar" }).count()).toBe(1);
    expect(await page.getByRole("dialog").count()).toBe(0);
  });

  // On a phone the sheet spans the window but for a sliver, and takes the keyboard: keys typed while it is open
  // must not land in the page behind it. Its header's first link (the brand) is hidden at this width.
  test.each([390, 767])("at %i px the sheet is the window width less 0.75 rem and holds the focus", async (width) => {
    const page = playground.page;
    await page.setViewportSize({ width, height: 844 });
    await playground.open("sidebar");
    await page.locator("#trigger").focus();
    await page.keyboard.press("Enter");
    const sheet = page.getByRole("dialog", { name: "Sidebar" });
    await sheet.waitFor();
    await sheet.getByRole("button", { name: "Settings" }).waitFor();
    await expect.poll(() => sheet.evaluate((element) => element.contains(document.activeElement))).toBe(true);
    expect(await sheet.evaluate((element) => element.getBoundingClientRect().width)).toBe(width - 12);
    // Tab goes round inside the sheet, never out to the page
    for (let step = 0; step < 12; step += 1) {
      await page.keyboard.press("Tab");
      expect(await sheet.evaluate((element) => element.contains(document.activeElement))).toBe(true);
    }
    await page.keyboard.press("Escape");
    await expect.poll(() => page.evaluate(() => document.activeElement?.id)).toBe("trigger");
  });
});
