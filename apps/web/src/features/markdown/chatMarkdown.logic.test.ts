import type { Element, Root } from "hast";
import { describe, expect, test } from "vitest";
import { CHAT_MARKDOWN_REHYPE_PLUGINS, CHAT_MARKDOWN_REMARK_PLUGINS, CHAT_MARKDOWN_REMARK_PLUGINS_WITH_BREAKS } from "./chatMarkdown.logic.ts";
import { createMarkdownProcessor, prepareMarkdownTree, runMarkdownProcessor } from "./markdownPipeline.logic.ts";

const chat = createMarkdownProcessor({ remarkPlugins: CHAT_MARKDOWN_REMARK_PLUGINS, rehypePlugins: CHAT_MARKDOWN_REHYPE_PLUGINS });
const chatWithBreaks = createMarkdownProcessor({
  remarkPlugins: CHAT_MARKDOWN_REMARK_PLUGINS_WITH_BREAKS,
  rehypePlugins: CHAT_MARKDOWN_REHYPE_PLUGINS,
});

function textOf(node: Root | Element): string {
  return node.children.map((child) => (child.type === "text" ? child.value : child.type === "element" ? textOf(child) : "")).join("");
}

/** Each link as [href, shown text], and the whole text, so a cut-off tail is seen to stay in the prose. */
function render(source: string, processor = chat) {
  const tree = prepareMarkdownTree(runMarkdownProcessor(processor, source));
  const links: Array<[string, string]> = [];
  const walk = (node: Root | Element) => {
    for (const child of node.children) {
      if (child.type !== "element") continue;
      if (child.tagName === "a") links.push([String(child.properties.href), textOf(child)]);
      walk(child);
    }
  };
  walk(tree);
  return { links, text: textOf(tree) };
}

describe("addresses written out in chat text", () => {
  test.each<[string, string, Array<[string, string]>]>([
    ["JSON object", '{"url": "https://example.com/a"}', [["https://example.com/a", "https://example.com/a"]]],
    ["compact JSON", '{"url":"https://example.com/a","next":"b"}', [["https://example.com/a", "https://example.com/a"]]],
    ["JSON array", '["https://example.com/a", "https://example.com/b"]', [["https://example.com/a", "https://example.com/a"], ["https://example.com/b", "https://example.com/b"]]],
    ["quote inside the address", 'https://example.com/a"b', [["https://example.com/a", "https://example.com/a"]]],
    ["single-quoted object", "{'url': 'https://example.com/a'}", [["https://example.com/a", "https://example.com/a"]]],
    ["www address in JSON", '{"home": "www.example.com/a"}', [["http://www.example.com/a", "www.example.com/a"]]],
    ["quoted in a sentence", 'See "https://example.com/a".', [["https://example.com/a", "https://example.com/a"]]],
    ["braces of a path template stay", "https://example.com/users/{id}", [["https://example.com/users/%7Bid%7D", "https://example.com/users/{id}"]]],
    ["unmatched closers after the address go", 'https://example.com/a/(b)}])"', [["https://example.com/a/(b)", "https://example.com/a/(b)"]]],
    ["balanced parentheses stay", "https://en.wikipedia.org/wiki/Foo_(bar)", [["https://en.wikipedia.org/wiki/Foo_(bar)", "https://en.wikipedia.org/wiki/Foo_(bar)"]]],
    ["apostrophe inside the path stays", "https://example.com/it's/here", [["https://example.com/it's/here", "https://example.com/it's/here"]]],
    ["angle-bracket link keeps what it encloses", '<https://example.com/a"b>', [["https://example.com/a%22b", 'https://example.com/a"b']]],
    ["explicit link keeps its label", '[https://example.com/a"}](https://example.com/a)', [["https://example.com/a", 'https://example.com/a"}']]],
    ["e-mail address", '{"to": "someone@example.com"}', [["mailto:someone@example.com", "someone@example.com"]]],
    ["code span", '`{"url": "https://example.com/a"}`', []],
    ["fenced code", '```json\n{"url": "https://example.com/a"}\n```', []],
    ["indented code", '    {"url": "https://example.com/a"}', []],
  ])("%s", (_name, source, links) => {
    expect(render(source).links).toEqual(links);
  });

  test("a long run of closing brackets after an address is cut in one pass", () => {
    // Each closer is weighed against the brackets before it; counted afresh per closer, this text would take
    // billions of steps.
    const closers = "}".repeat(200_000);
    expect(render(`https://example.com/a${closers}"`).links).toEqual([["https://example.com/a", "https://example.com/a"]]);
  });

  test("the tail cut off a link stays in the text in its place", () => {
    expect(render('{"url": "https://example.com/a"}, then more').text).toBe('{"url": "https://example.com/a"}, then more');
  });

  test("a list item's JSON and a text with line breaks are cut the same way", () => {
    expect(render('-        {"url": "https://example.com/a"}').links).toEqual([["https://example.com/a", "https://example.com/a"]]);
    expect(render('first line\n{"url": "https://example.com/a"}', chatWithBreaks).links).toEqual([
      ["https://example.com/a", "https://example.com/a"],
    ]);
  });
});
