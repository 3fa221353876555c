// The chrome the overlay's surfaces share (input with an accessory over its end, results panel, key-hint footer)
// and the palette's rows: icon, title with its leading and trailing marks, the message-match line, the description,
// the time, the shortcut label and a chevron for rows that open a page.
import ArrowLeftIcon from "lucide-solid/icons/arrow-left";
import ChevronRightIcon from "lucide-solid/icons/chevron-right";
import SearchIcon from "lucide-solid/icons/search";
import type { ResolvedKeybindingRule } from "@kavri/contracts";
import { shortcutLabelForCommand } from "@kavri/shared/keybindings";
import { ErrorBoundary, For, type JSX, onMount, Show, splitProps } from "solid-js";
import { cn } from "../../lib/cn.ts";
import { AutocompleteInput } from "../../ui/popups/autocomplete.tsx";
import { Tooltip, TooltipPopup, TooltipTrigger } from "../../ui/popups/tooltip.tsx";
import type { ComboboxChangeDetails, HighlightDetails } from "../../ui/popups/combobox.tsx";
import {
  Command,
  CommandFooter,
  CommandGroup,
  CommandGroupLabel,
  CommandItem,
  CommandList,
  CommandPanel,
  CommandShortcut,
} from "../../ui/popups/command.tsx";
import { Kbd, KbdGroup } from "../../ui/controls/content-blocks.tsx";
import { commandPaletteEmptyMessage, splitHighlightedSearchText, type CommandPaletteGroup, type CommandPaletteItem, type CommandPaletteNode } from "./CommandPalette.logic.ts";

export interface ActiveProjectTarget {
  readonly environmentId: string;
  readonly cwd: string;
  readonly projectName: string;
  readonly threadRef: { readonly environmentId: string; readonly threadId: string };
}

export interface CommandPaletteInputProps {
  readonly placeholder?: string;
  readonly class?: string;
  readonly startAddon?: JSX.Element;
  /** Shows a back button at the input's start in place of the add-on. */
  readonly onBack?: (() => void) | undefined;
  readonly onKeyDown?: (event: KeyboardEvent) => void;
  readonly disabled?: boolean;
}

/** The search field: an add-on (or a back button on a page) at its start; it takes focus when it mounts. */
function PaletteInput(props: {
  readonly placeholder?: string | undefined;
  readonly class?: string | undefined;
  readonly startAddon?: JSX.Element | undefined;
  readonly onBack?: (() => void) | undefined;
  readonly onKeyDown?: ((event: KeyboardEvent) => void) | undefined;
  readonly padEnd: boolean;
}) {
  let input: HTMLInputElement | undefined;
  onMount(() => input?.focus({ preventScroll: true }));
  return (
    <div
      class={cn(
        "relative px-(--command-shell-inset) py-1.5 [&_input]:ps-9 sm:[&_input]:ps-[calc(var(--command-shell-inset)+1.5rem)]",
        props.padEnd && "[&_input]:pe-40",
      )}
    >
      <AutocompleteInput
        ref={(element) => {
          input = element;
        }}
        size="lg"
        unstyled
        placeholder={props.placeholder}
        onKeyDown={(event) => props.onKeyDown?.(event)}
        data-testid="command-palette-input"
        startAddon={props.onBack ? <span class="size-4" /> : (props.startAddon ?? <SearchIcon class="text-muted-foreground" />)}
        inputClass={cn("relative block w-full", props.class)}
      />
      <Show when={props.onBack}>
        {(back) => (
          <button
            type="button"
            aria-label="Back"
            data-testid="command-palette-back"
            class="absolute top-1/2 start-[calc(var(--command-shell-inset)+0.375rem)] inline-flex size-6 -translate-y-1/2 items-center justify-center rounded-md text-muted-foreground hover:bg-accent hover:text-foreground"
            onMouseDown={(event) => event.preventDefault()}
            onClick={() => back()()}
          >
            <ArrowLeftIcon class="size-4" />
          </button>
        )}
      </Show>
    </div>
  );
}

export interface CommandPaletteContentProps {
  readonly value: string;
  readonly onValueChange?: ((value: string, details: ComboboxChangeDetails) => void) | undefined;
  readonly autoHighlight?: boolean;
  readonly onItemHighlighted?: ((value: unknown, details: HighlightDetails) => void) | undefined;
  readonly inputProps: CommandPaletteInputProps;
  readonly inputAccessory?: JSX.Element;
  readonly panelClass?: string;
  readonly footerActionLabel?: string | null;
  readonly escapeLabel?: string;
  readonly showBackHint?: boolean;
  readonly footerTrailing?: JSX.Element;
  readonly children?: JSX.Element;
}

/** Input with an accessory over its end, the results panel, and the key hints. */
export function CommandPaletteContent(props: CommandPaletteContentProps) {
  return (
    <Command
      value={props.value}
      onValueChange={(value, details) => props.onValueChange?.(value, details)}
      autoHighlight={props.autoHighlight === false ? false : "always"}
      onItemHighlighted={(value, details) => props.onItemHighlighted?.(value, details)}
      disabled={props.inputProps.disabled}
    >
      <div class="relative">
        <PaletteInput
          placeholder={props.inputProps.placeholder}
          class={props.inputProps.class}
          startAddon={props.inputProps.startAddon}
          onBack={props.inputProps.onBack}
          onKeyDown={props.inputProps.onKeyDown}
          padEnd={!!props.inputAccessory}
        />
        <Show when={props.inputAccessory}>
          <div class="absolute inset-y-0 end-3 flex items-center">{props.inputAccessory}</div>
        </Show>
      </div>
      <CommandPanel class={props.panelClass}>{props.children}</CommandPanel>
      <CommandFooter data-testid="command-palette-footer">
        {/* On a narrow screen the hints wrap onto a second line rather than running past the dialog's edge. */}
        <div class="flex min-w-0 flex-wrap items-center gap-x-3 gap-y-1.5">
          <span class="flex items-center gap-1.5">
            <KbdGroup>
              <Kbd>↑</Kbd>
              <Kbd>↓</Kbd>
            </KbdGroup>
            Navigate
          </span>
          <Show when={props.footerActionLabel}>
            <span class="flex items-center gap-1.5" data-testid="command-palette-enter-hint">
              <Kbd>Enter</Kbd>
              {props.footerActionLabel}
            </span>
          </Show>
          <Show when={props.showBackHint}>
            <span class="flex items-center gap-1.5">
              <Kbd>Backspace</Kbd>
              Back
            </span>
          </Show>
          <span class="flex items-center gap-1.5">
            <Kbd>Esc</Kbd>
            {props.escapeLabel ?? "Close"}
          </span>
        </div>
        <Show when={props.footerTrailing}>
          <div class="shrink-0">{props.footerTrailing}</div>
        </Show>
      </CommandFooter>
    </Command>
  );
}

/** A slot's node drawn: text as is, a render function called afresh here. */
export function PaletteNode(props: { readonly node: CommandPaletteNode }) {
  return <>{typeof props.node === "function" ? (props.node() as JSX.Element) : props.node}</>;
}

export interface CommandPaletteResultsProps {
  readonly groups: ReadonlyArray<CommandPaletteGroup>;
  readonly highlightedItemValue: string | null;
  readonly isActionsFilter: boolean;
  readonly keybindings: ReadonlyArray<ResolvedKeybindingRule>;
  readonly onExecuteItem: (item: CommandPaletteItem) => void;
  readonly emptyStateMessage?: string | null;
}

export function CommandPaletteResults(props: CommandPaletteResultsProps) {
  return (
    <Show
      when={props.groups.length > 0}
      fallback={
        <div class="px-4 py-8 text-center text-muted-foreground text-sm" data-testid="command-palette-empty">
          {commandPaletteEmptyMessage({ actionsFilter: props.isActionsFilter, message: props.emptyStateMessage })}
        </div>
      }
    >
      <CommandList data-testid="command-palette-list">
        <For each={props.groups}>
          {(group) => (
            <CommandGroup data-group={group.value}>
              <CommandGroupLabel>{group.label}</CommandGroupLabel>
              <For each={group.items}>
                {(item) => (
                  <ErrorBoundary
                    fallback={(error) => {
                      console.error("[Palette result]", error);
                      return null;
                    }}
                  >
                    <PaletteRow item={item} keybindings={props.keybindings} onExecute={props.onExecuteItem} />
                  </ErrorBoundary>
                )}
              </For>
            </CommandGroup>
          )}
        </For>
      </CommandList>
    </Show>
  );
}

const platform = () => (typeof navigator === "undefined" ? "" : navigator.platform);

function PaletteRow(props: { readonly item: CommandPaletteItem; readonly keybindings: ReadonlyArray<ResolvedKeybindingRule>; readonly onExecute: (item: CommandPaletteItem) => void }) {
  const shortcut = () => (props.item.shortcutCommand ? shortcutLabelForCommand(props.keybindings, props.item.shortcutCommand, { platform: platform() }) : null);
  const hasSecondLine = () => props.item.description !== undefined || props.item.threadContentMatch !== undefined;
  const body = () => (
    <>
      <span class="flex size-4 shrink-0 items-center justify-center text-muted-foreground [&_svg]:size-4">
        <PaletteNode node={props.item.icon} />
      </span>
      <span class="flex min-w-0 flex-1 flex-col">
        <span class="flex min-w-0 items-center gap-1.5">
          <Show when={props.item.titleLeadingContent !== undefined}>
            <PaletteNode node={props.item.titleLeadingContent} />
          </Show>
          <span class="truncate" data-slot="palette-item-title">
            <PaletteNode node={props.item.title} />
          </span>
        </span>
        <Show when={hasSecondLine()}>
          <Show when={props.item.threadContentMatch}>
            {(match) => (
              <span class="truncate text-muted-foreground text-xs" data-slot="palette-item-match">
                <span class={match().source === "user" ? "text-sky-600 dark:text-sky-300" : "text-violet-600 dark:text-violet-300"}>
                  {match().source === "user" ? "You:" : "Agent:"}
                </span>{" "}
                <For each={splitHighlightedSearchText(match().snippet, match().query)}>
                  {(piece) => (piece.marked ? <mark class="rounded-sm bg-amber-300/40 text-inherit">{piece.text}</mark> : piece.text)}
                </For>
              </span>
            )}
          </Show>
          <Show when={props.item.description !== undefined}>
            <span class="truncate text-muted-foreground text-xs" data-slot="palette-item-description">
              <PaletteNode node={props.item.description} />
            </span>
          </Show>
        </Show>
      </span>
      <Show when={props.item.titleTrailingContent !== undefined}>
        <PaletteNode node={props.item.titleTrailingContent} />
      </Show>
      <Show when={props.item.timestamp}>
        <span class="min-w-16 shrink-0 text-end text-muted-foreground text-xs">{props.item.timestamp}</span>
      </Show>
      <Show when={shortcut()}>{(label) => <CommandShortcut>{label()}</CommandShortcut>}</Show>
      <Show when={props.item.kind === "submenu"}>
        <ChevronRightIcon class="size-4 shrink-0 text-muted-foreground" />
      </Show>
    </>
  );
  return (
    <Show
      when={!props.item.disabled}
      fallback={
        <div class="flex min-h-8 cursor-default items-center gap-2 rounded-sm px-2 py-1.5 text-sm opacity-64" data-palette-item={props.item.value} data-disabled="">
          {body()}
        </div>
      }
    >
      <CommandItem value={props.item.value} data-palette-item={props.item.value} onClick={() => props.onExecute(props.item)}>
        {body()}
      </CommandItem>
    </Show>
  );
}

/**
 * A small button over the input's end, with its key hint inside. Its tooltip is the kit's, which goes with the
 * palette: the browser's own tooltip of a title outlives the element it belongs to until the pointer moves.
 */
export function PaletteInputButton(
  props: JSX.ButtonHTMLAttributes<HTMLButtonElement> & { readonly label: string; readonly keyHint: string },
) {
  const [local, rest] = splitProps(props, ["label", "keyHint", "class"]);
  const text = () => `${local.label} (${local.keyHint})`;
  return (
    <Tooltip>
      <TooltipTrigger
        render={(trigger) => (
          <button
            type="button"
            {...rest}
            {...trigger}
            aria-label={text()}
            onMouseDown={(event) => event.preventDefault()}
            class={cn(
              "inline-flex h-7 items-center gap-1.5 rounded-md border bg-background px-2 font-medium text-xs shadow-xs/5 hover:bg-accent disabled:pointer-events-none disabled:opacity-64",
              local.class,
            )}
          >
            {local.label}
            <Kbd class="h-4">{local.keyHint}</Kbd>
          </button>
        )}
      />
      <TooltipPopup side="top">{text()}</TooltipPopup>
    </Tooltip>
  );
}
