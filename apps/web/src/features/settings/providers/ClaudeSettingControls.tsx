// One row per Claude Code setting: the control its schema shape calls for, each commit handed to the section as the
// value of that one key (null deletes it). Rows stay plain (no tooltips) since a schema brings dozens of them.
import XIcon from "lucide-solid/icons/x";
import { createEffect, createSignal, For, Match, on, onCleanup, Show, Switch as Choose } from "solid-js";
import { cn } from "../../../lib/cn.ts";
import { Button } from "../../../ui/controls/button.tsx";
import { Input } from "../../../ui/controls/input.tsx";
import { Switch } from "../../../ui/controls/switch.tsx";
import { Textarea } from "../../../ui/controls/textarea.tsx";
import {
  describeUnknownKey,
  formatJsonValue,
  listEntryToAdd,
  parseJsonInput,
  parseNumberInput,
  shortenedDescription,
  type ClaudeSettingControl,
  type ClaudeSettingField,
} from "./claudeCodeSettings.logic.ts";

const COMMIT_DELAY_MS = 400;
const UNSET = "__kavricode_unset__";

type Commit = (value: unknown) => void;

function RowError(props: { readonly error: string | undefined }) {
  return (
    <Show when={props.error}>
      <p class="text-xs text-destructive" role="alert">
        {props.error}
      </p>
    </Show>
  );
}

function Description(props: { readonly text: string }) {
  const [expanded, setExpanded] = createSignal(false);
  const short = () => shortenedDescription(props.text);
  return (
    <Show when={props.text}>
      <p class="text-xs text-muted-foreground">
        {short() && !expanded() ? `${short()}… ` : props.text}
        <Show when={short()}>
          <button type="button" class="text-foreground underline-offset-2 hover:underline" onClick={() => setExpanded(!expanded())}>
            {expanded() ? " less" : "more"}
          </button>
        </Show>
      </p>
    </Show>
  );
}

/** A typed value that commits 400 ms after the last keystroke; a pending edit is sent when the row goes away. */
function DebouncedInput(props: {
  readonly label: string;
  readonly stored: string;
  readonly numeric?: boolean;
  readonly listId?: string | undefined;
  readonly onCommit: (text: string) => void;
}) {
  const [text, setText] = createSignal(props.stored);
  let timer: ReturnType<typeof setTimeout> | undefined;
  const flush = () => {
    if (timer === undefined) return;
    clearTimeout(timer);
    timer = undefined;
    props.onCommit(text());
  };
  createEffect(on(() => props.stored, (stored) => setText(stored), { defer: true }));
  onCleanup(flush);
  return (
    <Input
      size="sm"
      aria-label={props.label}
      inputMode={props.numeric ? "decimal" : undefined}
      spellcheck={false}
      list={props.listId}
      value={text()}
      onInput={(event) => {
        setText(event.currentTarget.value);
        clearTimeout(timer);
        timer = setTimeout(flush, COMMIT_DELAY_MS);
      }}
    />
  );
}

function Suggestions(props: { readonly id: string; readonly values: readonly string[] }) {
  return (
    <Show when={props.values.length > 0}>
      <datalist id={props.id}>
        <For each={props.values}>{(value) => <option value={value} />}</For>
      </datalist>
    </Show>
  );
}

function ListControl(props: { readonly settingKey: string; readonly value: unknown; readonly suggestions: readonly string[]; readonly onCommit: Commit }) {
  const entries = () => (Array.isArray(props.value) ? props.value.map(String) : []);
  const listId = () => (props.suggestions.length > 0 ? `claude-suggest-${props.settingKey}` : undefined);
  return (
    <div class="flex flex-col gap-1.5">
      <Show when={entries().length > 0}>
        <div class="flex flex-wrap gap-1">
          <For each={entries()}>
            {(entry) => (
              <span class="inline-flex items-center gap-1 rounded-md border bg-muted/50 px-1.5 py-0.5 font-mono text-xs">
                {entry}
                <button
                  type="button"
                  aria-label={`Remove ${entry}`}
                  class="text-muted-foreground hover:text-foreground"
                  onClick={() => props.onCommit(entries().filter((other) => other !== entry))}
                >
                  <XIcon class="size-3" />
                </button>
              </span>
            )}
          </For>
        </div>
      </Show>
      <Input
        size="sm"
        placeholder="Add and press Enter"
        aria-label={`Add to ${props.settingKey}`}
        list={listId()}
        onKeyDown={(event) => {
          if (event.key !== "Enter") return;
          event.preventDefault();
          const entry = listEntryToAdd(entries(), event.currentTarget.value);
          if (entry === undefined) return;
          event.currentTarget.value = "";
          props.onCommit([...entries(), entry]);
        }}
      />
      <Suggestions id={`claude-suggest-${props.settingKey}`} values={props.suggestions} />
    </div>
  );
}

/** A value edited as JSON; opened from the start when a value is set. */
export function JsonValueEditor(props: { readonly settingKey: string; readonly value: unknown; readonly onCommit: Commit; readonly alwaysOpen?: boolean }) {
  const stored = () => formatJsonValue(props.value);
  const [open, setOpen] = createSignal(props.alwaysOpen === true || props.value !== undefined);
  const [text, setText] = createSignal(stored());
  createEffect(on(stored, (next) => setText(next), { defer: true }));
  const parsed = () => parseJsonInput(text());
  return (
    <Show
      when={open()}
      fallback={
        <Button size="xs" variant="outline" class="self-start" onClick={() => setOpen(true)}>
          {props.value === undefined ? "Set" : "Edit"}
        </Button>
      }
    >
      <div class="flex flex-col gap-1">
        <Textarea
          aria-label={`${props.settingKey} as JSON`}
          class="font-mono text-xs"
          spellcheck={false}
          rows={Math.min(12, Math.max(3, text().split("\n").length))}
          value={text()}
          onInput={(event) => setText(event.currentTarget.value)}
        />
        <Show when={!parsed().ok ? (parsed() as { error: string }).error : undefined}>
          {(error) => <p class="text-xs text-destructive">{error()}</p>}
        </Show>
        <Button
          size="xs"
          class="self-start"
          disabled={!parsed().ok || text() === stored()}
          onClick={() => {
            const result = parsed();
            if (result.ok) props.onCommit(result.value);
          }}
        >
          Save
        </Button>
      </div>
    </Show>
  );
}

function Control(props: { readonly field: ClaudeSettingField; readonly value: unknown; readonly onCommit: Commit }) {
  const control = () => props.field.control;
  const key = () => props.field.key;
  const of = <K extends ClaudeSettingControl["kind"]>(kind: K) => (control().kind === kind ? (control() as Extract<ClaudeSettingControl, { kind: K }>) : undefined);
  return (
    <Choose fallback={<JsonValueEditor settingKey={key()} value={props.value} onCommit={props.onCommit} />}>
      <Match when={of("switch")}>
        <Switch aria-label={key()} checked={props.value === true} onCheckedChange={(checked) => props.onCommit(checked)} />
      </Match>
      <Match when={of("select")}>
        {(select) => (
          <select
            aria-label={key()}
            class="h-7 rounded-md border bg-background px-2 text-xs"
            value={typeof props.value === "string" ? props.value : UNSET}
            onChange={(event) => props.onCommit(event.currentTarget.value === UNSET ? null : event.currentTarget.value)}
          >
            <option value={UNSET}>Unset</option>
            <For each={select().options}>{(option) => <option value={option}>{option}</option>}</For>
          </select>
        )}
      </Match>
      <Match when={of("text")}>
        {(text) => (
          <>
            <DebouncedInput
              label={key()}
              stored={typeof props.value === "string" ? props.value : ""}
              listId={text().suggestions.length > 0 ? `claude-suggest-${key()}` : undefined}
              onCommit={(value) => props.onCommit(value)}
            />
            <Suggestions id={`claude-suggest-${key()}`} values={text().suggestions} />
          </>
        )}
      </Match>
      <Match when={of("number")}>
        {(number) => (
          <DebouncedInput
            label={key()}
            numeric
            stored={typeof props.value === "number" ? String(props.value) : ""}
            onCommit={(value) => {
              const parsed = parseNumberInput(value, number().integer);
              if (parsed !== undefined) props.onCommit(parsed);
            }}
          />
        )}
      </Match>
      <Match when={of("list")}>{(list) => <ListControl settingKey={key()} value={props.value} suggestions={list().suggestions} onCommit={props.onCommit} />}</Match>
    </Choose>
  );
}

export function ClaudeSettingRow(props: { readonly field: ClaudeSettingField; readonly value: unknown; readonly error: string | undefined; readonly onCommit: Commit }) {
  const isSet = () => props.value !== undefined;
  return (
    <div class="flex flex-col gap-1.5 border-t py-2 first:border-t-0" data-setting-key={props.field.key}>
      <div class="flex items-center gap-2">
        <code class="font-mono text-xs font-medium">{props.field.key}</code>
        <Show when={isSet()}>
          <span class="rounded-sm bg-primary/10 px-1 text-[10px] font-medium text-primary">set</span>
        </Show>
        <Show
          when={props.field.control.kind !== "switch"}
          fallback={
            <span class="ms-auto">
              <Control field={props.field} value={props.value} onCommit={props.onCommit} />
            </span>
          }
        >
          <Show when={isSet()}>
            <Button size="xs" variant="ghost" class="ms-auto h-5 px-1.5 text-muted-foreground" aria-label={`Unset ${props.field.key}`} onClick={() => props.onCommit(null)}>
              Unset
            </Button>
          </Show>
        </Show>
      </div>
      <Description text={props.field.description} />
      <RowError error={props.error} />
      <Show when={props.field.control.kind !== "switch"}>
        <Control field={props.field} value={props.value} onCommit={props.onCommit} />
      </Show>
    </div>
  );
}

export function UnknownSettingRow(props: {
  readonly settingKey: string;
  readonly knownToCli: boolean | null;
  readonly cliVersion: string | null;
  readonly value: unknown;
  readonly error: string | undefined;
  readonly onCommit: Commit;
}) {
  const note = () => describeUnknownKey(props.knownToCli, props.cliVersion);
  return (
    <div class="flex flex-col gap-1.5 border-t py-2 first:border-t-0" data-setting-key={props.settingKey}>
      <div class="flex items-center gap-2">
        <code class="font-mono text-xs font-medium">{props.settingKey}</code>
        <Show when={note()}>
          <span
            class={cn(
              "rounded-sm px-1 text-[10px] font-medium",
              props.knownToCli ? "bg-amber-500/15 text-amber-700 dark:text-amber-300" : "bg-destructive/10 text-destructive",
            )}
          >
            {note()}
          </span>
        </Show>
        <Button size="xs" variant="ghost" class="ms-auto h-5 px-1.5 text-muted-foreground" aria-label={`Delete ${props.settingKey}`} onClick={() => props.onCommit(null)}>
          Delete
        </Button>
      </div>
      <RowError error={props.error} />
      <JsonValueEditor settingKey={props.settingKey} value={props.value} onCommit={props.onCommit} alwaysOpen />
    </div>
  );
}
