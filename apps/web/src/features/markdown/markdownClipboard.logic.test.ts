import { describe, expect, test } from "vitest";
import {
  chatMarkdownClipboardPayload,
  serializeMarkdownFragment,
  serializeTableElementToCsv,
  serializeTableElementToMarkdown,
} from "./markdownClipboard.logic.ts";

function fragment(html: string): HTMLElement {
  const div = document.createElement("div");
  div.innerHTML = html;
  return div;
}

describe("serialising rendered Markdown", () => {
  test("a reply with a heading, a tight list, a link and a ts fence", () => {
    const reply = fragment(`
      <h2>Plan</h2>
      <ul>
        <li>one</li>
        <li>two</li>
      </ul>
      <p>See <a href="https://x.dev/a" target="_blank">label<span class="chat-markdown-link-favicon" aria-hidden="true"><img src="i"></span></a></p>
      <div class="chat-markdown-codeblock" data-language="ts"><div class="chat-markdown-codeblock-header select-none">ts<button>Copy code</button></div><pre><code class="language-ts">const a = 1;
</code></pre></div>`);
    expect(serializeMarkdownFragment(reply)).toBe("## Plan\n\n- one\n- two\n\nSee [label](https://x.dev/a)\n\n```ts\nconst a = 1;\n```");
  });

  test.each([
    ["four backticks in code use a fence of five", '<pre><code class="language-md">````\nx\n````\n</code></pre>', "`````md\n````\nx\n````\n`````"],
    ["plain text code has no language", '<pre><code class="language-text">x\n</code></pre>', "```\nx\n```"],
    ["inline code with a backtick", "<p><code>a`b</code></p>", "``a`b``"],
    ["inline code starting with a backtick", "<p><code>`a</code></p>", "`` `a ``"],
    ["emphasis keeps white space outside", "<p>a<strong> b </strong><em>c</em><del>d</del><em> </em></p>", "a **b** *c*~~d~~"],
    ["a file chip writes its copy text", '<p><a class="chat-markdown-file-link" data-markdown-copy="[a.ts](src/a.ts)" href="/r/src/a.ts"><svg></svg>a.ts</a></p>', "[a.ts](src/a.ts)"],
    ["a skill chip writes its name", '<p>use <span data-markdown-copy="$deploy"><span>Deploy</span></span></p>', "use $deploy"],
    ["a non-web link writes its text", '<p><a href="#x">jump</a> <a href="https://y.dev">https://y.dev</a></p>', "jump https://y.dev"],
    ["images need alt and src", '<p><img alt="a" src="https://i/x.png"><img src="y"></p>', "![a](https://i/x.png)"],
    ["ordered lists number from start", '<ol start="3"><li><p>a</p><p>b</p></li><li><p>c</p></li></ol>', "3. a\n\n   b\n4. c"],
    ["task items write their boxes", '<ul><li class="task-list-item"><input type="checkbox" checked> done</li><li><input type="checkbox"> open</li></ul>', "- [x] done\n- [ ] open"],
    ["quotes prefix every line", "<blockquote><p>a</p><p>b</p></blockquote>", "> a\n>\n> b"],
    ["a rule and a break", "<p>a<br>b</p><hr>", "a\nb\n\n---"],
  ])("%s", (_name, html, expected) => {
    expect(serializeMarkdownFragment(fragment(html))).toBe(expected);
  });

  test.each([
    ["closed", "false", "<details>\n<summary>More</summary>\n\nhidden text\n</details>"],
    ["open", "true", "<details open>\n<summary>More</summary>\n\nhidden text\n</details>"],
  ])("a %s details section", (_name, open, expected) => {
    const details = fragment(
      `<div class="chat-markdown-details" data-markdown-details="" data-markdown-details-open="${open}"><button data-markdown-details-summary="">More</button><div><div data-markdown-details-content=""><p>hidden text</p></div></div></div>`,
    );
    expect(serializeMarkdownFragment(details)).toBe(expected);
  });
});

describe("tables", () => {
  const table = fragment(
    '<table><thead><tr><th style="text-align: center">a</th><th>b</th></tr></thead><tbody><tr><td>a, b</td><td>x | y</td></tr><tr><td>say "hi"</td><td>line\ntwo</td></tr></tbody></table>',
  ).firstElementChild!;

  test("as Markdown: alignment row and escaped pipes", () => {
    expect(serializeTableElementToMarkdown(table)).toBe("| a | b |\n| :---: | --- |\n| a, b | x \\| y |\n| say \"hi\" | line two |");
  });

  test("as CSV: quoted cells with commas and quotes", () => {
    expect(serializeTableElementToCsv(table)).toBe('a,b\n"a, b",x | y\n"say ""hi""",line two');
  });
});

describe("the clipboard payload", () => {
  test("a selection gives Markdown and cleaned HTML; an empty selection gives none", () => {
    const root = fragment('<p>Hello <strong>world</strong><button>Copy</button></p>');
    document.body.appendChild(root);
    const selection = window.getSelection()!;
    selection.removeAllRanges();
    const range = document.createRange();
    range.selectNodeContents(root);
    selection.addRange(range);
    expect(chatMarkdownClipboardPayload(selection)).toEqual({
      text: "Hello **world**",
      html: '<meta charset="utf-8"><p>Hello <strong>world</strong></p>',
    });
    selection.removeAllRanges();
    expect(chatMarkdownClipboardPayload(selection)).toBeNull();
    root.remove();
  });
});
