import type { Element } from "hast";
import { describe, expect, test, vi } from "vitest";
import { LRUCache } from "../../lib/lru.ts";
import { getSyntaxHighlighterPromise, TOKENIZE_TIME_LIMIT_MS } from "../../lib/syntaxHighlighting.ts";
import { CHAT_MARKDOWN_REHYPE_PLUGINS, CHAT_MARKDOWN_REMARK_PLUGINS } from "./chatMarkdown.logic.ts";
import {
  codeFenceFor,
  extractFenceLanguage,
  extractFenceTitle,
  extractHastCodeBlock,
  extractPreCodeMeta,
  highlightCacheKey,
  highlightCodeBlock,
  storeHighlightedCode,
} from "./markdownCode.logic.ts";
import { createMarkdownProcessor, runMarkdownProcessor } from "./markdownPipeline.logic.ts";

const processor = createMarkdownProcessor({ remarkPlugins: CHAT_MARKDOWN_REMARK_PLUGINS, rehypePlugins: CHAT_MARKDOWN_REHYPE_PLUGINS });
const firstPre = (source: string) => runMarkdownProcessor(processor, source).children.find((node): node is Element => node.type === "element")!;

describe("code blocks in the tree", () => {
  test("a fence gives its code, class and meta", () => {
    const pre = firstPre("```ts src/main.ts\nconst a = 1;\n```");
    expect(extractHastCodeBlock(pre)).toEqual({ className: "language-ts", code: "const a = 1;\n" });
    expect(extractPreCodeMeta(pre)).toBe("src/main.ts");
  });

  test("a pre with two children or a non-code child is no code block", () => {
    const pre = firstPre("<pre><code>a</code><code>b</code></pre>");
    expect(pre.tagName).toBe("pre");
    expect(extractHastCodeBlock(pre)).toBeNull();
    expect(extractHastCodeBlock(firstPre("<pre>plain</pre>"))).toBeNull();
  });

  test.each([
    ["language-ts", "ts"],
    ["x language-gitignore", "ini"],
    [undefined, "text"],
  ])("language of %s", (className, expected) => {
    expect(extractFenceLanguage(className)).toBe(expected);
  });

  test.each([
    ["title='my file.ts'", "my file.ts"],
    ["filename=x.rs", "x.rs"],
    ['FILE="a b.go" other', "a b.go"],
    ["ts src/main.ts", "src/main.ts"],
    ["{1,3} highlight", null],
    [undefined, null],
  ])("title of %s", (meta, expected) => {
    expect(extractFenceTitle(meta)).toBe(expected);
  });

  test("the fence is one longer than the longest run of three or more backticks", () => {
    expect(codeFenceFor("a `` b")).toBe("```");
    expect(codeFenceFor("````\nx")).toBe("`````");
  });
});

describe("highlighting and its cache", () => {
  const highlighter = { codeToHtml: (code: string, options: { lang: string; theme: string }) => `<pre>${options.lang}:${code}</pre>` };

  test("streaming HTML is never cached; settled HTML is and is found later, also while streaming", () => {
    const cache = new LRUCache<string>(500, 52_428_800);
    const input = { code: "x", language: "ts", themeName: "ravuvi-light", highlighter, cache };
    expect(highlightCodeBlock({ ...input, isStreaming: true })).toBe("<pre>ts:x</pre>");
    expect(cache.size).toBe(0);
    highlightCodeBlock({ ...input, isStreaming: false });
    expect(cache.get(highlightCacheKey("x", "ts", "ravuvi-light"))).toBe("<pre>ts:x</pre>");
    expect(highlightCodeBlock({ ...input, isStreaming: true, highlighter: null })).toBe("<pre>ts:x</pre>");
  });

  test("an entry estimated over 50 MiB is never cached", () => {
    const cache = new LRUCache<string>(500, 52_428_800);
    const code = "x".repeat(17_476_268);
    highlightCodeBlock({ code, language: "text", themeName: "ravuvi-dark", isStreaming: false, highlighter: { codeToHtml: () => "<pre/>" }, cache });
    expect(cache.size).toBe(0);
  });

  test("a throwing language warns and falls back to plain text", () => {
    const warn = vi.fn();
    const failing = { codeToHtml: (code: string, options: { lang: string }) => { if (options.lang !== "text") throw new Error("boom"); return `plain:${code}`; } };
    const html = highlightCodeBlock({ code: "a", language: "zz", themeName: "t", isStreaming: true, highlighter: failing, cache: new LRUCache(5, 100), warn });
    expect(html).toBe("plain:a");
    expect(warn).toHaveBeenCalledWith('Code highlighting failed for language "zz", falling back to plain text.', "boom");
  });

  test("HTML whose line the time limit cut shows but is not kept: the next try that finishes is", async () => {
    const highlighter = await getSyntaxHighlighterPromise("ts");
    const cache = new LRUCache<string>(500, 52_428_800);
    const input = { code: "const answer = compute(42);", language: "ts", themeName: "ravuvi-dark", isStreaming: false, highlighter, cache };
    const key = highlightCacheKey(input.code, input.language, input.themeName);
    // a loaded machine: every reading of the clock finds the limit passed, so the highlighter gives up on the line
    let clock = 0;
    const slow = vi.spyOn(Date, "now").mockImplementation(() => (clock += TOKENIZE_TIME_LIMIT_MS + 1));
    const onCut = vi.fn();
    // while the message streams the next token highlights it again anyway; once settled, the caller is told
    highlightCodeBlock({ ...input, isStreaming: true, onCut });
    expect(onCut).not.toHaveBeenCalled();
    const cut = highlightCodeBlock({ ...input, onCut });
    expect(onCut).toHaveBeenCalledTimes(1);
    slow.mockRestore();
    // the whole line is one token, in one colour
    expect(cut).toMatch(/<span class="line"><span style="color:#[0-9A-F]{6}">const answer = compute\(42\);<\/span><\/span>/i);
    expect(cache.size).toBe(0);
    // and one where the clock stands still: nothing is cut (a loaded machine can pass the real limit here too)
    const still = vi.spyOn(Date, "now").mockReturnValue(0);
    const whole = highlightCodeBlock({ ...input, onCut });
    still.mockRestore();
    expect(onCut).toHaveBeenCalledTimes(1);
    expect(whole).toContain("> compute</span>");
    expect(cache.get(key)).toBe(whole);
    // the worker's cut reply is not kept either
    const other = new LRUCache<string>(500, 52_428_800);
    storeHighlightedCode(key, { html: cut!, cut: true }, input.code, other);
    expect(other.size).toBe(0);
    // the first highlighter of the file starts cold with the TypeScript grammar: seconds on a loaded two-core machine
  }, 20_000);

  test("gitignore highlights with the ini grammar; an unsupported language as plain text", async () => {
    const language = extractFenceLanguage("language-gitignore");
    const ini = await getSyntaxHighlighterPromise(language);
    expect(ini.language).toBe("ini");
    const html = ini.codeToHtml("[core]\nkey = value", { lang: language, theme: "ravuvi-light" });
    expect(html).toContain('class="shiki ravuvi-light"');
    expect(html).toMatch(/style="color:#[0-9A-F]{6}">\[core\]|color:#[0-9A-F]{6}">core/i);
    const unknown = await getSyntaxHighlighterPromise("no-such-language");
    expect(unknown.language).toBe("text");
    expect(unknown.codeToHtml("<b>", { lang: "no-such-language", theme: "ravuvi-dark" })).toContain("&#x3C;b>");
    expect(getSyntaxHighlighterPromise("ts")).toBe(getSyntaxHighlighterPromise("typescript"));
  });
});
