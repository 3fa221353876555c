// The font family controls of a typography row: a searchable picker over the installed families once the browser
// has listed them, else a plain text input that commits a family only when the page can draw it.
import { createVirtualizer } from "@tanstack/solid-virtual";
import CheckIcon from "lucide-solid/icons/check";
import ChevronsUpDownIcon from "lucide-solid/icons/chevrons-up-down";
import { createEffect, createMemo, createSignal, For, on, onCleanup, onMount, Show, type JSX } from "solid-js";
import {
  acceptsFontFamily,
  DEFAULT_FONT_VALUE,
  discoverInstalledFonts,
  fontPickerItems,
  isFontDraftRejected,
  pickerFamilies,
  probeAlreadyGrantedFontPermission,
  readFontEnumerationState,
  subscribeToFontEnumeration,
} from "../../../state/theme/appearanceFonts.ts";
import { Input } from "../../../ui/controls/input.tsx";
import { Combobox, ComboboxEmpty, ComboboxInput, ComboboxItem, ComboboxListVirtualized, ComboboxPopup, ComboboxTrigger } from "../../../ui/popups/combobox.tsx";
import { Select, SelectItem, SelectPopup, SelectTrigger, SelectValue } from "../../../ui/popups/select.tsx";
import { SettingResetButton, SettingsRow } from "../layout/index.ts";
import { fontSizeOptions, parseFontSize } from "./appearanceSettings.logic.ts";

const ROW_HEIGHT = 30;
const COMMIT_DELAY_MS = 400;

export interface FontFamilyPickerProps {
  readonly label: string;
  readonly defaultLabel: string;
  readonly selected: string;
  readonly requireMonospace: boolean;
  readonly initialOpen?: boolean;
  readonly onPick: (family: string) => void;
}

export function FontFamilyPicker(props: FontFamilyPickerProps) {
  const [open, setOpen] = createSignal(false);
  const [query, setQuery] = createSignal("");
  const [enumeration, setEnumeration] = createSignal(readFontEnumerationState());
  onCleanup(subscribeToFontEnumeration(() => setEnumeration(readFontEnumerationState())));
  const items = createMemo(() => fontPickerItems(pickerFamilies(enumeration(), props.requireMonospace), query()));
  onMount(() => {
    if (props.initialOpen) setOpen(true);
  });
  let scroller: HTMLDivElement | undefined;
  const virtualizer = createVirtualizer({
    get count() {
      return items().length;
    },
    getScrollElement: () => scroller ?? null,
    estimateSize: () => ROW_HEIGHT,
    overscan: Math.ceil(360 / ROW_HEIGHT),
  });
  const selectedValue = () => (props.selected.trim() === "" ? DEFAULT_FONT_VALUE : props.selected.trim());
  return (
    <Combobox
      items={items()}
      filteredItems={items()}
      virtualized
      value={selectedValue()}
      open={open()}
      onOpenChange={(next) => {
        if (next) setQuery("");
        setOpen(next);
      }}
      inputValue={query()}
      onInputValueChange={(value) => void setQuery(value)}
      onValueChange={(value) => {
        if (typeof value !== "string") return;
        setOpen(false);
        props.onPick(value === DEFAULT_FONT_VALUE ? "" : value);
      }}
      onItemHighlighted={(_item, details) => {
        if (details.reason === "keyboard" && details.index >= 0) virtualizer.scrollToIndex(details.index, { align: "auto", behavior: "auto" });
      }}
    >
      <ComboboxTrigger aria-label={props.label} class="flex h-8 w-44 items-center justify-between gap-2 rounded-md border border-input bg-background px-2.5 text-sm">
        <span class="truncate" style={{ "font-family": props.selected.trim() || undefined }}>
          {props.selected.trim() || props.defaultLabel}
        </span>
        <ChevronsUpDownIcon class="size-3.5 opacity-60" />
      </ComboboxTrigger>
      <ComboboxPopup align="end" class="w-72">
        <div class="p-1">
          <ComboboxInput placeholder="Search fonts…" />
        </div>
        <ComboboxEmpty>No fonts found.</ComboboxEmpty>
        <ComboboxListVirtualized
          ref={(element: HTMLDivElement) => (scroller = element)}
          class="overflow-y-auto p-1"
          style={{ height: `${Math.min(items().length * ROW_HEIGHT, 288)}px` }}
        >
          <div class="relative w-full" style={{ height: `${virtualizer.getTotalSize()}px` }}>
            <For each={virtualizer.getVirtualItems()}>
              {(row) => {
                const family = () => items()[row.index]!;
                const isDefault = () => family() === DEFAULT_FONT_VALUE;
                return (
                  <ComboboxItem
                    value={family()}
                    index={row.index}
                    class="absolute inset-x-0 top-0"
                    style={{ height: `${ROW_HEIGHT}px`, transform: `translateY(${row.start}px)` }}
                  >
                    <span class="truncate" style={{ "font-family": isDefault() ? undefined : `"${family()}"` }}>
                      {isDefault() ? props.defaultLabel : family()}
                    </span>
                    <Show when={isDefault()}>
                      <span class="ml-1 rounded bg-muted px-1 text-[10px] text-muted-foreground">default</span>
                    </Show>
                    <Show when={family() === selectedValue()}>
                      <CheckIcon class="ml-auto size-3.5" />
                    </Show>
                  </ComboboxItem>
                );
              }}
            </For>
          </div>
        </ComboboxListVirtualized>
      </ComboboxPopup>
    </Combobox>
  );
}

/** The plain input: a typed family is committed after a pause, on Enter or on leaving, when the page can draw it. */
function FontFamilyInput(props: {
  readonly title: string;
  readonly defaultLabel: string;
  readonly value: string;
  readonly requireMonospace: boolean;
  readonly onChange: (family: string) => void;
  readonly onFocus: () => void;
  readonly ref: (element: HTMLInputElement) => void;
}) {
  const [pending, setPending] = createSignal(props.value);
  const [settled, setSettled] = createSignal(true);
  let timer: ReturnType<typeof setTimeout> | undefined;
  const cancel = () => {
    if (timer !== undefined) clearTimeout(timer);
    timer = undefined;
  };
  onCleanup(cancel);
  createEffect(
    on(
      () => props.value,
      (value) => {
        cancel();
        setPending(value);
        setSettled(true);
      },
      { defer: true },
    ),
  );
  const commit = () => {
    cancel();
    setSettled(true);
    const text = pending();
    if (text !== props.value && acceptsFontFamily(text, props.requireMonospace)) props.onChange(text);
  };
  return (
    <Input
      ref={props.ref}
      size="sm"
      class="w-44"
      value={pending()}
      maxLength={200}
      placeholder={props.defaultLabel}
      aria-label={`${props.title} family`}
      aria-invalid={isFontDraftRejected(pending(), props.value, settled())}
      spellcheck={false}
      autocapitalize="off"
      autocomplete="off"
      onFocus={() => props.onFocus()}
      onInput={(event) => {
        setPending(event.currentTarget.value);
        setSettled(false);
        cancel();
        timer = setTimeout(commit, COMMIT_DELAY_MS);
      }}
      onKeyDown={(event) => {
        if (event.key === "Enter") commit();
        else if (event.key === "Escape") {
          event.preventDefault();
          event.stopPropagation();
          cancel();
          setPending(props.value);
          setSettled(true);
        }
      }}
      onBlur={() => {
        if (timer !== undefined) commit();
      }}
    />
  );
}

export interface FontSizeControl {
  readonly label: string;
  readonly min: number;
  readonly max: number;
  readonly value: number;
  readonly onChange: (size: number) => void;
}

export function FontSizePicker(props: FontSizeControl) {
  return (
    <Select
      value={String(props.value)}
      onValueChange={(value) => {
        const size = value === null ? null : parseFontSize(value, props.min, props.max);
        if (size !== null) props.onChange(size);
      }}
    >
      <SelectTrigger size="sm" class="w-24" aria-label={props.label}>
        <SelectValue>{() => `${props.value} px`}</SelectValue>
      </SelectTrigger>
      <SelectPopup class="max-h-72">
        <For each={fontSizeOptions(props.min, props.max)}>{(size) => <SelectItem value={String(size)}>{`${size} px`}</SelectItem>}</For>
      </SelectPopup>
    </Select>
  );
}

export interface FontFamilySettingsRowProps {
  readonly id: string;
  readonly title: string;
  readonly description: string;
  readonly defaultLabel: string;
  readonly value: string;
  readonly onChange: (family: string) => void;
  readonly requireMonospace: boolean;
  readonly size: FontSizeControl;
  readonly preview?: JSX.Element;
}

export function FontFamilySettingsRow(props: FontFamilySettingsRowProps) {
  const [enumeration, setEnumeration] = createSignal(readFontEnumerationState());
  onCleanup(subscribeToFontEnumeration(() => setEnumeration(readFontEnumerationState())));
  onMount(() => void probeAlreadyGrantedFontPermission());
  let input: HTMLInputElement | undefined;
  // The picker opens at once when it replaces an input that had the focus.
  const [openOnSwap, setOpenOnSwap] = createSignal(false);
  createEffect(
    on(
      () => enumeration().status,
      (status) => {
        if (status === "granted" && input && document.activeElement === input) setOpenOnSwap(true);
      },
    ),
  );
  return (
    <SettingsRow
      id={props.id}
      title={props.title}
      description={props.description}
      resetAction={
        props.value.trim() !== "" ? <SettingResetButton label={`${props.title.toLowerCase()} family`} onClick={() => props.onChange("")} /> : null
      }
      control={
        <div class="flex items-center justify-end gap-2">
          <Show
            when={enumeration().status === "granted"}
            fallback={
              <FontFamilyInput
                ref={(element) => (input = element)}
                title={props.title}
                defaultLabel={props.defaultLabel}
                value={props.value}
                requireMonospace={props.requireMonospace}
                onChange={props.onChange}
                onFocus={() => void discoverInstalledFonts()}
              />
            }
          >
            <FontFamilyPicker
              label={`${props.title} family`}
              defaultLabel={props.defaultLabel}
              selected={props.value}
              requireMonospace={props.requireMonospace}
              initialOpen={openOnSwap()}
              onPick={props.onChange}
            />
          </Show>
          <FontSizePicker {...props.size} />
        </div>
      }
    >
      {props.preview}
    </SettingsRow>
  );
}
