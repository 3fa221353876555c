// The settings sidebar's search: a field over every searchable setting whose results take the place of the section
// list while a query is typed, the keys that move through them, and the "/" shortcut that brings the focus here.
import SearchIcon from "lucide-solid/icons/search";
import XIcon from "lucide-solid/icons/x";
import { createEffect, createMemo, createSignal, For, on, onCleanup, onMount, Show, type Component, type JSX } from "solid-js";
import { scrollAndFocusSettingsTarget, searchSettings, SETTINGS_SECTION_LABELS, type SettingsPath, type SettingsSearchItem } from "../settings/index.ts";
import { SidebarContent, useSidebar } from "../../ui/sidebar/sidebarLayout.tsx";
import { openQlixAccounts } from "./QlixThreadAccountBadge.tsx";
import { isSettingsSearchShortcut, moveSettingsSearchHighlight, planSettingsSearchChoice } from "./settingsSearch.logic.ts";

export const SETTINGS_SEARCH_INPUT_ID = "settings-search";
const RESULTS_ID = "settings-search-results";

export interface SettingsSidebarSearchProps {
  readonly query: string;
  readonly onQueryChange: (query: string) => void;
  readonly pathname: () => string;
  readonly hash: () => string;
  readonly navigate: (options: { readonly to: string; readonly replace?: boolean; readonly scroll?: boolean }) => void;
  readonly sectionIcon: (to: SettingsPath) => Component<{ class?: string }>;
  /** The section list, shown below the field while there is no query. */
  readonly children: JSX.Element;
}

/** The field, and below it the results while it holds a query, else the section list. */
export function SettingsSidebarSearch(props: SettingsSidebarSearchProps) {
  const sidebar = useSidebar();
  const results = createMemo(() => searchSettings(props.query));
  const searching = () => props.query.trim().length > 0;
  const [highlight, setHighlight] = createSignal(0);
  let input: HTMLInputElement | undefined;
  let list: HTMLDivElement | undefined;
  createEffect(on(() => props.query, () => setHighlight(0), { defer: true }));
  createEffect(() => {
    const index = highlight();
    if (!searching()) return;
    list?.querySelector(`[data-index="${index}"]`)?.scrollIntoView({ block: "nearest" });
  });

  const choose = (item: SettingsSearchItem) => {
    props.onQueryChange("");
    sidebar.setOpenMobile(false);
    const plan = planSettingsSearchChoice(item, { pathname: props.pathname(), hash: props.hash() });
    if (plan.kind === "open-qlix-accounts") openQlixAccounts();
    else if (plan.kind === "navigate") props.navigate({ to: plan.to, replace: true, scroll: false });
    else {
      const element = document.getElementById(plan.elementId);
      if (element) scrollAndFocusSettingsTarget(element);
    }
  };

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === "Escape") {
      // an empty field lets Escape through, so it still leaves the settings
      if (props.query.length === 0) return;
      event.preventDefault();
      event.stopPropagation();
      props.onQueryChange("");
      return;
    }
    const found = results();
    if (found.length === 0) return;
    if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      setHighlight((index) => moveSettingsSearchHighlight(index, found.length, event.key === "ArrowDown" ? 1 : -1));
    } else if (event.key === "Enter") {
      event.preventDefault();
      const item = found[Math.min(highlight(), found.length - 1)];
      if (item) choose(item);
    }
  };

  return (
    <>
      <div class="px-2 pt-2">
        <div class="relative flex items-center">
          <SearchIcon aria-hidden="true" class="pointer-events-none absolute left-2.5 size-3.5 text-muted-foreground" />
          <input
            ref={input}
            id={SETTINGS_SEARCH_INPUT_ID}
            type="text"
            role="combobox"
            autocomplete="off"
            spellcheck={false}
            placeholder="Search"
            aria-label="Search settings"
            aria-autocomplete="list"
            aria-expanded={searching()}
            aria-controls={searching() ? RESULTS_ID : undefined}
            aria-activedescendant={searching() && results()[highlight()] ? `settings-search-result-${results()[highlight()]!.id}` : undefined}
            value={props.query}
            onInput={(event) => props.onQueryChange(event.currentTarget.value)}
            onKeyDown={onKeyDown}
            class="h-8 w-full rounded-lg border border-input bg-background/60 pr-8 pl-8 text-sm outline-none placeholder:text-muted-foreground focus-visible:border-ring focus-visible:ring-2 focus-visible:ring-ring/30 dark:bg-white/4"
          />
          <Show
            when={searching()}
            fallback={
              <kbd aria-hidden="true" class="pointer-events-none absolute right-2 rounded border border-border px-1.5 font-mono text-[10px] leading-4 text-muted-foreground">
                /
              </kbd>
            }
          >
            <button
              type="button"
              aria-label="Clear settings search"
              class="absolute right-1.5 inline-flex size-5 items-center justify-center rounded text-muted-foreground hover:bg-accent hover:text-foreground"
              onClick={() => {
                props.onQueryChange("");
                input?.focus();
              }}
            >
              <XIcon class="size-3.5" />
            </button>
          </Show>
        </div>
      </div>
      <SidebarContent class="px-2 pt-2 pb-3">
        <Show when={searching()} fallback={props.children}>
          <Show
            when={results().length > 0}
            fallback={
              <p role="status" class="px-4 py-3 text-sm text-muted-foreground">
                No settings found
              </p>
            }
          >
            <div ref={list} id={RESULTS_ID} role="listbox" aria-label="Settings search results" class="flex flex-col gap-0.5">
              <For each={results()}>
                {(item, index) => {
                  const Icon = props.sectionIcon(item.to);
                  return (
                    <div
                      id={`settings-search-result-${item.id}`}
                      role="option"
                      data-index={index()}
                      aria-selected={highlight() === index()}
                      class="flex cursor-pointer items-start gap-2 rounded-md px-2 py-1.5 text-sm aria-selected:bg-accent"
                      onPointerMove={() => setHighlight(index())}
                      // the field keeps the focus while a result is clicked
                      onMouseDown={(event) => event.preventDefault()}
                      onClick={() => choose(item)}
                    >
                      <Icon class="mt-0.5 size-4 shrink-0 text-muted-foreground" />
                      <span class="flex min-w-0 flex-col">
                        <span class="truncate">{item.title}</span>
                        <span class="truncate text-xs text-muted-foreground">{SETTINGS_SECTION_LABELS[item.to]}</span>
                      </span>
                    </div>
                  );
                }}
              </For>
            </div>
          </Show>
        </Show>
      </SidebarContent>
    </>
  );
}

/**
 * "/" anywhere outside a field, dialog or popup opens the sidebar and focuses the settings search with its text
 * selected. Mounted beside the sidebar rather than in it: on narrow windows the sidebar's body exists only while
 * its sheet is open.
 */
export function SettingsSearchShortcut() {
  const sidebar = useSidebar();
  onMount(() => {
    let frame = 0;
    const keydown = (event: KeyboardEvent) => {
      if (!isSettingsSearchShortcut(event, document.activeElement)) return;
      event.preventDefault();
      if (sidebar.isMobile()) sidebar.setOpenMobile(true);
      else if (!sidebar.open()) sidebar.setOpen(true);
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(() => {
        const field = document.getElementById(SETTINGS_SEARCH_INPUT_ID);
        if (!(field instanceof HTMLInputElement)) return;
        field.focus();
        field.select();
      });
    };
    window.addEventListener("keydown", keydown);
    onCleanup(() => {
      window.removeEventListener("keydown", keydown);
      cancelAnimationFrame(frame);
    });
  });
  return null;
}
