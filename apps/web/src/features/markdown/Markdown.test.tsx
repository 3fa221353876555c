import { render } from "@solidjs/testing-library";
import { createSignal, type JSX } from "solid-js";
import { describe, expect, test } from "vitest";
import { Markdown } from "./Markdown.tsx";
import { MARKDOWN_CHILDREN, markdownParseCounters, type MarkdownVChild, type MarkdownVNode } from "./markdownPipeline.logic.ts";
import { renderMarkdownChildren, renderStaticMarkdownChild } from "./markdownRender.ts";

describe("Markdown parse reuse", () => {
  test("settled text that renders again is not parsed again; live text is parsed every time", () => {
    const text = `settled **text** ${Math.random()}`;
    const before = markdownParseCounters.parses;
    const first = render(() => <Markdown live={false}>{text}</Markdown>);
    const second = render(() => <Markdown live={false}>{text}</Markdown>);
    expect(markdownParseCounters.parses - before).toBe(1);
    expect(second.container.innerHTML).toBe(first.container.innerHTML);
    expect(second.container.querySelector("strong")!.textContent).toBe("text");
    const live = markdownParseCounters.parses;
    render(() => <Markdown>{text}</Markdown>);
    render(() => <Markdown>{text}</Markdown>);
    expect(markdownParseCounters.parses - live).toBe(2);
  });
});

describe("Markdown live rendering", () => {
  test("appending to the last paragraph keeps its element and text node; a heading replaces it", () => {
    const [source, setSource] = createSignal("first\n\nsecond");
    const { container } = render(() => <Markdown>{source()}</Markdown>);
    const paragraph = container.querySelectorAll("p")[1]!;
    const text = paragraph.firstChild!;
    setSource("first\n\nsecond and more");
    expect(container.querySelectorAll("p")[1]).toBe(paragraph);
    expect(paragraph.firstChild).toBe(text);
    expect(text.textContent).toBe("second and more");
    setSource("first\n\n# second and more");
    expect(container.querySelectorAll("p")).toHaveLength(1);
    expect(container.querySelector("h1")!.textContent).toBe("second and more");
  });

  test("unsafe link protocols render with an empty href; safe and relative ones stay", () => {
    const { container } = render(() => <Markdown>{"[a](javascript:alert(1)) [b](MAILTO:x@y) [c](/a:b) [d](?q=a:b) [e](#a:b)"}</Markdown>);
    expect([...container.querySelectorAll("a")].map((a) => a.getAttribute("href"))).toEqual(["", "MAILTO:x@y", "/a:b", "?q=a:b", "#a:b"]);
  });

  test("without an HTML plugin an inline tag shows as literal text", () => {
    const { container } = render(() => <Markdown>{"a <b onclick=\"x()\">b</b>"}</Markdown>);
    expect(container.querySelector("b")).toBeNull();
    expect(container.textContent).toBe('a <b onclick="x()">b</b>');
  });

  test("empty and absent sources render nothing", () => {
    const [source, setSource] = createSignal<string | null>(null);
    const { container } = render(() => <Markdown>{source()}</Markdown>);
    expect(container.innerHTML).toBe("");
    setSource("");
    expect(container.innerHTML).toBe("");
  });

  test("a component keeps its instance while its key and type survive", () => {
    let created = 0;
    const Code = (props: { children?: JSX.Element; class?: string }) => {
      created += 1;
      return <code data-class={props.class}>{props.children}</code>;
    };
    const [source, setSource] = createSignal("`a`");
    const { container } = render(() => <Markdown components={{ code: Code }}>{source()}</Markdown>);
    setSource("`ab` and more");
    expect(created).toBe(1);
    expect(container.querySelector("code")!.textContent).toBe("ab");
  });

  test("static mode renders once with the same output", () => {
    const { container } = render(() => <Markdown live={false}>{"*a* [b](https://x.dev)"}</Markdown>);
    expect(container.innerHTML).toBe('<p><em>a</em> <a href="https://x.dev">b</a></p>');
  });

  test("rendering a combined element list throws the documented message", () => {
    expect(() =>
      render(() => (
        <Markdown allowedElements={["p"]} disallowedElements={["a"]}>
          a
        </Markdown>
      )),
    ).toThrow("Unexpected combined `allowedElements` and `disallowedElements`, expected one or the other");
  });
});

describe("keyed children", () => {
  const node = (type: string, key: string | undefined, props: Record<string, unknown> = {}, children?: MarkdownVChild[]): MarkdownVNode => ({
    type,
    key,
    props: children ? { ...props, children } : props,
  });

  test("a duplicate key renders both children", () => {
    const list = [node("p", "p-0", {}, ["one"]), "x", node("b", "b-0"), node("p", "p-0", {}, ["two"])];
    const { container } = render(() => <div>{renderMarkdownChildren(() => list)}</div>);
    expect(container.textContent).toBe("onextwo");
    expect(container.querySelectorAll("p")).toHaveLength(2);
  });

  test("string event handlers are never installed, live or static", () => {
    const element = node("p", "p-0", { onclick: "window.__hit = 1", title: "t" }, ["x"]);
    const { container } = render(() => <div>{renderMarkdownChildren(() => [element])}{renderStaticMarkdownChild(element)}</div>);
    for (const p of container.querySelectorAll("p")) {
      expect(p.hasAttribute("onclick")).toBe(false);
      expect(p.getAttribute("title")).toBe("t");
    }
  });

  test("a vanished attribute is removed and children follow the keys", () => {
    const [list, setList] = createSignal<MarkdownVChild[]>([node("a", "a-0", { href: "/x", class: "c" }, ["x"])]);
    const { container } = render(() => <div>{renderMarkdownChildren(list)}</div>);
    const anchor = container.querySelector("a")!;
    setList([node("i", "i-0", {}, ["new"]), node("a", "a-0", { href: "/y" }, ["y"])]);
    expect(container.querySelector("a")).toBe(anchor);
    expect(anchor.getAttribute("href")).toBe("/y");
    expect(anchor.hasAttribute("class")).toBe(false);
    expect(container.innerHTML).toBe('<div><i>new</i><a href="/y">y</a></div>');
  });

  test("components get live props, MARKDOWN_CHILDREN and children owned by the node", () => {
    let seen: unknown;
    const Summary = (props: Record<string | symbol, unknown>) => {
      const descriptions = props[MARKDOWN_CHILDREN] as () => readonly MarkdownVChild[];
      seen = () => descriptions().length;
      return <span data-open={String(props.open)}>{props.open ? (props.children as JSX.Element) : null}</span>;
    };
    const [open, setOpen] = createSignal(true);
    const list = () => [{ type: Summary, key: "s-0", props: { open: open(), children: ["a", "b"] } } as MarkdownVNode];
    const { container } = render(() => <div>{renderMarkdownChildren(list)}</div>);
    const first = container.querySelector("span")!.firstChild;
    expect(container.textContent).toBe("ab");
    setOpen(false);
    expect(container.querySelector("span")!.dataset.open).toBe("false");
    setOpen(true);
    expect(container.querySelector("span")!.firstChild).toBe(first);
    expect((seen as () => number)()).toBe(2);
  });
});
