import { expect, test } from "vitest";
import { CHAT_MARKDOWN_REHYPE_PLUGINS, CHAT_MARKDOWN_REMARK_PLUGINS } from "./chatMarkdown.logic.ts";
import { splitMarkdownBlocks } from "./markdownBlocks.logic.ts";
import { createMarkdownProcessor, markdownTreeToVNodes, parseMarkdownRun, prepareMarkdownTree, runMarkdownProcessor } from "./markdownPipeline.logic.ts";
import { renderStaticMarkdownChild } from "./markdownRender.ts";

// Lines a reply is made of, including the awkward ones: fences of both kinds and lengths, lists and their
// continuations, indented code, HTML, code spans holding angle brackets, tables and quotes.
const LINES = [
  "plain words here", "more *emphasis* and `code`", "use `Map<K, V>` safely", "Map<K, V> outside code", "a \\`tick <b>x</b>",
  "# Heading", "## Sub heading", "> quoted", "> more quote", "- bullet", "- [ ] task", "* star item", "1. first", "2) second",
  "  continued item text", "    indented code", "\tTabbed", "```", "```ts", "````", "~~~", "~~~md", "  ```", "| a | b |", "|---|---|",
  "| 1 | 2 |", "<details>", "</details>", "<!-- note -->", "<div>block</div>", "---", "***", "Setext", "===", "text with trailing  ",
  "https://example.com/x", "", "", "", " ", "\r",
];

function mulberry32(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

function randomDocument(random: () => number): string {
  const count = 1 + Math.floor(random() * 14);
  const lines: string[] = [];
  for (let index = 0; index < count; index += 1) lines.push(LINES[Math.floor(random() * LINES.length)]!);
  const newline = random() < 0.2 ? "\r\n" : "\n";
  return lines.join(newline) + (random() < 0.5 ? newline : "");
}

const processor = createMarkdownProcessor({ remarkPlugins: CHAT_MARKDOWN_REMARK_PLUGINS, rehypePlugins: CHAT_MARKDOWN_REHYPE_PLUGINS });

// The rendered markup. White space between top-level nodes (line feeds placed between blocks, which the HTML
// parser merges into neighbouring top-level text) does not show, so top-level text is compared trimmed.
function rendered(source: string): string[] {
  const container = document.createElement("div");
  const tree = prepareMarkdownTree(runMarkdownProcessor(processor, source));
  const output = renderStaticMarkdownChild(markdownTreeToVNodes(tree)) as unknown as Node[];
  for (const node of output) container.append(node);
  container.normalize();
  const parts: string[] = [];
  for (const node of container.childNodes) {
    if (node.nodeType === Node.TEXT_NODE) {
      const text = node.textContent!.trim();
      if (text !== "") parts.push(text);
    } else {
      parts.push((node as Element).outerHTML);
    }
  }
  return parts;
}

test("blocks concatenate to the input and render one by one as the whole text does", () => {
  const random = mulberry32(20261214);
  for (let run = 0; run < 500; run += 1) {
    const text = randomDocument(random);
    const blocks = splitMarkdownBlocks(text);
    expect(blocks.map((block) => block.text).join(""), JSON.stringify(text)).toBe(text);
    let offset = 0;
    for (const block of blocks) {
      expect(block.offset).toBe(offset);
      offset += block.text.length;
    }
    if (blocks.length > 1) {
      expect(blocks.flatMap((block) => rendered(block.text)), JSON.stringify(text)).toEqual(rendered(text));
    }
  }
}, 60_000);

// Definitions in every place one may stand (alone, in a quote, in a list item, with a label over two lines or
// holding an escaped bracket, its destination on the next line), and brackets before a colon that define nothing.
const DEFINITIONS = ["[ref]: /plain", "> [ref]: /quoted", "- [ref]: /listed", "1. > [ref]: /deep", "[r\nef]: /two-lines", "   [ref]:\n   /next-line"];
const NOT_DEFINITIONS = ["a[0]: /not-one", "see [ref]: no"];

test("a reference renders as in the whole text wherever its definition stands, after it or before", () => {
  const random = mulberry32(20261219);
  let split = 0;
  for (let run = 0; run < 500; run += 1) {
    const pool = random() < 0.3 ? NOT_DEFINITIONS : DEFINITIONS;
    const definition = pool[Math.floor(random() * pool.length)]!;
    const body = randomDocument(random);
    const text = random() < 0.5 ? `See [ref] and [r ef].\n\n${body}\n\n${definition}\n` : `${definition}\n\n${body}\n\nSee [ref] and [r ef].\n`;
    const blocks = splitMarkdownBlocks(text);
    if (blocks.length < 2) continue;
    split += 1;
    expect(blocks.flatMap((block) => rendered(block.text)), JSON.stringify(text)).toEqual(rendered(text));
    const trees = parseMarkdownRun(processor, blocks.map((block) => block.text));
    if (trees) expect(trees, JSON.stringify(text)).toEqual(blocks.map((block) => processor.parse(block.text)));
  }
  // a text that holds no definition still splits
  expect(split).toBeGreaterThan(50);
}, 60_000);

test("a run of blocks parsed in one pass gives each block the tree it gets parsed alone", () => {
  const random = mulberry32(20261218);
  let together = 0;
  for (let run = 0; run < 500; run += 1) {
    // two documents one after the other, so runs hold blocks of every kind and start past the text's first line
    const text = `${randomDocument(random)}\n\n${randomDocument(random)}`;
    const texts = splitMarkdownBlocks(text).map((block) => block.text);
    const trees = parseMarkdownRun(processor, texts);
    if (trees === null) continue;
    together += 1;
    expect(trees, JSON.stringify(text)).toEqual(texts.map((block) => processor.parse(block)));
  }
  // a run falls back to parsing each block alone only where a block does not parse on its own
  expect(together).toBeGreaterThan(450);
}, 60_000);

test("a run that holds a link or footnote definition is parsed block by block, so its references stay as each block has them alone", () => {
  const texts = ["See [the docs] and [^1].\n\n", "[the docs]: https://example.com\n\n", "[^1]: A note.\n"];
  expect(parseMarkdownRun(processor, texts)).toBeNull();
  expect(parseMarkdownRun(processor, ["See the docs.\n\n", "And more.\n"])).toEqual(["See the docs.\n\n", "And more.\n"].map((block) => processor.parse(block)));
});
