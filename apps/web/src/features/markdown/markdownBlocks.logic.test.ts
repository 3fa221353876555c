import { describe, expect, test } from "vitest";
import { splitMarkdownBlocks, stripInlineCodeSpans } from "./markdownBlocks.logic.ts";

const texts = (input: string) => splitMarkdownBlocks(input).map((block) => block.text);

describe("splitMarkdownBlocks", () => {
  test("two paragraphs split after the blank line", () => {
    expect(splitMarkdownBlocks("a\n\nb")).toEqual([
      { text: "a\n\n", offset: 0 },
      { text: "b", offset: 3 },
    ]);
  });

  test.each([
    ["two bullets around a blank stay one list", "- a\n\n- b", ["- a\n\n- b"]],
    ["a paragraph after a list splits", "- a\n\nnext", ["- a\n\n", "next"]],
    ["a blank inside a fence never splits", "```\na\n\nb\n```\n\nafter", ["```\na\n\nb\n```\n\n", "after"]],
    ["a shorter closing fence does not close", "````\na\n```\n\nb", ["````\na\n```\n\nb"]],
    ["a longer closing fence closes", "```\na\n````\n\nb", ["```\na\n````\n\n", "b"]],
    ["a tilde run never closes a backtick fence", "```\na\n~~~\n\nb", ["```\na\n~~~\n\nb"]],
    ["Map<K, V> in backticks splits normally", "use `Map<K, V>` here\n\nnext\n\nlast", ["use `Map<K, V>` here\n\n", "next\n\n", "last"]],
    ["Map<K, V> outside backticks stops splitting", "a\n\nuse Map<K, V> here\n\nnext\n\nlast", ["a\n\n", "use Map<K, V> here\n\nnext\n\nlast"]],
    ["an escaped backtick opens no code span", "a \\`x <b>y</b>`\n\nnext", ["a \\`x <b>y</b>`\n\nnext"]],
    ["html stays with everything after it", "<details>\n\ninside\n\n</details>", ["<details>\n\ninside\n\n</details>"]],
    ["a footnote keeps one block", "a[^1]\n\n[^1]: note", ["a[^1]\n\n[^1]: note"]],
    ["a reference definition keeps one block", "[x]\n\n[x]: http://a", ["[x]\n\n[x]: http://a"]],
    ["a definition inside a quote keeps one block", "[x]\n\n> [x]: http://a", ["[x]\n\n> [x]: http://a"]],
    ["a definition inside a list item keeps one block", "[x]\n\n1. - [x]: http://a", ["[x]\n\n1. - [x]: http://a"]],
    ["a definition whose label runs over two lines keeps one block", "[a b]\n\n[a\nb]: http://a", ["[a b]\n\n[a\nb]: http://a"]],
    ["a definition whose label holds an escaped bracket keeps one block", "[a\\]b]\n\n[a\\]b]: http://a", ["[a\\]b]\n\n[a\\]b]: http://a"]],
    ["an indexed name before a colon is no definition", "a[0]: b\n\nnext", ["a[0]: b\n\n", "next"]],
    ["CRLF blank lines count as blank", "a\r\n \t\r\nb", ["a\r\n \t\r\n", "b"]],
    ["an indented fence met by an unindented line stops", "- x\n\n  ```\n  code\nplain\n\nmore", ["- x\n\n  ```\n  code\nplain\n\nmore"]],
    ["an unindented marker after an indented fence stops", "* a\n  ```\n```\n\nb\n\nc", ["* a\n  ```\n```\n\nb\n\nc"]],
    ["a list marker after indented code does not split", "    code\n\n2. item", ["    code\n\n2. item"]],
    ["empty text is one empty block", "", [""]],
  ])("%s", (_name, input, expected) => {
    expect(texts(input)).toEqual(expected);
  });

  test("offsets point into the whole text", () => {
    const input = "# t\n\npara\n\n```ts\nx\n```\n";
    for (const block of splitMarkdownBlocks(input)) expect(input.slice(block.offset, block.offset + block.text.length)).toBe(block.text);
  });
});

test.each([
  ["a closed span goes", "`a` b", " b"],
  ["a double-backtick span holding a backtick goes", "``a`b`` c", " c"],
  ["an unclosed run stays literal", "`open only", "`open only"],
  ["an escaped backtick stays and the next pair is a span", "\\`x` y`", "\\`x"],
])("stripInlineCodeSpans: %s", (_name, input, expected) => {
  expect(stripInlineCodeSpans(input)).toBe(expected);
});
