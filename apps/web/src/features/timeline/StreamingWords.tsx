// Two motions for text that grows while the reader watches: words that fade in as they arrive (the words already
// shown keep their elements, so the line never re-lays out), and a short viewport that keeps the tail of a growing
// reasoning text in view.
import { createRenderEffect, onCleanup, onMount, type JSX } from "solid-js";
import { prefersReducedMotion } from "../../ui/effects/preferences.ts";
import { cn } from "../../lib/cn.ts";

const WORD_DELAY_MS = 60;
const MAX_DELAY_STEPS = 12;

export function StreamingWords(props: { readonly text: string; readonly class?: string | undefined }): JSX.Element {
  const root = document.createElement("span");
  let shown = "";
  createRenderEffect(() => {
    const text = props.text;
    root.className = cn("whitespace-pre-wrap", props.class);
    let added: string;
    if (shown.length > 0 && text.startsWith(shown)) {
      added = text.slice(shown.length);
    } else {
      // not a continuation: a new stream, animated from its start
      root.textContent = "";
      added = text;
    }
    shown = text;
    if (added === "") return;
    let order = 0;
    let first = true;
    for (const token of added.split(/(\s+)/)) {
      if (token === "") continue;
      const last = root.lastChild;
      // the rest of a word cut between two updates joins that word's element
      if (first && !/^\s/.test(token) && last instanceof HTMLElement && last.dataset["word"] !== undefined) {
        first = false;
        last.textContent += token;
        continue;
      }
      first = false;
      if (/^\s+$/.test(token)) {
        root.append(document.createTextNode(token));
        continue;
      }
      const word = document.createElement("span");
      word.dataset["word"] = "";
      word.textContent = token;
      root.append(word);
      if (typeof word.animate === "function" && !prefersReducedMotion()) {
        word.animate(
          [
            { opacity: 0, filter: "blur(4px)" },
            { opacity: 1, filter: "blur(0)" },
          ],
          { duration: 280, delay: Math.min(order, MAX_DELAY_STEPS) * WORD_DELAY_MS, easing: "ease-out", fill: "backwards" },
        );
      }
      order += 1;
    }
  });
  return root;
}

export function ReasoningStream(props: { readonly text: string; readonly lines?: number | undefined; readonly class?: string | undefined }): JSX.Element {
  let viewport!: HTMLDivElement;
  let inner!: HTMLDivElement;
  const shift = () => {
    const overflow = Math.max(0, inner.scrollHeight - viewport.clientHeight);
    inner.style.transform = `translateY(${-overflow}px)`;
  };
  createRenderEffect(() => {
    void props.text;
    if (inner) queueMicrotask(shift);
  });
  onMount(() => {
    shift();
    const observer = new ResizeObserver(shift);
    observer.observe(viewport);
    onCleanup(() => observer.disconnect());
  });
  return (
    <div
      ref={viewport}
      aria-hidden="true"
      data-reasoning-stream=""
      class={cn("relative overflow-hidden leading-5", props.class)}
      style={{
        height: `${(props.lines ?? 2) * 1.25}rem`,
        "mask-image": "linear-gradient(to bottom, transparent, black 30%, black 70%, transparent)",
      }}
    >
      <div ref={inner} class="whitespace-pre-wrap transition-transform duration-200">
        {props.text}
      </div>
    </div>
  );
}
