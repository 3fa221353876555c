// One row of the keybindings table (and the new-rule row): the shortcut as a pill or a capture field that records
// the next chord, the when clause behind a popover, the conflict warning and the row's actions.
import type { KeybindingCommand, KeybindingWhenNode } from "@kavri/contracts";
import { formatShortcutLabel, parseKeybindingShortcut } from "@kavri/shared/keybindings";
import EllipsisIcon from "lucide-solid/icons/ellipsis";
import InfoIcon from "lucide-solid/icons/info";
import TriangleAlertIcon from "lucide-solid/icons/triangle-exclamation-point";
import XIcon from "lucide-solid/icons/x";
import { createMemo, createSignal, For, Show, type JSX } from "solid-js";
import { Button, buttonVariants } from "../../../ui/controls/button.tsx";
import { Input } from "../../../ui/controls/input.tsx";
import { DropdownMenu, DropdownMenuContent, DropdownMenuTrigger, MenuItem } from "../../../ui/popups/menu.tsx";
import { Popover, PopoverPopup, PopoverTrigger } from "../../../ui/popups/popover.tsx";
import { Select, SelectItem, SelectPopup, SelectTrigger, SelectValue } from "../../../ui/popups/select.tsx";
import { Tooltip, TooltipPopup, TooltipTrigger } from "../../../ui/popups/tooltip.tsx";
import { DisabledReason, SettingsIconButton } from "../layout/index.ts";
import {
  builtInOverlapNote,
  CONFLICT_TOOLTIP_SUFFIX,
  commandLabel,
  keybindingConflictDescription,
  keybindingConflictLabels,
  keybindingFromKeyboardEvent,
  keybindingPartLabel,
  keybindingPillParts,
  rowActions,
  whenAstToExpression,
  type KeybindingRow,
} from "./KeybindingsSettings.logic.ts";
import { KeybindingWhenBuilder } from "./KeybindingWhenBuilder.tsx";

const platform = (): string => (typeof navigator === "undefined" ? "" : navigator.platform);

export const KEYBINDING_GRID = "grid grid-cols-[1.1fr_0.85fr_1fr_60px] items-center gap-3";

/** A row's unsaved edits: the key text, the when clause and whether the clause text parses. */
export function createKeybindingDraft(initialKey: string, initialWhen: string) {
  const [key, setKey] = createSignal(initialKey);
  const [when, setWhen] = createSignal(initialWhen);
  const [whenValid, setWhenValid] = createSignal(true);
  const [recording, setRecording] = createSignal(false);
  return { key, setKey, when, setWhen, whenValid, setWhenValid, recording, setRecording };
}
export type KeybindingDraft = ReturnType<typeof createKeybindingDraft>;

export function ShortcutPill(props: { readonly keyText: string }) {
  return (
    <span class="inline-flex items-center gap-1">
      <For each={keybindingPillParts(props.keyText)}>
        {(part) => <kbd class="min-w-5 rounded border border-border bg-muted/60 px-1.5 py-0.5 text-center font-sans text-xs text-foreground">{keybindingPartLabel(part, platform())}</kbd>}
      </For>
    </span>
  );
}

/** The text field that records the next chord while it has the focus. */
export function KeybindingCaptureField(props: { readonly draft: KeybindingDraft; readonly label: string; readonly resetTo: string; readonly autofocus?: boolean }) {
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === "Tab") return;
    event.preventDefault();
    event.stopPropagation();
    if (event.key === "Escape") {
      props.draft.setKey(props.resetTo);
      props.draft.setRecording(false);
      return;
    }
    const recorded = keybindingFromKeyboardEvent(event, platform());
    if (recorded === null) return;
    props.draft.setKey(recorded);
    props.draft.setRecording(false);
  };
  return (
    <Input
      ref={(element: HTMLInputElement) => {
        if (props.autofocus) queueMicrotask(() => element.focus());
      }}
      size="sm"
      class="font-mono"
      value={props.draft.recording() ? "" : props.draft.key()}
      placeholder={props.draft.recording() ? "Press shortcut" : "Unassigned"}
      aria-label={`Keybinding for ${props.label}`}
      spellcheck={false}
      onFocus={() => props.draft.setRecording(true)}
      onBlur={() => props.draft.setRecording(false)}
      onInput={(event) => props.draft.setKey(event.currentTarget.value)}
      onKeyDown={onKeyDown}
    />
  );
}

export function ConflictWarning(props: { readonly labels: ReadonlyArray<string>; readonly armed?: boolean }) {
  const description = () => keybindingConflictDescription(props.labels);
  const icon = (triggerProps: JSX.HTMLAttributes<HTMLSpanElement>) => (
    <span {...triggerProps} role="img" tabindex={0} aria-label={description()} class="inline-flex text-warning" data-slot="keybinding-conflict">
      <TriangleAlertIcon class="size-4" />
    </span>
  );
  return (
    <Show when={props.labels.length > 0}>
      <Show when={props.armed ?? true} fallback={icon({})}>
      <Tooltip>
        <TooltipTrigger render={(triggerProps) => icon(triggerProps as JSX.HTMLAttributes<HTMLSpanElement>)} />
        <TooltipPopup side="top" class="max-w-80">
          {description() + CONFLICT_TOOLTIP_SUFFIX}
        </TooltipPopup>
      </Tooltip>
      </Show>
    </Show>
  );
}

/** A built-in rule that shares its shortcut with another on purpose: a note where a conflict would warn. */
function OverlapNote(props: { readonly note: string; readonly armed?: boolean }) {
  const icon = (triggerProps: JSX.HTMLAttributes<HTMLSpanElement>) => (
    <span {...triggerProps} role="img" tabindex={0} aria-label={props.note} class="inline-flex text-muted-foreground" data-slot="keybinding-overlap">
      <InfoIcon class="size-4" />
    </span>
  );
  return (
    <Show when={props.armed ?? true} fallback={icon({})}>
      <Tooltip>
        <TooltipTrigger render={(triggerProps) => icon(triggerProps as JSX.HTMLAttributes<HTMLSpanElement>)} />
        <TooltipPopup side="top" class="max-w-80">
          {props.note}
        </TooltipPopup>
      </Tooltip>
    </Show>
  );
}

/** A button that is disabled with a reason shows the reason as its tooltip; otherwise it is the button alone. */
function WithBlockedReason(props: { readonly reason: string | null; readonly children: JSX.Element }) {
  return (
    <Show when={props.reason} fallback={props.children}>
      {(reason) => <DisabledReason reason={reason()}>{props.children}</DisabledReason>}
    </Show>
  );
}

/** The when cell: a trigger showing the clause ("Always" when none) that opens the builder. */
const WHEN_TRIGGER_CLASS =
  "flex h-7 w-full min-w-0 items-center truncate rounded-md border border-transparent px-2 text-left font-mono text-xs hover:border-border aria-invalid:border-destructive/60";

function WhenText(props: { readonly draft: KeybindingDraft }) {
  return (
    <Show when={props.draft.when() !== ""} fallback={<span class="font-sans text-muted-foreground">Always</span>}>
      {props.draft.when()}
    </Show>
  );
}

export function WhenField(props: { readonly draft: KeybindingDraft; readonly label: string }) {
  const [open, setOpen] = createSignal(false);
  const onDraftChange = (change: { readonly node: KeybindingWhenNode | undefined; readonly valid: boolean }) => {
    props.draft.setWhenValid(change.valid);
    if (change.valid) props.draft.setWhen(whenAstToExpression(change.node));
  };
  return (
    <Popover open={open()} onOpenChange={setOpen}>
      <PopoverTrigger
        aria-label={`Edit when clause for ${props.label}`}
        aria-invalid={!props.draft.whenValid()}
        class={WHEN_TRIGGER_CLASS}
      >
        <WhenText draft={props.draft} />
      </PopoverTrigger>
      <PopoverPopup align="start" class="p-4">
        <Show when={open()}>
          <KeybindingWhenBuilder initial={props.draft.when()} onDraftChange={onDraftChange} />
        </Show>
      </PopoverPopup>
    </Popover>
  );
}

export interface KeybindingRowViewProps {
  readonly row: KeybindingRow;
  readonly rows: ReadonlyArray<KeybindingRow>;
  readonly savingCommand: KeybindingCommand | null;
  /** Why no change can be saved now (no environment, not connected, no right to); null when one can. */
  readonly blockedReason?: string | null;
  readonly onSave: (row: KeybindingRow, draft: { readonly key: string; readonly when: string }) => void;
  readonly onReset: (row: KeybindingRow) => void;
  readonly onRemove: (row: KeybindingRow) => void;
}

export function KeybindingRowView(props: KeybindingRowViewProps) {
  const draft = createKeybindingDraft(props.row.key, props.row.when);
  const label = () => commandLabel(props.row.command);
  const dirty = () => draft.key() !== props.row.key || draft.when() !== props.row.when;
  const saving = () => props.savingCommand === props.row.command;
  const showPill = () => !draft.recording() && draft.key() === props.row.key && props.row.key !== "" && !dirty();
  const conflicts = createMemo(() => keybindingConflictLabels(props.rows, { rowId: props.row.id, key: draft.key(), when: draft.when() }));
  const overlap = createMemo(() => (dirty() ? null : builtInOverlapNote(props.row, props.rows)));
  const blocked = () => props.blockedReason ?? null;
  const actions = () => rowActions(props.row);
  const shortcutLabel = () => {
    const shortcut = parseKeybindingShortcut(props.row.key);
    return shortcut ? formatShortcutLabel(shortcut, platform()) : "";
  };
  const [focusCapture, setFocusCapture] = createSignal(false);
  // A table of hundreds of rules would pay for every row's tooltips, popover and menu at once; each row draws plain
  // stand-ins of the same look and label until the pointer or the focus first reaches it.
  const [armed, setArmed] = createSignal(false);
  let element: HTMLDivElement | undefined;
  const arm = (event: FocusEvent) => {
    if (armed()) return;
    const focusedLabel = (event.target as HTMLElement).getAttribute("aria-label");
    setArmed(true);
    // The focused stand-in has just been replaced: the real control of the same label takes the focus.
    if (focusedLabel !== null && !element?.contains(document.activeElement))
      element?.querySelector<HTMLElement>(`[aria-label="${CSS.escape(focusedLabel)}"]`)?.focus();
  };
  return (
    <div
      ref={element}
      class={`${KEYBINDING_GRID} group/row border-t border-border/60 px-4 py-2 text-sm first:border-t-0`}
      data-slot="keybinding-row"
      data-command={props.row.command}
      onPointerEnter={() => setArmed(true)}
      onFocusIn={arm}
    >
      <Show when={armed()} fallback={<span class="truncate">{label()}</span>}>
        <Tooltip>
          <TooltipTrigger render={(triggerProps) => <span {...triggerProps} class="truncate">{label()}</span>} />
          <TooltipPopup side="top" class="font-mono">
            {props.row.command}
          </TooltipPopup>
        </Tooltip>
      </Show>
      <div class="flex min-w-0 items-center gap-2">
        <Show
          when={showPill()}
          fallback={<KeybindingCaptureField draft={draft} label={label()} resetTo={props.row.key} autofocus={focusCapture()} />}
        >
          <button
            type="button"
            class="flex items-center gap-2 rounded-md px-1 py-0.5 hover:bg-accent/60"
            aria-label={`Edit shortcut for ${label()}`}
            onClick={() => {
              setFocusCapture(true);
              draft.setRecording(true);
            }}
          >
            <ShortcutPill keyText={props.row.key} />
            <span class="text-xs text-muted-foreground opacity-0 group-hover/row:opacity-70">Edit</span>
          </button>
        </Show>
        <Show when={dirty()}>
          <WithBlockedReason reason={blocked()}>
            <Button
              type="button"
              size="xs"
              disabled={blocked() !== null || saving() || draft.key().trim() === "" || !draft.whenValid()}
              onClick={() => props.onSave(props.row, { key: draft.key(), when: draft.when() })}
            >
              {saving() ? "Saving" : "Save"}
            </Button>
          </WithBlockedReason>
        </Show>
      </div>
      <Show
        when={armed()}
        fallback={
          <button type="button" aria-label={`Edit when clause for ${label()}`} class={WHEN_TRIGGER_CLASS}>
            <WhenText draft={draft} />
          </button>
        }
      >
        <WhenField draft={draft} label={label()} />
      </Show>
      <div class="flex items-center justify-end gap-1">
        <span class="sr-only">{shortcutLabel()}</span>
        <Show when={overlap()} fallback={<ConflictWarning labels={conflicts()} armed={armed()} />}>
          {(note) => <OverlapNote note={note()} armed={armed()} />}
        </Show>
        <Show when={actions().reset || actions().remove}>
          <Show
            when={armed() && blocked() === null}
            fallback={
              <WithBlockedReason reason={armed() ? blocked() : null}>
                <button type="button" class={buttonVariants({ variant: "ghost", size: "icon-xs" })} aria-label={`Actions for ${label()}`} disabled={saving() || blocked() !== null}>
                  <EllipsisIcon />
                </button>
              </WithBlockedReason>
            }
          >
          <DropdownMenu>
            <DropdownMenuTrigger class={buttonVariants({ variant: "ghost", size: "icon-xs" })} aria-label={`Actions for ${label()}`} disabled={saving()}>
              <EllipsisIcon />
            </DropdownMenuTrigger>
            <DropdownMenuContent align="end">
              <Show when={actions().reset}>
                <MenuItem onClick={() => props.onReset(props.row)}>Reset to default</MenuItem>
              </Show>
              <Show when={actions().remove}>
                <MenuItem variant="destructive" onClick={() => props.onRemove(props.row)}>
                  Remove
                </MenuItem>
              </Show>
            </DropdownMenuContent>
          </DropdownMenu>
          </Show>
        </Show>
      </div>
    </div>
  );
}

export interface NewKeybindingRowProps {
  readonly rows: ReadonlyArray<KeybindingRow>;
  readonly commands: ReadonlyArray<KeybindingCommand>;
  readonly anySaving: boolean;
  readonly blockedReason?: string | null;
  readonly onSave: (command: KeybindingCommand, draft: { readonly key: string; readonly when: string }) => void;
  readonly onCancel: () => void;
}

export function NewKeybindingRow(props: NewKeybindingRowProps) {
  const draft = createKeybindingDraft("", "");
  const [command, setCommand] = createSignal<KeybindingCommand | null>(null);
  const label = () => {
    const chosen = command();
    return chosen ? commandLabel(chosen) : "new keybinding";
  };
  const conflicts = createMemo(() => keybindingConflictLabels(props.rows, { rowId: null, key: draft.key(), when: draft.when() }));
  return (
    <div class={`${KEYBINDING_GRID} border-b border-border/60 bg-accent/20 px-4 py-2 text-sm`} data-slot="keybinding-new-row">
      <Select value={command()} onValueChange={(value) => setCommand(value as KeybindingCommand | null)}>
        <SelectTrigger size="sm" aria-label="Command">
          <SelectValue placeholder="Command" />
        </SelectTrigger>
        <SelectPopup class="max-h-72">
          <For each={props.commands}>{(item) => <SelectItem value={item}>{commandLabel(item)}</SelectItem>}</For>
        </SelectPopup>
      </Select>
      <div class="flex min-w-0 items-center gap-2">
        <KeybindingCaptureField draft={draft} label={label()} resetTo="" />
        <WithBlockedReason reason={props.blockedReason ?? null}>
          <Button
            type="button"
            size="xs"
            disabled={(props.blockedReason ?? null) !== null || props.anySaving || command() === null || draft.key().trim() === "" || !draft.whenValid()}
            onClick={() => props.onSave(command()!, { key: draft.key(), when: draft.when() })}
          >
            Save
          </Button>
        </WithBlockedReason>
      </div>
      <WhenField draft={draft} label={label()} />
      <div class="flex items-center justify-end gap-1">
        <ConflictWarning labels={conflicts()} />
        <SettingsIconButton label="Cancel new keybinding" tooltip="Cancel" disabled={props.anySaving} onClick={() => props.onCancel()}>
          <XIcon />
        </SettingsIconButton>
      </div>
    </div>
  );
}
