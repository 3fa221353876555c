import { fireEvent, render } from "@solidjs/testing-library";
import { createSignal } from "solid-js";
import { describe, expect, test, vi } from "vitest";
import { FIRST_SCREEN_BLOCKS, FIRST_SCREEN_CHARACTERS, WHOLE_MESSAGE_BLOCKS } from "./blockReveal.ts";
import { ChatMarkdown, GROUP_BLOCKS, type TaskListChange } from "./ChatMarkdown.tsx";

describe("ChatMarkdown", () => {
  test("ticking the second task of the third block reports the marker offset in the whole text", () => {
    const text = "Intro\n\nMore text\n\n- [ ] first\n- [ ] second";
    const changes: TaskListChange[] = [];
    const { container } = render(() => <ChatMarkdown text={text} onTaskListChange={(change) => changes.push(change)} />);
    const boxes = container.querySelectorAll<HTMLInputElement>('input[name="markdown-task"]');
    expect(boxes).toHaveLength(2);
    fireEvent.click(boxes[1]!);
    expect(changes).toEqual([{ markerOffset: text.indexOf("[ ] second"), checked: true }]);
    expect(boxes[1]!.checked).toBe(false);
  });

  test("without a task handler checkboxes are read-only and disabled", () => {
    const { container } = render(() => <ChatMarkdown text={"- [x] done"} />);
    const box = container.querySelector("input")!;
    expect(box.checked).toBe(true);
    expect(box.disabled).toBe(true);
    expect(box.readOnly).toBe(true);
  });

  test("a bullet followed by seven blanks is a paragraph; a fence in a list item stays code", () => {
    const { container } = render(() => <ChatMarkdown text={"-       spaced *out*\n\n- item\n\n  ```\n  code\n  ```"} />);
    const items = container.querySelectorAll("li");
    expect(items[0]!.querySelector("pre")).toBeNull();
    expect(items[0]!.querySelector("p")!.textContent).toBe("spaced out");
    expect(items[0]!.querySelector("em")).not.toBeNull();
    expect(container.querySelectorAll(".chat-markdown-codeblock")).toHaveLength(1);
  });

  test("lineBreaks keeps each line; a reply joins them", () => {
    const prompt = render(() => <ChatMarkdown text={"one\ntwo"} lineBreaks />);
    expect(prompt.container.querySelector("p")!.innerHTML).toBe("one<br>\ntwo");
    const reply = render(() => <ChatMarkdown text={"one\ntwo"} />);
    expect(reply.container.querySelector("p")!.innerHTML).toBe("one\ntwo");
  });

  test("file links and inline paths become chips; inline code inside a link label stays code", () => {
    const { container } = render(() => (
      <ChatMarkdown text={"See [app](src/app.ts) and `src/app.ts:10` and [`src/x.ts`](https://x.dev) and [ref][r]\n\n[r]: src/ref.ts"} cwd="/repo" />
    ));
    const chips = [...container.querySelectorAll(".chat-markdown-file-link")];
    expect(chips.map((chip) => chip.getAttribute("data-markdown-copy"))).toEqual(["[app.ts](src/app.ts)", "`src/app.ts:10`"]);
    expect(chips.map((chip) => chip.textContent)).toEqual(["app.ts", "app.ts · L10"]);
    expect(container.querySelector('a[href="https://x.dev"] code')).not.toBeNull();
    expect(container.querySelector('a[href="src/ref.ts"]')).not.toBeNull();
  });

  test("same-named files get parent suffixes", () => {
    const { container } = render(() => <ChatMarkdown text={"`a/web/src/index.ts` `b/server/src/index.ts`"} cwd="/repo" />);
    expect([...container.querySelectorAll(".chat-markdown-file-link")].map((chip) => chip.textContent)).toEqual([
      "index.ts · web/src",
      "index.ts · server/src",
    ]);
  });

  test("raw HTML is sanitised: scripts, handlers and javascript links go; details become collapsibles", () => {
    const { container } = render(() => (
      <ChatMarkdown text={'<script>alert(1)</script>\n\n[x](javascript:alert(1))\n\n<p onclick="x()">p</p>\n\n<details><summary>More</summary>\n\nhidden\n\n</details>'} />
    ));
    expect(container.innerHTML).not.toContain("alert");
    expect(container.querySelector("[onclick]")).toBeNull();
    expect(container.querySelector("a")!.getAttribute("href") ?? "").toBe("");
    const details = container.querySelector("[data-markdown-details]")!;
    expect(details.getAttribute("data-markdown-details-open")).toBe("false");
    expect(details.textContent).toBe("More");
    fireEvent.click(details.querySelector("button")!);
    expect(details.getAttribute("data-markdown-details-open")).toBe("true");
    expect(details.querySelector("[data-markdown-details-content]")!.textContent).toContain("hidden");
  });

  test("remote images in a reply wait for a click and load without a referrer; a prompt's load at once", () => {
    const text = "![chart](https://img.example.net/c.png?d=secret)";
    const reply = render(() => <ChatMarkdown text={text} />);
    expect(reply.container.querySelector("img")).toBeNull();
    const placeholder = reply.container.querySelector(".chat-markdown-image-placeholder")!;
    expect(placeholder.textContent).toContain("img.example.net");
    fireEvent.click(placeholder);
    const image = reply.container.querySelector("img")!;
    expect(image.getAttribute("src")).toBe("https://img.example.net/c.png?d=secret");
    expect(image.getAttribute("referrerpolicy")).toBe("no-referrer");
    const picture = render(() => <ChatMarkdown text={'<picture><source srcset="https://leak.example.net/x.png"><img src="https://img.example.net/p.png"></picture>'} />);
    expect(picture.container.querySelector("source")).toBeNull();
    expect(picture.container.querySelector("img")).toBeNull();
    const prompt = render(() => <ChatMarkdown text={text} loadRemoteImages lineBreaks />);
    expect(prompt.container.querySelector("img")!.getAttribute("src")).toBe("https://img.example.net/c.png?d=secret");
  });

  test("skill chips re-render when a skill is added, not when the same skills come in a new array", () => {
    const [skills, setSkills] = createSignal([{ name: "deploy", displayName: "Deploy" }]);
    const { container } = render(() => <ChatMarkdown text={"run $deploy then $lint"} skills={skills()} />);
    expect([...container.querySelectorAll("[data-markdown-copy]")].map((chip) => chip.textContent)).toEqual(["Deploy"]);
    const paragraph = container.querySelector("p");
    setSkills([{ name: "deploy", displayName: "Deploy" }]);
    expect(container.querySelector("p")).toBe(paragraph);
    setSkills([{ name: "deploy", displayName: "Deploy" }, { name: "lint", displayName: "Lint" }]);
    expect([...container.querySelectorAll("[data-markdown-copy]")].map((chip) => chip.getAttribute("data-markdown-copy"))).toEqual(["$deploy", "$lint"]);
  });

  test("a streamed message stays live after it settles; a history message renders statically", () => {
    const [text, setText] = createSignal("Hello");
    const [streaming, setStreaming] = createSignal(true);
    const { container } = render(() => <ChatMarkdown text={text()} isStreaming={streaming()} />);
    const paragraph = container.querySelector("p")!;
    setText("Hello world");
    setStreaming(false);
    setText("Hello world again");
    expect(container.querySelector("p")).toBe(paragraph);

    const [history, setHistory] = createSignal("Hello");
    const settled = render(() => <ChatMarkdown text={history()} />);
    const first = settled.container.querySelector("p")!;
    setHistory("Hello there");
    expect(settled.container.querySelector("p")).not.toBe(first);
    expect(settled.container.querySelector("p")!.textContent).toBe("Hello there");
  });

  test("finished blocks are not parsed again while the last one grows", async () => {
    const pipeline = await import("./markdownPipeline.logic.ts");
    const spy = vi.spyOn(pipeline, "runMarkdownProcessor");
    const [text, setText] = createSignal("one\n\ntwo\n\nthr");
    render(() => <ChatMarkdown text={text()} isStreaming />);
    spy.mockClear();
    setText("one\n\ntwo\n\nthree");
    expect(spy.mock.calls.map((call) => call[1])).toEqual(["three"]);
    spy.mockRestore();
  });

  describe("a long settled message", () => {
    // The blocks as drawn; a message that reveals keeps its first blocks in a group of their own (a live one does not).
    const drawnBlocks = (root: Element) => [...root.querySelectorAll(".chat-markdown-block")].map((block) => block.outerHTML);
    // Short blocks (the block cap ends the first screen) and long ones (the character budget ends it).
    const shortBlocks = Array.from({ length: WHOLE_MESSAGE_BLOCKS * 3 }, (_, index) => (index % 7 === 0 ? `## Part ${index}` : `Paragraph *${index}*.`));
    const longBlocks = Array.from({ length: 12 }, (_, index) => `Section ${index}: ${"words ".repeat(FIRST_SCREEN_CHARACTERS / 4)}`);
    test.each([
      ["short blocks", shortBlocks, FIRST_SCREEN_BLOCKS],
      ["long blocks", longBlocks, Math.ceil(FIRST_SCREEN_CHARACTERS / (longBlocks[0]!.length + 2))],
    ])("with %s shows its first screen at once and the rest in later frames, as a live render draws it", async (_name, blocks, first) => {
      const text = blocks.join("\n\n");
      const settled = render(() => <ChatMarkdown text={text} />);
      const root = settled.container.querySelector(".chat-markdown")!;
      const drawn = () => root.querySelectorAll(".chat-markdown-block").length;
      expect(drawn()).toBe(first);
      expect(root.hasAttribute("data-blocks-pending")).toBe(true);
      expect(root.querySelector(".chat-markdown-block")!.textContent).toBe(blocks[0]!.replace(/^## /, "").replaceAll("*", "").trim());
      // The end state is polled for: a frame's budget of blocks each, on a loaded machine well over a second.
      await vi.waitFor(() => expect(drawn()).toBe(blocks.length), { timeout: 20_000 });
      expect(root.hasAttribute("data-blocks-pending")).toBe(false);
      expect([...root.children].map((child) => child.className)).toEqual(Array.from({ length: Math.ceil(blocks.length / GROUP_BLOCKS) }, () => "chat-markdown-group"));
      const whole = render(() => <ChatMarkdown text={text} isStreaming />);
      expect(drawnBlocks(root)).toEqual(drawnBlocks(whole.container.querySelector(".chat-markdown")!));
    }, 30_000);

    test("parses its blocks a run at a time, each block drawn as when parsed alone", async () => {
      const { markdownParseCounters } = await import("./markdownPipeline.logic.ts");
      // texts of their own: blocks another test drew already keep their trees and parse no more
      const blocks = Array.from({ length: 40 }, (_, index) => (index % 5 === 0 ? `- item ${index}\n- [ ] task` : `Runs paragraph *${index}* with \`code\`.`));
      const text = blocks.join("\n\n");
      const parsesBefore = markdownParseCounters.parses;
      const charactersBefore = markdownParseCounters.characters;
      const settled = render(() => <ChatMarkdown text={text} />);
      const root = settled.container.querySelector(".chat-markdown")!;
      // the first frame parses only the blocks it draws
      const firstScreen = blocks.slice(0, FIRST_SCREEN_BLOCKS).join("\n\n").length + 2;
      expect(markdownParseCounters.characters - charactersBefore).toBe(firstScreen);
      await vi.waitFor(() => expect(root.hasAttribute("data-blocks-pending")).toBe(false), { timeout: 20_000 });
      expect(markdownParseCounters.parses - parsesBefore).toBeLessThanOrEqual(blocks.length / 4);
      const separately = render(() => <ChatMarkdown text={text} isStreaming />);
      expect(drawnBlocks(root)).toEqual(drawnBlocks(separately.container.querySelector(".chat-markdown")!));
      // the task markers' offsets, read from the positions, still count from the start of the whole text
      const markers = [...root.querySelectorAll("li[data-task-marker-offset]")].map((item) => Number(item.getAttribute("data-task-marker-offset")));
      expect(markers.map((offset) => text.slice(offset, offset + 3))).toEqual(Array.from({ length: 8 }, () => "[ ]"));
    }, 30_000);

    test("a block that repeats one drawn before (its tree kept) does not cut the runs short", async () => {
      const { markdownParseCounters } = await import("./markdownPipeline.logic.ts");
      const blocks = Array.from({ length: 40 }, (_, index) => (index % 3 === 2 ? "A repeated *note* between runs." : `Repeats paragraph *${index}*.`));
      const text = blocks.join("\n\n");
      const parsesBefore = markdownParseCounters.parses;
      const settled = render(() => <ChatMarkdown text={text} />);
      const root = settled.container.querySelector(".chat-markdown")!;
      await vi.waitFor(() => expect(root.hasAttribute("data-blocks-pending")).toBe(false), { timeout: 20_000 });
      // cut at each repeat, the runs were two blocks long and the parses about half the blocks
      expect(markdownParseCounters.parses - parsesBefore).toBeLessThanOrEqual(blocks.length / 4);
      const separately = render(() => <ChatMarkdown text={text} isStreaming />);
      expect(drawnBlocks(root)).toEqual(drawnBlocks(separately.container.querySelector(".chat-markdown")!));
    }, 30_000);

    test("a short one, a streamed one and one that starts streaming mid-way show every block at once", () => {
      const text = shortBlocks.join("\n\n");
      const short = render(() => <ChatMarkdown text={shortBlocks.slice(0, WHOLE_MESSAGE_BLOCKS).join("\n\n")} />);
      expect(short.container.querySelectorAll(".chat-markdown-block")).toHaveLength(WHOLE_MESSAGE_BLOCKS);
      const streamed = render(() => <ChatMarkdown text={text} isStreaming />);
      expect(streamed.container.querySelectorAll(".chat-markdown-block")).toHaveLength(shortBlocks.length);
      const [streaming, setStreaming] = createSignal(false);
      const resumed = render(() => <ChatMarkdown text={text} isStreaming={streaming()} />);
      expect(resumed.container.querySelectorAll(".chat-markdown-block")).toHaveLength(FIRST_SCREEN_BLOCKS);
      setStreaming(true);
      expect(resumed.container.querySelectorAll(".chat-markdown-block")).toHaveLength(shortBlocks.length);
    });

    test("blocks added while it reveals arrive too, only the message's last block marked last, from when it is drawn; unmounting stops the reveal", async () => {
      const [text, setText] = createSignal(shortBlocks.join("\n\n"));
      const growing = render(() => <ChatMarkdown text={text()} />);
      const blocks = () => [...growing.container.querySelectorAll(".chat-markdown-block")];
      const marked = () => blocks().flatMap((block, index) => (block.hasAttribute("data-last-block") ? [index] : []));
      // the blocks drawn first are not the message's last: none is marked (a mark moved on at each step of the
      // reveal had the page restyle the whole block it left)
      expect(blocks()).toHaveLength(FIRST_SCREEN_BLOCKS);
      expect(marked()).toEqual([]);
      setText(`${text()}\n\nOne more paragraph.`);
      await vi.waitFor(() => expect(blocks()).toHaveLength(shortBlocks.length + 1), { timeout: 20_000 });
      expect(blocks().at(-1)!.textContent).toBe("One more paragraph.");
      // the blocks sit in groups: the mark is on the message's last block alone
      expect(growing.container.querySelector(".chat-markdown-group")).not.toBeNull();
      expect(marked()).toEqual([shortBlocks.length]);
      setText(`${text()}\n\nAnd another.`);
      expect(marked()).toEqual([shortBlocks.length + 1]);
      const frames = vi.spyOn(globalThis, "requestAnimationFrame");
      const left = render(() => <ChatMarkdown text={text()} />);
      left.unmount();
      const scheduled = frames.mock.calls.length;
      await new Promise((resolve) => setTimeout(resolve, 50));
      expect(frames.mock.calls.length).toBe(scheduled);
      frames.mockRestore();
    }, 30_000);
  });
});
