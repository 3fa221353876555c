// One result line of content search: the line in its file's syntax colours, the matched ranges marked on top. A line
// is drawn plain first (and stays plain when highlighting fails); its tokens are made in short slices between frames,
// top rows first, so a hundred new rows never hold the page in one long task. Tokens are kept per line for the page.
import type { ProjectContentMatch } from "@kavri/contracts";
import { createEffect, createRenderEffect, createSignal, onCleanup, untrack, type JSX } from "solid-js";
import { languageFromPath } from "../../lib/languageFromPath.ts";
import { getSyntaxHighlighterPromise, type SyntaxHighlighter } from "../../lib/syntaxHighlighting.ts";
import { resolveDiffThemeName } from "../../lib/syntaxThemes.ts";
import {
  normalizeSearchLineRanges,
  searchLineTokenStyle,
  splitSearchLineToken,
  type SearchLineRange,
  type SearchLineToken,
} from "./projectContentSearch.logic.ts";

type Tokens = ReadonlyArray<SearchLineToken>;
type Theme = "light" | "dark";

const TOKEN_CACHE_LIMIT = 5_000;
const SLICE_MS = 6;
const tokenCache = new Map<string, Tokens>();
const cacheKey = (theme: Theme, language: string, line: string) => `${theme}\u0000${language}\u0000${line}`;

interface TokenJob {
  readonly key: string;
  readonly line: string;
  readonly language: string;
  readonly theme: Theme;
  readonly highlighter: SyntaxHighlighter;
  cancelled: boolean;
  readonly done: (tokens: Tokens) => void;
}

const queue: TokenJob[] = [];
let pumping = false;

const tokenize = (job: TokenJob): Tokens => {
  try {
    const first = job.highlighter.codeToTokens(job.line, { lang: job.language, theme: resolveDiffThemeName(job.theme) })[0];
    return first && first.length > 0 ? first : [{ content: job.line }];
  } catch {
    return [{ content: job.line }];
  }
};

const pump = () => {
  const deadline = performance.now() + SLICE_MS;
  while (queue.length > 0 && performance.now() < deadline) {
    const job = queue.shift()!;
    if (job.cancelled) continue;
    let tokens = tokenCache.get(job.key);
    if (!tokens) {
      tokens = tokenize(job);
      if (tokenCache.size >= TOKEN_CACHE_LIMIT) tokenCache.delete(tokenCache.keys().next().value!);
      tokenCache.set(job.key, tokens);
    }
    job.done(tokens);
  }
  if (queue.length > 0) setTimeout(pump, 0);
  else pumping = false;
};

const enqueue = (job: TokenJob) => {
  queue.push(job);
  if (pumping) return;
  pumping = true;
  setTimeout(pump, 0);
};

/** The line's tokens once made: from the cache at once, else after the grammar has loaded and a slice has run. */
function createLineTokens(line: () => string, path: () => string, theme: () => Theme): () => Tokens | null {
  const language = () => languageFromPath(path());
  const key = () => cacheKey(theme(), language(), line());
  const [tokens, setTokens] = createSignal<Tokens | null>(untrack(() => tokenCache.get(key()) ?? null));
  createEffect(() => {
    const cached = tokenCache.get(key());
    if (cached) {
      setTokens(() => cached);
      return;
    }
    setTokens(null);
    const request = { key: key(), line: line(), language: language(), theme: theme() };
    let cancelled = false;
    let queued: TokenJob | null = null;
    getSyntaxHighlighterPromise(request.language).then(
      (highlighter) => {
        if (cancelled) return;
        queued = { ...request, highlighter, cancelled: false, done: (made) => setTokens(() => made) };
        enqueue(queued);
      },
      () => undefined,
    );
    onCleanup(() => {
      cancelled = true;
      if (queued) queued.cancelled = true;
    });
  });
  return tokens;
}

const MARK_CLASS = "rounded-[2px] bg-amber-300/45 text-inherit dark:bg-amber-400/30";

/**
 * Writes the line's pieces into `element`: a span per coloured piece, a mark per matched piece (keeping the token's
 * colour). Built as plain DOM in one pass, since hundreds of rows each hold dozens of pieces that never change alone.
 */
export function writeSearchLine(element: HTMLElement, ranges: ReadonlyArray<SearchLineRange>, tokens: Tokens): void {
  const fragment = document.createDocumentFragment();
  let offset = 0;
  for (const token of tokens) {
    const style = searchLineTokenStyle(token);
    for (const segment of splitSearchLineToken(token, offset, ranges)) {
      const piece = document.createElement(segment.matched ? "mark" : "span");
      if (segment.matched) {
        piece.className = MARK_CLASS;
        piece.dataset.slot = "search-line-match";
      }
      if (style.color) piece.style.color = style.color;
      if (style["font-style"]) piece.style.fontStyle = style["font-style"];
      if (style["font-weight"]) piece.style.fontWeight = style["font-weight"];
      if (style["text-decoration"]) piece.style.textDecoration = style["text-decoration"];
      piece.textContent = segment.text;
      fragment.append(piece);
    }
    offset += token.content.length;
  }
  element.replaceChildren(fragment);
}

export function HighlightedSearchLine(props: { readonly match: ProjectContentMatch; readonly path: string; readonly theme: Theme }): JSX.Element {
  const tokens = createLineTokens(
    () => props.match.lineContent,
    () => props.path,
    () => props.theme,
  );
  const element = (
    <span class="block min-w-0 truncate whitespace-pre font-mono text-xs" data-slot="search-line" data-highlighted={tokens() ? "true" : undefined} />
  ) as HTMLSpanElement;
  createRenderEffect(() => {
    const line = props.match.lineContent;
    writeSearchLine(element, normalizeSearchLineRanges(props.match.matchRanges, line.length), tokens() ?? [{ content: line }]);
  });
  return element;
}
