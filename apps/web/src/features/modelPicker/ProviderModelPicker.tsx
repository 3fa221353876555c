// The model picker's trigger (the active instance's icon and model name) and the popover that holds the panel.
import ChevronDownIcon from "lucide-solid/icons/chevron-down";
import { createComputed, createEffect, createMemo, createSignal, onCleanup, onMount, Show, untrack, type JSX } from "solid-js";
import { cn } from "../../lib/cn.ts";
import { Button } from "../../ui/controls/button.tsx";
import { ProviderInstanceIcon } from "../../ui/controls/brand-icons.tsx";
import { Popover, PopoverPopup, PopoverTrigger } from "../../ui/popups/popover.tsx";
import { ModelPickerContent, type ModelPickerContentProps } from "./ModelPickerContent.tsx";
import { modelPickerItemsOf, prepareModelPickerSearch } from "./modelPicker.logic.ts";
import { getTriggerDisplayModelName } from "./modelPickerDisplay.ts";

export interface ProviderModelPickerProps extends Omit<ModelPickerContentProps, "onRequestClose"> {
  readonly open?: boolean | undefined;
  readonly onOpenChange?: ((open: boolean) => void) | undefined;
  readonly disabled?: boolean | undefined;
  readonly compact?: boolean | undefined;
  readonly activeProviderIconClass?: string | undefined;
  readonly triggerVariant?: "ghost" | "outline" | undefined;
  readonly triggerClass?: string | undefined;
  readonly triggerAriaLabel?: string | undefined;
  readonly triggerTestId?: string | undefined;
}

/** Whether a picker panel is in the document (the sidebar's shortcuts yield mod+digit to it). */
export const isModelPickerOpen = (): boolean => typeof document !== "undefined" && document.querySelector("[data-model-picker-content]") !== null;

// Building the panel ahead takes about as long as an opening's script did: an idle moment at least this long.
const PANEL_BUILD_IDLE_MS = 12;

/** The width of the page's scrollbar, 0 without one. */
const scrollbarGap = (): number => window.innerWidth - document.documentElement.clientWidth;

/**
 * Keeps the page behind the panel still: wheel and touch scrolling outside the panel are cancelled. `gap` is the
 * page's scrollbar width, read before the body's overflow is hidden (which takes the scrollbar away).
 */
function lockBackgroundScroll(gap: number): () => void {
  const root = document.documentElement;
  const body = document.body;
  const saved = { overscroll: root.style.overscrollBehavior, overflow: body.style.overflow, padding: body.style.paddingRight };
  root.style.overscrollBehavior = "contain";
  body.style.overflow = "hidden";
  if (gap > 0) body.style.paddingRight = `${gap}px`;
  const cancel = (event: Event) => {
    if (!(event.target instanceof Element) || event.target.closest("[data-model-picker-content]") === null) event.preventDefault();
  };
  document.addEventListener("wheel", cancel, { capture: true, passive: false });
  document.addEventListener("touchmove", cancel, { capture: true, passive: false });
  return () => {
    document.removeEventListener("wheel", cancel, { capture: true });
    document.removeEventListener("touchmove", cancel, { capture: true });
    root.style.overscrollBehavior = saved.overscroll;
    body.style.overflow = saved.overflow;
    body.style.paddingRight = saved.padding;
  };
}

export function ProviderModelPicker(props: ProviderModelPickerProps): JSX.Element {
  const [ownOpen, setOwnOpen] = createSignal(false);
  const open = () => !props.disabled && (props.open ?? ownOpen());
  const setOpen = (next: boolean) => {
    const value = props.disabled ? false : next;
    if (props.open === undefined) setOwnOpen(value);
    props.onOpenChange?.(value);
  };
  const activeEntry = createMemo(() => props.instanceEntries.find((entry) => entry.instanceId === props.activeInstanceId));
  const shownOption = createMemo(() => {
    const options = props.modelOptionsByInstance.get(props.activeInstanceId) ?? [];
    return options.find((option) => option.slug === props.model) ?? options[0];
  });
  const label = () => {
    const option = shownOption();
    return option === undefined ? props.model : getTriggerDisplayModelName(option);
  };
  const showBadge = () => {
    const entry = activeEntry();
    if (entry === undefined) return false;
    return entry.accentColor !== undefined || props.instanceEntries.filter((candidate) => candidate.driverKind === entry.driverKind).length > 1;
  };

  // The scrollbar is measured and the page locked as the panel is asked for, before anything of the opening is
  // written or read: measured once the panel is in the document, the width would style the page in the middle of
  // the opening, and the body's overflow written after the panel's first style pass made the search field's focus
  // restyle the page a second time.
  createComputed(() => {
    if (!open()) return;
    onCleanup(untrack(() => lockBackgroundScroll(scrollbarGap())));
  });

  // The panel is built ahead, in the first idle moment long enough for it after the trigger mounts, and kept
  // between openings (hidden in the page while closed, its rows following the lists): an opening shows it
  // instead of building it. Opened before then, the opening builds it, and it is kept from there.
  const [kept, setKept] = createSignal(false);
  createComputed(() => {
    if (open()) setKept(true);
  });
  onMount(() => {
    if (typeof requestIdleCallback !== "function") return;
    let idle = 0;
    const build = (deadline: IdleDeadline) => {
      if (untrack(kept)) return;
      if (deadline.timeRemaining() < PANEL_BUILD_IDLE_MS) idle = requestIdleCallback(build);
      else setKept(true);
    };
    idle = requestIdleCallback(build);
    onCleanup(() => cancelIdleCallback(idle));
  });

  // What a search reads of the rows is made ahead while the page is idle, and again for each change of the lists.
  createEffect(() => {
    if (open() || typeof requestIdleCallback !== "function") return;
    const options = props.modelOptionsByInstance;
    const entries = props.instanceEntries;
    const idle = requestIdleCallback(() => prepareModelPickerSearch(modelPickerItemsOf(options, entries)));
    onCleanup(() => cancelIdleCallback(idle));
  });

  const pick = (instanceId: string, slug: string) => {
    if (props.disabled) return;
    props.onInstanceModelChange(instanceId, slug);
    setOpen(false);
  };

  return (
    <Popover open={open()} onOpenChange={setOpen}>
      <PopoverTrigger
        disabled={props.disabled}
        data-chat-provider-model-picker=""
        data-testid={props.triggerTestId}
        aria-label={props.triggerAriaLabel ?? `Model: ${label()}`}
        title={label()}
        render={(trigger) => (
          <Button
            {...trigger}
            type="button"
            size="sm"
            variant={props.triggerVariant ?? "ghost"}
            class={cn("h-7 min-w-0 shrink gap-1.5 px-2.5 text-muted-foreground hover:text-foreground", props.compact && "max-w-48", props.triggerClass)}
          />
        )}
      >
        <Show when={activeEntry()}>
          {(entry) => (
            <ProviderInstanceIcon
              driverKind={entry().driverKind}
              displayName={entry().displayName}
              accentColor={entry().accentColor}
              showBadge={showBadge()}
              iconClass={cn("size-4", props.activeProviderIconClass)}
            />
          )}
        </Show>
        <span class="truncate font-medium" data-model-picker-trigger-label="">
          {label()}
        </span>
        <ChevronDownIcon aria-hidden="true" stroke-width={2.25} class="size-3.5 shrink-0 text-muted-foreground" />
      </PopoverTrigger>
      <PopoverPopup side="bottom" align="start" class="p-0" aria-label="Choose a model" initialFocus={false} keepMounted={kept()}>
        <ModelPickerContent
          activeInstanceId={props.activeInstanceId}
          model={props.model}
          lockedProvider={props.lockedProvider}
          lockedContinuationGroupKey={props.lockedContinuationGroupKey}
          instanceEntries={props.instanceEntries}
          modelOptionsByInstance={props.modelOptionsByInstance}
          keybindings={props.keybindings}
          getModelDisabledReason={props.getModelDisabledReason}
          onInstanceModelChange={pick}
          favorites={props.favorites}
          onFavoritesChange={props.onFavoritesChange}
          terminalOpen={props.terminalOpen}
          onRequestClose={() => setOpen(false)}
        />
      </PopoverPopup>
    </Popover>
  );
}
