// Highlighted HTML of a tool's code sections: one highlighter per language (loaded on first use), cached by
// language, theme and code so a row opened again, or another row showing the same command, highlights nothing.
import { createMemo, createSignal, type Accessor } from "solid-js";
import { LRUCache } from "../../lib/lru.ts";
import { getSyntaxHighlighterPromise, highlightCodeToHtml, PLAIN_TEXT_LANGUAGE, type SyntaxHighlighter } from "../../lib/syntaxHighlighting.ts";
import { resolveDiffThemeName } from "../../lib/syntaxThemes.ts";

/** Highlighted snippets kept for the page; the oldest goes first. */
export const TOOL_OUTPUT_HIGHLIGHT_CACHE_ENTRIES = 300;

const cache = new LRUCache<string>(TOOL_OUTPUT_HIGHLIGHT_CACHE_ENTRIES, Number.POSITIVE_INFINITY);
const loaded = new Map<string, SyntaxHighlighter>();
const [loads, setLoads] = createSignal(0);

export const toolOutputHighlightKey = (language: string, themeName: string, code: string): string => `${language}\u0000${themeName}\u0000${code}`;

const request = (language: string) => {
  void getSyntaxHighlighterPromise(language).then(
    (highlighter) => {
      if (loaded.has(language)) return;
      loaded.set(language, highlighter);
      setLoads((count) => count + 1);
    },
    // Even plain text failed to load: the section stays plain monospace.
    () => undefined,
  );
};

/** The highlighted HTML of a code section, or null until its highlighter has loaded (or when highlighting fails). */
export function createToolOutputHighlight(input: Accessor<{ readonly code: string; readonly language: string | null; readonly theme: "light" | "dark" }>): Accessor<string | null> {
  return createMemo(() => {
    const { code, language: wanted, theme } = input();
    const language = wanted ?? PLAIN_TEXT_LANGUAGE;
    const themeName = resolveDiffThemeName(theme);
    const key = toolOutputHighlightKey(language, themeName, code);
    const hit = cache.get(key);
    if (hit !== null) return hit;
    loads();
    const highlighter = loaded.get(language);
    if (!highlighter) {
      request(language);
      return null;
    }
    const result = highlightCodeToHtml(highlighter, code, language, themeName);
    if (!result) return null;
    // A line the time limit cut short is shown, never kept as the code's colours.
    if (!result.cut) cache.set(key, result.html, 1);
    return result.html;
  });
}
