// One result line of content search: the line in its file's syntax colours, the matched ranges marked on top. Until
// the file's grammar has loaded (and whenever highlighting fails) the line is one plain token with its marks.
import type { ProjectContentMatch } from "@kavri/contracts";
import { createMemo, createSignal, For, type JSX } from "solid-js";
import { languageFromPath } from "../../lib/languageFromPath.ts";
import { getSyntaxHighlighterPromise, type SyntaxHighlighter } from "../../lib/syntaxHighlighting.ts";
import { resolveDiffThemeName } from "../../lib/syntaxThemes.ts";
import {
  normalizeSearchLineRanges,
  searchLineTokenStyle,
  splitSearchLineToken,
  type SearchLineToken,
} from "./projectContentSearch.logic.ts";

// Loaded highlighters by language, so rows drawn after the first load are coloured in their first frame.
const loaded = new Map<string, SyntaxHighlighter>();
const [loadVersion, setLoadVersion] = createSignal(0);

const highlighterFor = (language: string): SyntaxHighlighter | null => {
  loadVersion();
  const ready = loaded.get(language);
  if (ready) return ready;
  getSyntaxHighlighterPromise(language).then(
    (highlighter) => {
      if (loaded.has(language)) return;
      loaded.set(language, highlighter);
      setLoadVersion((version) => version + 1);
    },
    () => undefined,
  );
  return null;
};

const lineTokens = (line: string, path: string, theme: "light" | "dark"): ReadonlyArray<SearchLineToken> => {
  const plain = [{ content: line }];
  const language = languageFromPath(path);
  const highlighter = highlighterFor(language);
  if (!highlighter) return plain;
  try {
    const first = highlighter.codeToTokens(line, { lang: language, theme: resolveDiffThemeName(theme) })[0];
    return first && first.length > 0 ? first : plain;
  } catch {
    return plain;
  }
};

export function HighlightedSearchLine(props: { readonly match: ProjectContentMatch; readonly path: string; readonly theme: "light" | "dark" }): JSX.Element {
  const pieces = createMemo(() => {
    const line = props.match.lineContent;
    const ranges = normalizeSearchLineRanges(props.match.matchRanges, line.length);
    let offset = 0;
    return lineTokens(line, props.path, props.theme).map((token) => {
      const segments = splitSearchLineToken(token, offset, ranges);
      offset += token.content.length;
      return { style: searchLineTokenStyle(token) as JSX.CSSProperties, segments };
    });
  });
  return (
    <span class="block min-w-0 truncate whitespace-pre font-mono text-xs" data-slot="search-line">
      <For each={pieces()}>
        {(piece) => (
          <For each={piece.segments}>
            {(segment) =>
              segment.matched ? (
                <mark class="rounded-[2px] bg-amber-300/45 dark:bg-amber-400/30" style={piece.style} data-slot="search-line-match">
                  {segment.text}
                </mark>
              ) : (
                <span style={piece.style}>{segment.text}</span>
              )
            }
          </For>
        )}
      </For>
    </span>
  );
}
