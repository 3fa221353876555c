import { join } from "node:path";
import type { Page } from "playwright-core";
import { expect, test } from "vitest";
import { SCREENSHOT_ROOT, usePlayground } from "./harness.ts";

const playground = usePlayground("markdown");

test("appending to the last paragraph keeps its element and text node; a heading prefix replaces it", async () => {
  const page = await playground.open("markdown", { case: "live" });
  await page.evaluate(() => {
    const paragraph = document.querySelectorAll("#plain p")[1]!;
    Object.assign(window, { keptParagraph: paragraph, keptText: paragraph.firstChild });
    window.markdownPlayground!.setPlain("first paragraph\n\nsecond, and more text");
  });
  expect(
    await page.evaluate(() => {
      const paragraph = document.querySelectorAll("#plain p")[1]!;
      const kept = window as unknown as { keptParagraph: Element; keptText: Node };
      return { sameElement: paragraph === kept.keptParagraph, sameText: paragraph.firstChild === kept.keptText, text: paragraph.textContent };
    }),
  ).toEqual({ sameElement: true, sameText: true, text: "second, and more text" });
  await page.evaluate(() => window.markdownPlayground!.setPlain("first paragraph\n\n# second, and more text"));
  expect(
    await page.evaluate(() => ({
      paragraphs: document.querySelectorAll("#plain p").length,
      heading: document.querySelector("#plain h1")?.textContent,
      oldConnected: (window as unknown as { keptParagraph: Element }).keptParagraph.isConnected,
    })),
  ).toEqual({ paragraphs: 1, heading: "second, and more text", oldConnected: false });
});

test("ticking the second task of the third block reports its marker offset and the box stays unticked", async () => {
  const page = await playground.open("markdown", { case: "live" });
  const boxes = page.locator('#chat input[name="markdown-task"]');
  expect(await boxes.count()).toBe(2);
  await boxes.nth(1).click();
  const text = "Intro\n\nMore text\n\n- [ ] first task\n- [ ] second task";
  expect(await page.evaluate(() => window.markdownPlayground!.taskChanges)).toEqual([{ markerOffset: text.indexOf("[ ] second"), checked: true }]);
  expect(await boxes.nth(1).isChecked()).toBe(false);
  await page.evaluate(() => window.markdownPlayground!.setChat("Intro\n\nMore text\n\n- [ ] first task\n- [x] second task"));
  expect(await boxes.nth(1).isChecked()).toBe(true);
});

test("a finished streamed message stays live; a history message renders statically", async () => {
  const page = await playground.open("markdown", { case: "live" });
  await page.evaluate(() => {
    Object.assign(window, { streamedParagraph: document.querySelector("#chat p") });
    window.markdownPlayground!.setChat("Intro grows\n\nMore text\n\n- [ ] first task\n- [ ] second task");
    window.markdownPlayground!.setStreaming(false);
    window.markdownPlayground!.setChat("Intro grows on\n\nMore text\n\n- [ ] first task\n- [ ] second task");
  });
  expect(await page.evaluate(() => document.querySelector("#chat p") === (window as unknown as { streamedParagraph: Element }).streamedParagraph)).toBe(true);
  expect(await page.textContent("#chat p")).toBe("Intro grows on");
  // The history message has no live computations: it is plain markup.
  expect(await page.innerHTML("#history .chat-markdown")).toBe('<div class="chat-markdown-block" data-last-block=""><p>A settled reply from history.</p></div>');
});

test("with lineBreaks each line keeps its own line; a reply joins them; aligned bullets stay paragraphs", async () => {
  const page = await playground.open("markdown", { case: "layout" });
  const lineTops = (selector: string) =>
    page.$eval(selector, (paragraph) => {
      const tops = new Set<number>();
      const walker = document.createTreeWalker(paragraph, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        if (node.textContent!.trim() === "") continue;
        const range = document.createRange();
        range.selectNodeContents(node);
        for (const rect of range.getClientRects()) tops.add(Math.round(rect.top));
      }
      return tops.size;
    });
  expect(await lineTops("#prompt p")).toBe(3);
  expect(await lineTops("#reply p")).toBe(1);
  expect(await page.locator("#spaced pre").count()).toBe(0);
  expect(await page.locator("#spaced li").allTextContents()).toEqual(["aligned bullet text", "another aligned bullet"]);
});

test("a fragment link scrolls to the target inside its own message", async () => {
  const page = await playground.open("markdown", { case: "fragments" });
  // the targets are far down: the messages reveal their blocks in later frames
  await page.waitForFunction(() => document.querySelectorAll(".chat-markdown").length === 2 && !document.querySelector(".chat-markdown[data-blocks-pending]"));
  const scrollTops = () => page.evaluate(() => ["first", "second"].map((name) => document.getElementById(`message-${name}`)!.scrollTop));
  expect(await scrollTops()).toEqual([0, 0]);
  await page.click('#message-second a[href="#user-content-note"]');
  const [first, second] = await scrollTops();
  expect(first).toBe(0);
  expect(second).toBeGreaterThan(0);
  const visible = await page.$eval("#message-second", (box) => {
    const target = box.querySelector("#user-content-note")!.getBoundingClientRect();
    const frame = box.getBoundingClientRect();
    return target.top >= frame.top && target.bottom <= frame.bottom;
  });
  expect(visible).toBe(true);
  expect(new URL(page.url()).hash).toBe("#user-content-note");
  await page.$eval("#message-second", (box) => box.scrollTo(0, 0));
  await page.click('#message-second a[href="#note"]');
  expect((await scrollTops())[1]).toBeGreaterThan(0);
});

test("a control-click on a fragment link does not scroll", async () => {
  const page = await playground.open("markdown", { case: "fragments" });
  await page.evaluate(() => document.querySelector('#message-first a[href="#note"]')!.addEventListener("click", (event) => event.preventDefault()));
  await page.click('#message-first a[href="#note"]', { modifiers: ["Control"] });
  expect(await page.$eval("#message-first", (box) => box.scrollTop)).toBe(0);
});

async function openReference(theme: "light" | "dark") {
  const page = await playground.open("markdown", theme === "dark" ? { theme: "dark" } : {});
  await page.waitForSelector("#reference .chat-markdown-shiki", { timeout: 10_000 });
  await page.waitForFunction(() => document.querySelectorAll("#reference .chat-markdown-codeblock").length === 1);
  return page;
}

test.each(["light", "dark"] as const)("the reference reply renders in %s", async (theme) => {
  const page = await openReference(theme);
  expect(await page.locator("#reference .chat-markdown-file-link").allTextContents()).toEqual(["lru.ts · L42", "index.ts · L12"]);
  expect(await page.locator("#reference .chat-markdown-codeblock-title").textContent()).toBe("src/cache/lru.ts");
  expect(await page.locator("#reference .chat-markdown-shiki pre").getAttribute("class")).toBe(`shiki ravuvi-${theme}`);
  // no remote image loads before a click (the site icons of links are not the reply's images)
  expect(await page.locator("#reference :not(.chat-markdown-link-favicon) > img").count()).toBe(0);
  expect(await page.locator("#reference .chat-markdown-image-placeholder").textContent()).toContain("images.example.net");
  expect(await page.locator("#reference [data-markdown-copy='$review']").textContent()).toBe("Review");
  await page.screenshot({ path: join(SCREENSHOT_ROOT, "markdown", `reference-reply-${theme}-full.png`), fullPage: true });
});

test("a table fades the edge it overflows, and only a table that overflows is masked", async () => {
  const page = await openReference("light");
  const viewport = page.locator("#reference .chat-markdown-table-scroll > [data-slot='scroll-area-viewport']");
  const mask = () => viewport.evaluate((element) => getComputedStyle(element).maskImage);
  expect(await mask()).toBe("none");
  await page.$eval("#reference", (reply) => {
    (reply as HTMLElement).style.width = "280px";
  });
  await expect.poll(() => viewport.getAttribute("data-overflow-x-end")).toBe("");
  expect(await mask()).toContain("linear-gradient");
  // at the start only the far edge fades; scrolled to the end, only the near one
  const fades = () =>
    viewport.evaluate((element) => {
      const style = getComputedStyle(element);
      return [style.getPropertyValue("--scroll-area-overflow-x-start"), style.getPropertyValue("--scroll-area-overflow-x-end") !== "0px"];
    });
  expect(await fades()).toEqual(["0px", true]);
  await viewport.evaluate((element) => element.scrollTo({ left: element.scrollWidth }));
  await expect.poll(() => viewport.getAttribute("data-overflow-x-start")).toBe("");
  expect((await fades())[0]).not.toBe("0px");
  await viewport.screenshot({ path: join(SCREENSHOT_ROOT, "markdown", "table-overflow-faded.png") });
});

test("a details section opens to its content and copies as open details", async () => {
  const page = await openReference("dark");
  const details = page.locator("#reference [data-markdown-details]");
  expect(await details.getAttribute("data-markdown-details-open")).toBe("false");
  await details.locator("[data-markdown-details-summary]").click();
  expect(await details.getAttribute("data-markdown-details-open")).toBe("true");
  await page.waitForSelector("#reference [data-markdown-details-content] .chat-markdown-shiki");
  const copied = await page.evaluate(() => {
    const section = document.querySelector("#reference [data-markdown-details]")!;
    const range = document.createRange();
    range.selectNode(section);
    const selection = window.getSelection()!;
    selection.removeAllRanges();
    selection.addRange(range);
    const data = new DataTransfer();
    section.dispatchEvent(new ClipboardEvent("copy", { clipboardData: data, bubbles: true, cancelable: true }));
    return data.getData("text/plain");
  });
  expect(copied).toBe("<details open>\n<summary>Benchmark output</summary>\n\n```sh\n$ npm run bench\nevict x 1,204,332 ops/sec\n```\n</details>");
  await page.locator("#reference [data-markdown-details]").scrollIntoViewIfNeeded();
});

test("copying a selection writes Markdown", async () => {
  const page = await openReference("light");
  const copied = await page.evaluate(() => {
    const root = document.querySelector("#reference .chat-markdown")!;
    const selection = window.getSelection()!;
    const range = document.createRange();
    range.setStartBefore(root.querySelector("h2")!);
    range.setEndAfter(root.querySelector(".chat-markdown-codeblock")!);
    selection.removeAllRanges();
    selection.addRange(range);
    const data = new DataTransfer();
    root.dispatchEvent(new ClipboardEvent("copy", { clipboardData: data, bubbles: true, cancelable: true }));
    return data.getData("text/plain");
  });
  expect(copied.split("\n\n")[0]).toBe("## Fixing the session cache");
  expect(copied).toContain("See [lru.ts](src/cache/lru.ts#L42) and `src/cache/index.ts:12`");
  expect(copied).toContain("https://example.com/issues/42");
  expect(copied).toContain("- Moved the size check ahead of eviction\n- Added a test for the *empty* cache\n  - nested detail with ~~old~~ new wording");
  expect(copied).toContain("- [x] Reproduce the bug\n- [ ] Ship the fix");
  expect(copied.endsWith('```ts\nexport function evict<K, V>(cache: Map<K, V>, limit: number): void {\n  // Oldest entries go first.\n  for (const key of cache.keys()) {\n    if (cache.size <= limit) break;\n    cache.delete(key);\n  }\n}\n```')).toBe(true);
});

test("a long settled reply paints its first screen in the first frame and the rest in later frames, in order", async () => {
  const page = await playground.open("markdown", { case: "long" });
  const { atMount, frames, firstCode, pageParses } = await page.evaluate(() => window.markdownLongCase!.mount());
  const total = await page.locator("#long .chat-markdown-block").count();
  // the page parsed its first screen; every block after it was parsed in the worker
  expect(pageParses).toBe(1);
  // The reference reply's blocks, twenty times over.
  expect(total).toBeGreaterThan(150);
  expect(atMount).toBeGreaterThan(0);
  expect(atMount).toBeLessThan(total / 4);
  // The first frame paints what the mount drew, and each later frame adds blocks until all are there.
  expect(frames[0]).toBe(atMount);
  expect(frames.length).toBeGreaterThan(2);
  expect(frames.at(-1)).toBe(total);
  expect(frames.every((count, index) => index === 0 || count >= frames[index - 1]!)).toBe(true);
  expect(await page.locator("#long h2").allTextContents()).toEqual(Array.from({ length: 20 }, (_, index) => `Step ${index + 1}`));
  // Settled code is highlighted off the page's thread: plain when it first shows, then coloured in the same lines.
  expect(firstCode.highlighted).toBe(false);
  expect(firstCode.height).toBeGreaterThan(0);
  await page.waitForFunction(() => {
    const bodies = document.querySelectorAll("#long .chat-markdown-codeblock-body");
    return bodies.length > 0 && [...bodies].every((body) => body.querySelector(".chat-markdown-shiki pre.shiki") !== null);
  });
  expect(await page.locator("#long .chat-markdown-codeblock-body").first().evaluate((body) => body.getBoundingClientRect().height)).toBe(firstCode.height);
  await page.screenshot({ path: join(SCREENSHOT_ROOT, "markdown", "long-reply-whole.png") });
});

test("a long settled reply parsed in the worker is drawn whole, block for block as the page's own parse draws it", async () => {
  // each block's markup once the reply is all there and its code is highlighted; the code as its text, since its
  // colours may stop short on a loaded machine (the highlighter gives up on a line after a while)
  const settledBlocks = async (query: Record<string, string>) => {
    const page = await playground.open("markdown", { case: "long", ...query });
    const { pageParses } = await page.evaluate(() => window.markdownLongCase!.mount());
    await page.waitForFunction(() => {
      const bodies = document.querySelectorAll("#long .chat-markdown-codeblock-body");
      return bodies.length > 0 && [...bodies].every((body) => body.querySelector(".chat-markdown-shiki pre.shiki") !== null);
    });
    const blocks = await page.locator("#long .chat-markdown-block").evaluateAll((blocks) =>
      blocks.map((block) => {
        const copy = block.cloneNode(true) as Element;
        for (const body of copy.querySelectorAll(".chat-markdown-codeblock-body")) body.textContent = body.textContent;
        return copy.innerHTML;
      }),
    );
    return { pageParses, blocks };
  };
  const offThread = await settledBlocks({});
  const onPage = await settledBlocks({ parsing: "page" });
  // the worker parsed all but the first screen; refused, the page parsed every block
  expect(offThread.pageParses).toBe(1);
  expect(onPage.pageParses).toBeGreaterThan(10);
  expect(offThread.blocks.length).toBeGreaterThan(150);
  expect(offThread.blocks).toEqual(onPage.blocks);
});

/** The message's groups, each as its top from the message's top and its height. */
const groupLayout = (page: Page) =>
  page.evaluate(() => {
    const root = document.querySelector("#long .chat-markdown")!;
    const top = root.getBoundingClientRect().top;
    return {
      height: root.getBoundingClientRect().height,
      groups: [...root.querySelectorAll(".chat-markdown-group")].map((group) => {
        const box = group.getBoundingClientRect();
        return [box.top - top, box.height];
      }),
    };
  });

/** Draws every skipped group as the view does when one comes near, and returns how the message then lies. */
const drawnLayout = async (page: Page) => {
  await page.evaluate(() => {
    for (const group of document.querySelectorAll<HTMLElement>("#long [data-far-group]")) {
      group.removeAttribute("data-far-group");
      for (const name of ["content-visibility", "contain-intrinsic-size", "margin-top", "margin-bottom"]) group.style.removeProperty(name);
    }
  });
  return groupLayout(page);
};

const expectSameLayout = (actual: Awaited<ReturnType<typeof groupLayout>>, expected: Awaited<ReturnType<typeof groupLayout>>) => {
  expect(actual.groups).toHaveLength(expected.groups.length);
  expect(actual.height).toBeCloseTo(expected.height, 1);
  actual.groups.forEach(([top, height], index) => {
    expect(top).toBeCloseTo(expected.groups[index]![0]!, 1);
    expect(height).toBeCloseTo(expected.groups[index]![1]!, 1);
  });
};

/**
 * Resolves once the set of far groups has stayed the same over two frames: a group is marked far in a frame step,
 * and the browser skips it only in the rendering update after that, so a group marked in the last step would still
 * read as drawn.
 */
const farGroupsSettled = (page: Page) =>
  page.evaluate(
    () =>
      new Promise<void>((resolve) => {
        let last = "";
        let steady = 0;
        const frame = () => {
          const now = [...document.querySelectorAll("#long .chat-markdown-group")].map((group) => (group.hasAttribute("data-far-group") ? "1" : "0")).join("");
          steady = now === last ? steady + 1 : 0;
          last = now;
          if (steady >= 2) resolve();
          else requestAnimationFrame(frame);
        };
        requestAnimationFrame(frame);
      }),
  );

test("a long reply's groups far from view skip their drawing in place; near ones draw; a copy takes them all", async () => {
  const page = await playground.open("markdown", { case: "long" });
  await page.evaluate(() => window.markdownLongCase!.mount());
  await page.waitForFunction(() => document.querySelectorAll("#long [data-far-group]").length > 10);
  await farGroupsSettled(page);
  const state = () =>
    page.evaluate(() => {
      const groups = [...document.querySelectorAll<HTMLElement>("#long .chat-markdown-group")];
      const inView = (group: Element) => {
        const box = group.getBoundingClientRect();
        return box.bottom > 0 && box.top < innerHeight;
      };
      return {
        // the browser skips them: their content is not rendered
        skippedRendered: groups.filter((group) => group.hasAttribute("data-far-group")).filter((group) => group.querySelector("p, li, h2, pre, td")?.checkVisibility({ contentVisibilityAuto: true })).length,
        skippedInView: groups.filter((group) => group.hasAttribute("data-far-group") && inView(group)).length,
        drawnInView: groups.filter((group) => !group.hasAttribute("data-far-group") && inView(group)).length,
      };
    });
  const top = await state();
  expect(top.skippedRendered).toBe(0);
  expect(top.skippedInView).toBe(0);
  expect(top.drawnInView).toBeGreaterThan(0);
  const skipped = await groupLayout(page);
  const drawn = await drawnLayout(page);
  expectSameLayout(skipped, drawn);

  // scrolled to the middle: the groups there draw, those far above and below skip, and nothing moves
  await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight / 2));
  await page.waitForFunction(() => {
    const groups = [...document.querySelectorAll("#long .chat-markdown-group")];
    const far = groups.filter((group) => group.hasAttribute("data-far-group"));
    return far.length > 10 && far.some((group) => group.getBoundingClientRect().bottom < 0);
  });
  await farGroupsSettled(page);
  const middle = await state();
  expect(middle.skippedRendered).toBe(0);
  expect(middle.skippedInView).toBe(0);
  expect(middle.drawnInView).toBeGreaterThan(0);
  expectSameLayout(await groupLayout(page), drawn);

  // a selection over the whole reply copies every block, skipped ones too
  const copied = await page.evaluate(() => {
    const root = document.querySelector("#long .chat-markdown")!;
    const range = document.createRange();
    range.selectNodeContents(root);
    window.getSelection()!.removeAllRanges();
    window.getSelection()!.addRange(range);
    const data = new DataTransfer();
    root.dispatchEvent(new ClipboardEvent("copy", { clipboardData: data, bubbles: true, cancelable: true }));
    window.getSelection()!.removeAllRanges();
    return data.getData("text/plain");
  });
  expect(copied.match(/^## Step \d+$/gm)).toEqual(Array.from({ length: 20 }, (_, index) => `## Step ${index + 1}`));
});

test("a selection reaching into a skipped group has the browser draw it, and it stays drawn, in place, while far", async () => {
  const page = await playground.open("markdown", { case: "long" });
  await page.evaluate(() => window.markdownLongCase!.mount());
  await page.waitForFunction(() => document.querySelectorAll("#long [data-far-group]").length > 10);
  const before = await groupLayout(page);
  // the middle group: far below the view
  const index = await page.evaluate(() => {
    const groups = [...document.querySelectorAll("#long .chat-markdown-group")];
    const middle = groups[Math.floor(groups.length / 2)]!;
    const range = document.createRange();
    range.selectNodeContents(middle.querySelector("p, li, h2")!);
    window.getSelection()!.removeAllRanges();
    window.getSelection()!.addRange(range);
    return groups.indexOf(middle);
  });
  const drawnAt = (at: number) => page.evaluate((at) => !document.querySelectorAll("#long .chat-markdown-group")[at]!.hasAttribute("data-far-group"), at);
  await page.waitForFunction((at) => !document.querySelectorAll("#long .chat-markdown-group")[at]!.hasAttribute("data-far-group"), index);
  // groups crossing the drawing margin have every far group asked to skip again: this one stays drawn
  await page.evaluate(() => window.scrollBy(0, 1500));
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(resolve, 200)))));
  expect(await drawnAt(index)).toBe(true);
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(resolve, 200)))));
  expect(await drawnAt(index)).toBe(true);
  expectSameLayout(await groupLayout(page), before);
  await page.evaluate(() => window.getSelection()!.removeAllRanges());
});

test("in a box that scrolls, groups far from the box's view skip; scrolled by the wheel, nothing in view moves", async () => {
  const page = await playground.open("markdown", { case: "long", box: "1" });
  await page.evaluate(() => window.markdownLongCase!.mount());
  await page.waitForFunction(() => document.querySelectorAll("#long [data-far-group]").length > 10);
  // all but the groups near the box's view (the page does not scroll)
  expect(await page.evaluate(() => document.documentElement.scrollHeight <= innerHeight + 1)).toBe(true);
  const skipped = await groupLayout(page);
  const drawn = await drawnLayout(page);
  expectSameLayout(skipped, drawn);
  await page.mouse.move(400, 300);
  for (let step = 0; step < 40; step += 1) await page.mouse.wheel(0, 200);
  // a wheel event is sent before the box scrolls by it: watched while the last ones still land, the view moves
  await page.waitForFunction(() => {
    const scroller = document.querySelector("#long")!;
    return scroller.scrollTop >= Math.min(40 * 200, scroller.scrollHeight - scroller.clientHeight) - 1;
  });
  await page.waitForFunction(() => {
    const box = document.querySelector("#long")!.getBoundingClientRect();
    const far = [...document.querySelectorAll("#long [data-far-group]")];
    return far.some((group) => group.getBoundingClientRect().bottom < box.top) && far.some((group) => group.getBoundingClientRect().top > box.bottom);
  });
  const watched = await page.evaluate(async () => {
    const box = document.querySelector("#long")!.getBoundingClientRect();
    const inView = [...document.querySelectorAll("#long .chat-markdown-block > *")].find((element) => {
      const place = element.getBoundingClientRect();
      return place.top > box.top + 100 && place.top < box.bottom - 100;
    })!;
    const tops: number[] = [];
    for (let frame = 0; frame < 10; frame += 1) {
      tops.push(inView.getBoundingClientRect().top);
      await new Promise((resolve) => requestAnimationFrame(resolve));
    }
    const groups = [...document.querySelectorAll("#long .chat-markdown-group")];
    const skippedInView = groups.filter((group) => {
      const place = group.getBoundingClientRect();
      return group.hasAttribute("data-far-group") && place.bottom > box.top && place.top < box.bottom;
    }).length;
    return { tops, skippedInView };
  });
  expect(watched.skippedInView).toBe(0);
  expect(new Set(watched.tops).size).toBe(1);
  expectSameLayout(await groupLayout(page), drawn);
});

test("when the page narrows, skipped groups are measured again at the new width", async () => {
  const page = await playground.open("markdown", { case: "long" });
  await page.evaluate(() => window.markdownLongCase!.mount());
  await page.waitForFunction(() => document.querySelectorAll("#long [data-far-group]").length > 10);
  const wide = await groupLayout(page);
  await page.setViewportSize({ width: 420, height: 600 });
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(resolve, 100)))));
  await page.waitForFunction(() => document.querySelectorAll("#long [data-far-group]").length > 10);
  const narrow = await groupLayout(page);
  const narrowDrawn = await drawnLayout(page);
  expect(narrowDrawn.height).toBeGreaterThan(wide.height * 1.1);
  expectSameLayout(narrow, narrowDrawn);
});
