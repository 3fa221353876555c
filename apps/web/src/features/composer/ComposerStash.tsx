// The stash's badge on the composer's shoulder and its menu of stashed prompts.
import "./composerEffects.css";
import BookmarkIcon from "lucide-solid/icons/bookmark";
import XIcon from "lucide-solid/icons/x";
import { createEffect, createSignal, For, onCleanup, Show, type JSX } from "solid-js";
import {
  formatStashSnippet,
  formatStashStatus,
  moveStashHighlight,
  stashBadgeLabel,
  stashEmptyMenuText,
} from "./composerStash.logic.ts";
import { cn } from "../../lib/cn.ts";
import type { PromptStashEntry } from "./drafts/promptStashStore.ts";
import { formatRelativeTimeLabel } from "../../lib/timestampFormat.ts";

export function ComposerStashBadge(props: {
  readonly count: number;
  readonly pulseKey: number;
  readonly pulsing: boolean;
  readonly menuOpen: boolean;
  readonly onToggleMenu: () => void;
}): JSX.Element {
  return (
    <Show when={props.count > 0}>
      <button
        type="button"
        data-prompt-stash-badge="true"
        aria-label={stashBadgeLabel(props.count)}
        aria-expanded={props.menuOpen}
        class={cn(
          "absolute -top-3 right-4 z-20 inline-flex h-6 items-center gap-1 rounded-full border bg-popover px-2 text-xs font-medium shadow-xs hover:opacity-100",
          props.menuOpen || props.pulsing ? "text-foreground opacity-100" : "text-muted-foreground opacity-70",
        )}
        onPointerDown={(event) => event.preventDefault()}
        onClick={() => props.onToggleMenu()}
      >
        <BookmarkIcon aria-hidden="true" class="size-3" />
        Stash
        {/* Keyed on the pulse so each stash replays the count's entry once, with no running animation. */}
        <Show when={props.pulseKey + 1} keyed>
          {(_key) => (
            <span
              class={cn(
                "inline-flex min-w-4 items-center justify-center rounded-full px-1 text-[10px] leading-4 tabular-nums",
                props.pulsing ? "prompt-stash-count-enter bg-primary text-primary-foreground" : "bg-muted text-foreground",
              )}
            >
              {props.count}
            </span>
          )}
        </Show>
      </button>
    </Show>
  );
}

export function ComposerStashMenu(props: {
  readonly entries: ReadonlyArray<PromptStashEntry>;
  readonly shortcutLabel: string | null;
  readonly onRestore: (entry: PromptStashEntry) => void;
  readonly onDelete: (entry: PromptStashEntry) => void;
  readonly onClose: () => void;
}): JSX.Element {
  const [highlighted, setHighlighted] = createSignal<string | null>(props.entries[0]?.id ?? null);
  createEffect(() => {
    const current = highlighted();
    if (current === null || !props.entries.some((entry) => entry.id === current)) setHighlighted(props.entries[0]?.id ?? null);
  });
  const highlightedEntry = () => props.entries.find((entry) => entry.id === highlighted()) ?? null;

  // Taken on the window in the capture phase, so the keys win over the editor's own handling.
  const onKeyDown = (event: KeyboardEvent) => {
    let handled = true;
    if (event.key === "Escape") props.onClose();
    else if ((event.key === "ArrowDown" || event.key === "ArrowUp") && props.entries.length > 0)
      setHighlighted(moveStashHighlight(props.entries.map((entry) => entry.id), highlighted(), event.key));
    else if (event.key === "Enter" && !(event.target instanceof Element && event.target.closest("button[aria-label]"))) {
      const entry = highlightedEntry();
      if (entry) props.onRestore(entry);
      else handled = false;
    } else if (event.key === "Backspace" && (event.ctrlKey || event.metaKey)) {
      const entry = highlightedEntry();
      if (entry) props.onDelete(entry);
      else handled = false;
    } else handled = false;
    if (!handled) return;
    event.preventDefault();
    event.stopPropagation();
  };
  window.addEventListener("keydown", onKeyDown, true);
  onCleanup(() => window.removeEventListener("keydown", onKeyDown, true));

  return (
    <div
      data-testid="composer-stash-menu"
      role="listbox"
      aria-label="Stashed prompts"
      class="overflow-hidden rounded-[20px] border bg-popover/95 p-1.5 text-popover-foreground shadow-lg backdrop-blur-md"
    >
      <div class="flex items-center gap-1.5 px-2 pt-1 pb-1.5 text-[10px] font-medium tracking-wide text-muted-foreground uppercase">
        <BookmarkIcon aria-hidden="true" class="size-3" />
        Stashed prompts
      </div>
      <div class="max-h-72 overflow-y-auto">
        <Show when={props.entries.length > 0} fallback={<p class="px-2 py-3 text-sm text-muted-foreground">{stashEmptyMenuText(props.shortcutLabel)}</p>}>
          <For each={props.entries}>
            {(entry) => {
              const status = () => formatStashStatus(entry);
              return (
                <div
                  role="option"
                  aria-selected={highlighted() === entry.id}
                  data-stash-entry-id={entry.id}
                  class={cn(
                    "group flex cursor-default items-center gap-2 rounded-xl px-2 py-1.5 text-sm",
                    highlighted() === entry.id && "bg-accent text-accent-foreground",
                  )}
                  onMouseMove={() => setHighlighted(entry.id)}
                  onMouseDown={(event) => event.preventDefault()}
                  onClick={() => props.onRestore(entry)}
                >
                  <Show
                    when={entry.attachments.length > 0}
                    fallback={<BookmarkIcon aria-hidden="true" class="size-4 shrink-0 text-muted-foreground" />}
                  >
                    <span class="flex shrink-0 -space-x-2">
                      <For each={entry.attachments.slice(0, 3)}>
                        {(image) => <img src={image.dataUrl} alt="" class="size-5 rounded-md border border-background object-cover" />}
                      </For>
                    </span>
                  </Show>
                  <span class="min-w-0 flex-1 truncate" data-stash-snippet>
                    {formatStashSnippet(entry)}
                  </span>
                  <Show when={status()}>{(text) => <span class="shrink-0 text-xs text-muted-foreground">{text()}</span>}</Show>
                  <span class="shrink-0 text-xs text-muted-foreground tabular-nums">{formatRelativeTimeLabel(entry.createdAt)}</span>
                  <button
                    type="button"
                    aria-label="Delete stashed prompt"
                    class="invisible inline-flex size-5 shrink-0 items-center justify-center rounded-md text-muted-foreground group-hover:visible hover:bg-muted hover:text-foreground"
                    onMouseDown={(event) => event.preventDefault()}
                    onClick={(event) => {
                      event.stopPropagation();
                      props.onDelete(entry);
                    }}
                  >
                    <XIcon aria-hidden="true" class="size-3.5" />
                  </button>
                </div>
              );
            }}
          </For>
        </Show>
      </div>
    </div>
  );
}
