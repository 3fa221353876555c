import type { Element, Root } from "hast";
import { describe, expect, test } from "vitest";
import {
  CHAT_MARKDOWN_REHYPE_PLUGINS,
  CHAT_MARKDOWN_REMARK_PLUGINS,
} from "./chatMarkdown.logic.ts";
import {
  COMBINED_ELEMENT_LISTS_MESSAGE,
  createMarkdownProcessor,
  defaultUrlTransform,
  isVNode,
  markdownTreeToVNodes,
  MarkdownFragment,
  prepareMarkdownTree,
  runMarkdownProcessor,
  vnodeChildren,
  type MarkdownVNode,
} from "./markdownPipeline.logic.ts";

const plain = createMarkdownProcessor();
const chat = createMarkdownProcessor({ remarkPlugins: CHAT_MARKDOWN_REMARK_PLUGINS, rehypePlugins: CHAT_MARKDOWN_REHYPE_PLUGINS });

function elements(root: Root | Element, tag: string): Element[] {
  const found: Element[] = [];
  const walk = (node: Root | Element) => {
    for (const child of node.children) {
      if (child.type !== "element") continue;
      if (child.tagName === tag) found.push(child);
      walk(child);
    }
  };
  walk(root);
  return found;
}

describe("defaultUrlTransform", () => {
  test.each([
    ["javascript:alert(1)", ""],
    ["vbscript:x", ""],
    ["data:text/html,x", ""],
    ["MAILTO:x@y", "MAILTO:x@y"],
    ["https://a.b/c", "https://a.b/c"],
    ["/a:b", "/a:b"],
    ["?q=a:b", "?q=a:b"],
    ["#a:b", "#a:b"],
    ["relative/path", "relative/path"],
    ["httpx:x", ""],
  ])("%s", (url, expected) => {
    expect(defaultUrlTransform(url)).toBe(expected);
  });

  test("a link with an unsafe protocol gets an empty href after the post-pass", () => {
    const tree = prepareMarkdownTree(runMarkdownProcessor(plain, "[x](javascript:alert(1)) [m](MAILTO:x@y)"));
    expect(elements(tree, "a").map((a) => a.properties.href)).toEqual(["", "MAILTO:x@y"]);
  });
});

describe("prepareMarkdownTree", () => {
  test("combining allowed and disallowed elements throws", () => {
    const tree = runMarkdownProcessor(plain, "a");
    expect(() => prepareMarkdownTree(tree, { allowedElements: ["p"], disallowedElements: ["a"] })).toThrow(
      "Unexpected combined `allowedElements` and `disallowedElements`, expected one or the other",
    );
    expect(COMBINED_ELEMENT_LISTS_MESSAGE).toContain("expected one or the other");
  });

  test("without an HTML plugin an inline tag shows as literal text, or goes with skipHtml", () => {
    const shown = prepareMarkdownTree(runMarkdownProcessor(plain, "a <b>bold</b>"));
    expect(JSON.stringify(shown)).toContain('"value":"<b>"');
    expect(elements(shown, "b")).toEqual([]);
    const skipped = prepareMarkdownTree(runMarkdownProcessor(plain, "a <b>bold</b>"), { skipHtml: true });
    expect(JSON.stringify(skipped)).not.toContain("<b>");
  });

  test("a removed element is unwrapped or dropped with its subtree", () => {
    const unwrapped = prepareMarkdownTree(runMarkdownProcessor(plain, "*a* b"), { disallowedElements: ["em"], unwrapDisallowed: true });
    expect(elements(unwrapped, "em")).toEqual([]);
    expect(JSON.stringify(unwrapped)).toContain('"value":"a"');
    const dropped = prepareMarkdownTree(runMarkdownProcessor(plain, "*a* b"), { allowElement: (element) => element.tagName !== "em" });
    expect(JSON.stringify(dropped)).not.toContain('"value":"a"');
  });

  test("the caller's urlTransform sees the attribute and element", () => {
    const seen: string[] = [];
    prepareMarkdownTree(runMarkdownProcessor(plain, "[x](/a) ![i](/i.png)"), {
      urlTransform: (url, key, node) => {
        seen.push(`${node.tagName}.${key}=${url}`);
        return url;
      },
    });
    expect(seen).toEqual(["a.href=/a", "img.src=/i.png"]);
  });
});

describe("chat sanitising", () => {
  const render = (source: string) => prepareMarkdownTree(runMarkdownProcessor(chat, source));

  test("script goes with its content, unknown tags are unwrapped", () => {
    const tree = render("a <script>alert(1)</script> <marquee>m</marquee>");
    expect(JSON.stringify(tree)).not.toContain("alert");
    expect(elements(tree, "script")).toEqual([]);
    expect(elements(tree, "marquee")).toEqual([]);
    expect(JSON.stringify(tree)).toContain('"value":"m"');
  });

  test("event handler attributes, title and unsafe image sources go; ids are prefixed", () => {
    const tree = render('<p onclick="x()" title="t" id="n">p</p>\n\n<img src="javascript:x" alt="a">');
    const p = elements(tree, "p")[0]!;
    expect(p.properties.onClick).toBeUndefined();
    expect(p.properties.title).toBeUndefined();
    expect(p.properties.id).toBe("user-content-n");
    expect(elements(tree, "img")[0]!.properties.src).toBeUndefined();
  });

  test("fence meta, inline marks, file links and task boxes pass", () => {
    const tree = render("```ts title=\"a.ts\"\nx\n```\n\n`y` [f](file:///tmp/a.ts) [`in link`](https://x.dev)\n\n- [x] done");
    const codes = elements(tree, "code");
    expect(codes[0]!.properties.dataCodeMeta).toBe('title="a.ts"');
    expect(codes[0]!.properties.dataInlineCode).toBeUndefined();
    expect(codes[1]!.properties.dataInlineCode).toBe("");
    expect(codes[2]!.properties.dataInlineCode).toBeUndefined();
    const sanitised = runMarkdownProcessor(chat, "[f](file:///tmp/a.ts)");
    expect(elements(sanitised, "a")[0]!.properties.href).toBe("file:///tmp/a.ts");
    const input = elements(tree, "input")[0]!;
    expect(input.properties).toMatchObject({ type: "checkbox", checked: true, disabled: true });
  });

  test("a fence starting with an empty line keeps it, with or without raw HTML in the text", () => {
    const code = (source: string) => elements(render(source), "code")[0]!.children.map((child) => ("value" in child ? child.value : "")).join("");
    expect(code("```\n\nx\n```")).toBe("\nx\n");
    expect(code("```\n\nx\n```\n<b>html</b>")).toBe("\nx\n");
    expect(code("- item\n\n  ```\n\n  x\n  ```\n\n<i>html</i>")).toBe("\nx\n");
  });

  test("list items keep their source position through the HTML parser and sanitiser", () => {
    const tree = render("a\n\n- [ ] one\n- [ ] two");
    expect(elements(tree, "li").map((li) => li.position?.start.offset)).toEqual([3, 13]);
  });
});

describe("markdownTreeToVNodes", () => {
  test("keys count earlier siblings of the same tag; table whitespace goes; align becomes a style", () => {
    const tree = prepareMarkdownTree(runMarkdownProcessor(chat, "p1\n\n# h\n\np2\n\n| a | b |\n|:-:|---|\n| 1 | 2 |"));
    const root = markdownTreeToVNodes(tree, { table: "table" });
    expect(root.type).toBe(MarkdownFragment);
    const keys = vnodeChildren(root.props).filter(isVNode).map((node) => node.key);
    expect(keys).toEqual(["p-0", "h1-0", "p-1", "table-0"]);
    const table = vnodeChildren(root.props).filter(isVNode)[3]!;
    const thead = vnodeChildren(table.props)[0] as MarkdownVNode;
    expect(vnodeChildren(table.props).every(isVNode)).toBe(true);
    const row = vnodeChildren(thead.props)[0] as MarkdownVNode;
    expect(vnodeChildren(row.props).map((cell) => (cell as MarkdownVNode).key)).toEqual(["th-0", "th-1"]);
    const firstCell = vnodeChildren(row.props)[0] as MarkdownVNode;
    expect(firstCell.props.style).toEqual({ "text-align": "center" });
    expect(firstCell.props.align).toBeUndefined();
  });

  test("attributes use HTML names; components replace tags; node is passed", () => {
    const tree = prepareMarkdownTree(runMarkdownProcessor(chat, "```ts\nx\n```"));
    const Pre = () => null;
    const root = markdownTreeToVNodes(tree, { pre: Pre });
    const pre = vnodeChildren(root.props)[0] as MarkdownVNode;
    expect(pre.type).toBe(Pre);
    expect(pre.props.node?.tagName).toBe("pre");
    const code = vnodeChildren(pre.props)[0] as MarkdownVNode;
    expect(code.props.class).toBe("language-ts");
  });
});
