// Fenced code as a card: a header with the title and wrap/copy actions above the highlighted code. The plain
// `pre` shows until the language's grammar has loaded, and stays when it cannot load.
import { createMemo, createSignal, onCleanup, Show, untrack, type JSX } from "solid-js";
import { getSyntaxHighlighterPromise, resolveBundledLanguage, type SyntaxHighlighter } from "../../lib/syntaxHighlighting.ts";
import { CHROME_ACTION_CLASS } from "./chipStyles.ts";
import { checkIcon, copyIcon, wrapTextIcon } from "./chromeIcons.ts";
import { RavuviEntryIcon } from "./fileTagChip.tsx";
import { MarkdownToggleAction, MarkdownTooltip } from "./markdownTooltip.tsx";
import { frameScheduler } from "./frameQueue.ts";
import { offThreadHighlighter } from "../../lib/offThreadHighlighting.ts";
import {
  extractFenceLanguage,
  highlightCache,
  highlightCacheKey,
  highlightCodeBlock,
  storeHighlightedCode,
  CUT_HIGHLIGHT_RETRIES,
  CUT_HIGHLIGHT_RETRY_MS,
  syntheticFileNameForLanguageId,
} from "./markdownCode.logic.ts";
import { createCopiedFeedback, reportMarkdownActionFailure, useChatMarkdownServices } from "./markdownServices.ts";

const loadedHighlighters = new Map<string, SyntaxHighlighter>();

/** Whether the highlighter for a language is already loaded (read synchronously, so a rebuilt block never flashes). */
export function loadedHighlighterFor(language: string): SyntaxHighlighter | undefined {
  return loadedHighlighters.get(resolveBundledLanguage(language) ?? "text");
}

/**
 * An icon that re-mounts (playing its entrance animation) when `id` changes. The first icon shows still: played as
 * each code card and table of a long message is drawn, the animation restyled and repainted its group for ten frames.
 */
export function IconSwap(props: { id: unknown; children: JSX.Element; class?: string }): JSX.Element {
  let swapped = false;
  return createMemo(() => {
    String(props.id);
    const className = `${swapped ? "t-icon-swap " : ""}inline-flex ${props.class ?? ""}`.trim();
    swapped = true;
    return <span class={className}>{props.children}</span>;
  }) as unknown as JSX.Element;
}

export interface ShikiCodeBlockProps {
  className?: string | undefined;
  code: string;
  themeName: string;
  isStreaming: boolean;
  fallback: JSX.Element;
}

export function ShikiCodeBlock(props: ShikiCodeBlockProps): JSX.Element {
  const language = createMemo(() => extractFenceLanguage(props.className));
  const [failed, setFailed] = createSignal(false);
  let disposed = false;
  onCleanup(() => {
    disposed = true;
  });
  // bumped when a grammar this block waited for has loaded and the frame scheduler reaches the block
  const [loads, setLoads] = createSignal(0);
  let waitingFor: string | undefined;
  // The page's own highlighter, for code still being written (a token at a time, each answered at once).
  const pageHighlighter = (lang: string): SyntaxHighlighter | null => {
    loads();
    const key = resolveBundledLanguage(lang) ?? "text";
    const loaded = loadedHighlighters.get(key);
    if (loaded) return loaded;
    if (waitingFor === key) return null;
    waitingFor = key;
    getSyntaxHighlighterPromise(lang).then(
      (ready) => {
        if (!loadedHighlighters.has(key)) loadedHighlighters.set(key, ready);
        // blocks that waited for the grammar highlight a few a frame, in the frames' shared budget
        frameScheduler.add(() => {
          if (!disposed) setLoads((count) => count + 1);
        });
      },
      () => {
        if (!disposed) setFailed(true);
      },
    );
    return null;
  };
  // A block written live stays on the page's highlighter when the message settles (its colours never blink out).
  const mountedSettled = !untrack(() => props.isStreaming);
  // Settled code is highlighted in the worker; its HTML lands through the frame scheduler, the plain code showing
  // meanwhile (the same font and line height, so nothing moves when the colours arrive).
  const [offThread, setOffThread] = createSignal<{ key: string; html: string } | null>(null);
  // A settled highlight the time limit cut shows at once and is tried again a little later, a few times.
  const retryTimers = new Set<number>();
  onCleanup(() => retryTimers.forEach((timer) => window.clearTimeout(timer)));
  const later = (run: () => void) => {
    const timer = window.setTimeout(() => {
      retryTimers.delete(timer);
      if (!disposed) run();
    }, CUT_HIGHLIGHT_RETRY_MS);
    retryTimers.add(timer);
  };
  let requested: string | undefined;
  const requestOffThread = (code: string, lang: string, themeName: string, key: string, attempt: number): void => {
    offThreadHighlighter()
      .highlight(code, lang, themeName)
      .then(
        (highlighted) => {
          if (highlighted === null) {
            if (!disposed) setFailed(true);
            return;
          }
          storeHighlightedCode(key, highlighted, code);
          frameScheduler.add(() => {
            if (!disposed) setOffThread({ key, html: highlighted.html });
          });
          if (highlighted.cut && attempt < CUT_HIGHLIGHT_RETRIES) {
            later(() => {
              if (requested === key) requestOffThread(code, lang, themeName, key, attempt + 1);
            });
          }
        },
        () => {
          if (!disposed) setFailed(true);
        },
      );
  };
  const highlightOffThread = (code: string, lang: string, themeName: string, key: string): string | null => {
    const landed = offThread();
    if (landed?.key === key) return landed.html;
    if (requested === key) return null;
    requested = key;
    // Asked from a later frame, within its shared budget: the first ask starts the worker, which costs a few
    // milliseconds the message's first frame cannot spare. Where no worker runs, the page highlights it instead.
    frameScheduler.add(() => {
      if (disposed || requested !== key) return;
      requestOffThread(code, lang, themeName, key, 0);
    });
    return null;
  };
  // the page's highlight of a block that has settled, tried again when the time limit cut it
  const [pageRetry, setPageRetry] = createSignal(0);
  let pageRetries = 0;
  const retryPageHighlight = () => {
    if (pageRetries >= CUT_HIGHLIGHT_RETRIES) return;
    pageRetries += 1;
    later(() => setPageRetry((count) => count + 1));
  };
  const html = createMemo(() => {
    const code = props.code;
    const lang = language();
    const themeName = props.themeName;
    if (mountedSettled && !props.isStreaming) {
      const key = highlightCacheKey(code, lang, themeName);
      return highlightCache.get(key) ?? highlightOffThread(code, lang, themeName, key);
    }
    pageRetry();
    return highlightCodeBlock({ code, language: lang, themeName, isStreaming: props.isStreaming, highlighter: pageHighlighter(lang), onCut: retryPageHighlight });
  });
  return (
    <Show when={!failed() && html()} fallback={props.fallback}>
      {/* Shiki's output is built from escaped tokens: the only HTML inserted as text. */}
      <div class="chat-markdown-shiki" innerHTML={html() ?? ""} />
    </Show>
  );
}

/** The language's file icon alone when the icon set has a specific one (the name would repeat it), else its name. */
function LanguageTitle(props: { language: string; theme: "light" | "dark" }): JSX.Element {
  const services = useChatMarkdownServices();
  const fileName = () => syntheticFileNameForLanguageId(props.language);
  const specific = () => {
    const icon = services.resolveFileIcon?.(fileName(), "file");
    return icon !== null && icon !== undefined && icon.token !== "default";
  };
  return (
    <Show when={specific()} fallback={<span class="truncate">{props.language}</span>}>
      <MarkdownTooltip
        content={props.language}
        render={(trigger) => (
          <span {...trigger} role="img" aria-label={`Language: ${props.language}`} class="inline-flex">
            <RavuviEntryIcon pathValue={fileName()} kind="file" theme={props.theme} class="size-3.5" />
          </span>
        )}
      />
    </Show>
  );
}

export interface MarkdownCodeBlockProps {
  code: string;
  language: string;
  fenceTitle: string | null;
  theme: "light" | "dark";
  children: JSX.Element;
}

export function MarkdownCodeBlock(props: MarkdownCodeBlockProps): JSX.Element {
  const services = useChatMarkdownServices();
  const [wrap, setWrap] = createSignal(services.getWordWrap());
  const { copied, showCopied } = createCopiedFeedback();
  const copy = async () => {
    try {
      const wrote = await services.writeTextToClipboard(props.code, "code");
      if (wrote) showCopied();
    } catch (error) {
      if (error instanceof Error && error.name === "ClipboardApiUnavailableError") return;
      reportMarkdownActionFailure(
        { operation: "copy-code-block", language: props.language, ...(props.fenceTitle ? { fenceTitle: props.fenceTitle } : {}) },
        error,
      );
    }
  };
  const wrapLabel = () => (wrap() ? "Disable line wrap" : "Wrap lines");
  const copyLabel = () => (copied() ? "Copied" : "Copy code");
  return (
    <div
      class="chat-markdown-codeblock border border-border/70 bg-secondary leading-snug dark:border-transparent dark:bg-input/32"
      data-language={props.language}
      data-wrap={wrap() ? "true" : "false"}
    >
      <div class="chat-markdown-codeblock-header select-none">
        <span class="chat-markdown-codeblock-title">
          <Show when={props.fenceTitle} fallback={<LanguageTitle language={props.language} theme={props.theme} />}>
            {(title) => (
              <>
                <RavuviEntryIcon pathValue={title()} kind="file" theme={props.theme} class="size-3.5" />
                <span class="truncate">{title()}</span>
              </>
            )}
          </Show>
        </span>
        <div role="toolbar" aria-label="Code block actions" class="chat-markdown-codeblock-toolbar">
          <MarkdownToggleAction label={wrapLabel()} pressed={wrap()} onToggle={() => setWrap((value) => !value)}>
            {wrapTextIcon()}
          </MarkdownToggleAction>
          <MarkdownTooltip
            content={copyLabel()}
            render={(trigger) => (
              <button {...trigger} type="button" data-slot="button" class={CHROME_ACTION_CLASS} aria-label={copyLabel()} onClick={() => void copy()}>
                <IconSwap id={copied()}>{copied() ? checkIcon() : copyIcon()}</IconSwap>
              </button>
            )}
          />
        </div>
      </div>
      <div class="chat-markdown-codeblock-body">{props.children}</div>
    </div>
  );
}
