// The composer's command menu: the kit's always-open command list, whose highlight the composer owns. Keyboard focus
// stays in the prompt editor; rows report pointer highlights and clicks only.
import BotIcon from "lucide-solid/icons/bot";
import { createEffect, createMemo, For, Index, Show, type JSX } from "solid-js";
import {
  composerCommandMenuEmptyText,
  formatProviderSkillInstallSource,
  groupCommandItems,
  type ComposerCommandItem,
  type ComposerTriggerKind,
} from "./composerCommandMenu.logic.ts";
import { SKILL_CHIP_ICON_SVG } from "../../ui/chips/composerInlineChip.ts";
import { RavuviEntryIcon } from "../markdown/index.ts";
import { cn } from "../../lib/cn.ts";
import { Command, CommandGroup, CommandGroupLabel, CommandItem, CommandList, CommandSeparator } from "../../ui/popups/command.tsx";

const GROUP_LABEL_CLASS = "text-[10px] font-semibold uppercase tracking-[0.08em] text-secondary-label";
const MENU_CLASS = "dropdown-glass relative w-full overflow-hidden rounded-[20px] **:data-[slot=scroll-area-scrollbar]:data-[orientation=vertical]:my-4";
// The list's own hover and highlight colours are neutralised: only the composer's active row is painted.
const ROW_CLASS = "cursor-pointer select-none gap-2 hover:bg-transparent hover:text-inherit data-highlighted:bg-transparent data-highlighted:text-inherit";
const ACTIVE_ROW_CLASS = "bg-accent! text-accent-foreground!";

export interface ComposerCommandMenuProps {
  readonly items: ReadonlyArray<ComposerCommandItem>;
  readonly resolvedTheme: "light" | "dark";
  readonly isLoading: boolean;
  readonly triggerKind: ComposerTriggerKind | null;
  readonly groupSlashCommandSections?: boolean;
  readonly emptyStateText?: string;
  readonly activeItemId: string | null;
  readonly onHighlightedItemChange: (id: string | null) => void;
  readonly onSelect: (item: ComposerCommandItem) => void;
}

function SkillGlyph(): JSX.Element {
  return <span class="inline-flex size-4 shrink-0 items-center justify-center text-icon-muted" aria-hidden="true"><span class="size-3.5" innerHTML={SKILL_CHIP_ICON_SVG} /></span>;
}

function ItemIcon(props: { readonly item: ComposerCommandItem; readonly theme: "light" | "dark" }): JSX.Element {
  const item = props.item;
  if (item.type === "path") return <RavuviEntryIcon pathValue={item.path} kind={item.pathKind} theme={props.theme} class="size-4 shrink-0" />;
  if (item.type === "slash-command") return <BotIcon class="size-4 shrink-0 text-icon-muted" aria-hidden="true" />;
  return <SkillGlyph />;
}

export function ComposerCommandMenu(props: ComposerCommandMenuProps): JSX.Element {
  let list: HTMLDivElement | undefined;
  const groups = createMemo(() => groupCommandItems(props.items, props.triggerKind, props.groupSlashCommandSections ?? true));

  createEffect(() => {
    const id = props.activeItemId;
    if (id === null || !list) return;
    // Ids hold file paths: compare dataset values instead of building a selector.
    for (const row of list.querySelectorAll<HTMLElement>("[data-composer-item-id]")) {
      if (row.dataset.composerItemId === id) {
        row.scrollIntoView?.({ block: "nearest" });
        break;
      }
    }
  });

  return (
    <div class={MENU_CLASS} data-testid="composer-command-menu" onMouseDown={(event) => event.preventDefault()}>
      {/* Always open, filtering nothing and highlighting nothing by itself: the composer owns the highlight, and the
          list only reports the rows the pointer moves over. */}
      <Command
        mode="none"
        autoHighlight={false}
        items={props.items}
        itemToStringLabel={(item) => (item as ComposerCommandItem).label}
        onItemHighlighted={(item, details) => {
          if (details.reason !== "pointer") return;
          const id = (item as { readonly id?: unknown } | null)?.id;
          props.onHighlightedItemChange(typeof id === "string" ? id : null);
        }}
      >
        <Show
          when={props.items.length > 0}
          fallback={
            <Show
              when={props.triggerKind === "skill"}
              fallback={
                <div class="px-5 py-3.5">
                  <p class="text-secondary-label text-xs">{composerCommandMenuEmptyText(props.triggerKind, props.isLoading, props.emptyStateText)}</p>
                </div>
              }
            >
              <div class="px-5 py-3.5">
                <CommandGroup aria-label="Skills">
                  <CommandGroupLabel class={cn("px-0 pt-0 pb-1", GROUP_LABEL_CLASS)}>Skills</CommandGroupLabel>
                  <p class="text-secondary-label text-xs">{composerCommandMenuEmptyText(props.triggerKind, props.isLoading, props.emptyStateText)}</p>
                </CommandGroup>
              </div>
            </Show>
          }
        >
          <CommandList ref={list} aria-label="Suggestions" class="max-h-72">
            <Index each={groups()}>
              {(group, groupIndex) => (
                <>
                  <Show when={groupIndex > 0}>
                    <CommandSeparator class="my-0.5" />
                  </Show>
                  <CommandGroup aria-label={group().label ?? undefined}>
                    <Show when={group().label}>{(label) => <CommandGroupLabel class={cn("px-3 pt-2 pb-1", GROUP_LABEL_CLASS)}>{label()}</CommandGroupLabel>}</Show>
                    <For each={group().items}>
                      {(item) => {
                        const active = () => props.activeItemId === item.id;
                        const source = item.type === "skill" ? formatProviderSkillInstallSource(item.skill) : null;
                        return (
                          <CommandItem
                            value={item}
                            data-composer-item-id={item.id}
                            data-active={active() ? "true" : undefined}
                            class={cn(ROW_CLASS, active() && ACTIVE_ROW_CLASS)}
                            onClick={(event: MouseEvent) => {
                              // the composer replaces the trigger; the list itself selects nothing
                              event.preventDefault();
                              props.onSelect(item);
                            }}
                          >
                            <ItemIcon item={item} theme={props.resolvedTheme} />
                            <span class="flex min-w-0 flex-1 items-center gap-2">
                              <span class="shrink-0">{item.label}</span>
                              <span class="min-w-0 flex-1 truncate text-secondary-label text-xs">{item.description}</span>
                            </span>
                            <Show when={source}>{(text) => <span class="shrink-0 pl-2 text-secondary-label text-xs">{text()}</span>}</Show>
                          </CommandItem>
                        );
                      }}
                    </For>
                  </CommandGroup>
                </>
              )}
            </Index>
          </CommandList>
        </Show>
      </Command>
    </div>
  );
}
