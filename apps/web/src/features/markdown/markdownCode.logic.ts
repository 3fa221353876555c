// Fenced code of chat Markdown: reading the code block out of the HTML tree, its language and title, and the
// page-wide cache of highlighted HTML.
import type { Element, Nodes as HastNodes } from "hast";
import { LRUCache } from "../../lib/lru.ts";
import { highlightCodeToHtml, type HighlightedHtml } from "../../lib/syntaxHighlighting.ts";
import { fnv1a32 } from "./pathHelpers.logic.ts";

export interface HastCodeBlock {
  className?: string;
  code: string;
}

export function hastTextContent(node: HastNodes): string {
  if (node.type === "text") return node.value;
  if (node.type === "element" || node.type === "root") return node.children.map((child) => hastTextContent(child)).join("");
  return "";
}

export function extractHastCodeBlock(node: HastNodes | null | undefined): HastCodeBlock | null {
  if (!node || node.type !== "element" || node.tagName !== "pre") return null;
  if (node.children.length !== 1) return null;
  const code = node.children[0]!;
  if (code.type !== "element" || code.tagName !== "code") return null;
  const className = code.properties.className;
  const block: HastCodeBlock = { code: hastTextContent(code) };
  if (Array.isArray(className)) block.className = className.join(" ");
  else if (typeof className === "string") block.className = className;
  return block;
}

export function extractFenceLanguage(className: string | null | undefined): string {
  const match = /(?:^|\s)language-([^\s]+)/.exec(className ?? "");
  const language = match ? match[1]! : "text";
  // There is no gitignore grammar; ini reads close.
  return language === "gitignore" ? "ini" : language;
}

export function extractPreCodeMeta(pre: Element | null | undefined): string | undefined {
  const code = pre?.children.find((child): child is Element => child.type === "element" && child.tagName === "code");
  if (!code) return undefined;
  const meta = code.properties.dataCodeMeta ?? (code.data as { meta?: unknown } | undefined)?.meta;
  if (typeof meta !== "string" || meta.trim() === "") return undefined;
  return meta.trim();
}

const TITLE_ATTRIBUTE = /(?:^|\s)(?:title|file(?:name)?)=(?:"([^"]+)"|'([^']+)'|(\S+))/i;
const FILE_NAME_TOKEN = /^[\w@][\w@./-]*\.[A-Za-z0-9]+$/;

export function extractFenceTitle(meta: string | null | undefined): string | null {
  if (!meta) return null;
  const attribute = TITLE_ATTRIBUTE.exec(meta);
  if (attribute) return attribute[1] ?? attribute[2] ?? attribute[3] ?? null;
  return meta.split(/\s+/).find((token) => FILE_NAME_TOKEN.test(token)) ?? null;
}

export const HIGHLIGHT_CACHE_MAX_ENTRIES = 500;
export const HIGHLIGHT_CACHE_MAX_BYTES = 52_428_800;

/** Highlighted HTML of settled code blocks, shared by the whole page so history scrolled back reuses it. */
export const highlightCache = new LRUCache<string>(HIGHLIGHT_CACHE_MAX_ENTRIES, HIGHLIGHT_CACHE_MAX_BYTES);

export function highlightCacheKey(code: string, language: string, themeName: string): string {
  return `${fnv1a32(code).toString(36)}:${code.length}:${language}:${themeName}`;
}

export function estimateHighlightSize(html: string, code: string): number {
  return Math.max(html.length * 2, code.length * 3);
}

export interface HighlightInput {
  code: string;
  language: string;
  themeName: string;
  isStreaming: boolean;
  highlighter: { codeToHtml(code: string, options: { lang: string; theme: string }): string } | null;
  cache?: LRUCache<string>;
  warn?: (message: string, detail: unknown) => void;
  /** Called when a settled block's HTML may have had a line cut by the time limit, so the caller can try again. */
  onCut?: () => void;
}

/**
 * The HTML of a code block: the cached HTML for its key (also while streaming), else the highlighter's, with a
 * plain-text retry when the language fails; stored in the cache only once the message has settled.
 */
export function highlightCodeBlock(input: HighlightInput): string | null {
  const cache = input.cache ?? highlightCache;
  const key = highlightCacheKey(input.code, input.language, input.themeName);
  const cached = cache.get(key);
  if (cached !== null) return cached;
  if (!input.highlighter) return null;
  const highlighted = highlightCodeToHtml(input.highlighter, input.code, input.language, input.themeName, input.warn);
  if (highlighted === null) return null;
  if (!input.isStreaming) {
    storeHighlightedCode(key, highlighted, input.code, cache);
    if (highlighted.cut) input.onCut?.();
  }
  return highlighted.html;
}

/**
 * A settled block whose highlight the time limit cut is highlighted again this long after, at most this many times:
 * the first try also compiles the grammar's expressions, and on a loaded machine its line can stay in one colour.
 */
export const CUT_HIGHLIGHT_RETRY_MS = 1_000;
export const CUT_HIGHLIGHT_RETRIES = 3;

/**
 * Keeps a settled block's HTML under its key (the first kept stays). HTML the time limit may have cut is not kept:
 * its line would stay in one colour wherever the code shows again, though the next try may well finish.
 */
export function storeHighlightedCode(key: string, highlighted: HighlightedHtml, code: string, cache: LRUCache<string> = highlightCache): void {
  if (highlighted.cut || cache.has(key)) return;
  cache.set(key, highlighted.html, estimateHighlightSize(highlighted.html, code));
}

/** The shortest backtick fence that can hold the code: one longer than its longest run of three or more. */
export function codeFenceFor(code: string): string {
  let longest = 0;
  for (const match of code.matchAll(/`{3,}/g)) longest = Math.max(longest, match[0].length);
  return "`".repeat(Math.max(3, longest + 1));
}

const USUAL_EXTENSIONS: Readonly<Record<string, string>> = {
  typescript: "ts", ts: "ts", tsx: "tsx", javascript: "js", js: "js", jsx: "jsx", python: "py", py: "py", rust: "rs",
  rs: "rs", ruby: "rb", rb: "rb", shellscript: "sh", shell: "sh", bash: "sh", sh: "sh", zsh: "sh", markdown: "md",
  md: "md", yaml: "yml", yml: "yml", csharp: "cs", "c#": "cs", cpp: "cpp", "c++": "cpp", kotlin: "kt", golang: "go",
  go: "go", dockerfile: "dockerfile", docker: "dockerfile", html: "html", css: "css", scss: "scss", json: "json",
  jsonc: "jsonc", toml: "toml", ini: "ini", sql: "sql", swift: "swift", java: "java", php: "php", lua: "lua",
  vue: "vue", svelte: "svelte", graphql: "graphql", terraform: "tf", powershell: "ps1", xml: "xml", zig: "zig",
};

/** A file name whose icon stands for the language: "file." and the language's usual extension. */
export function syntheticFileNameForLanguageId(language: string): string {
  const lower = language.toLowerCase();
  return `file.${USUAL_EXTENSIONS[lower] ?? lower}`;
}
