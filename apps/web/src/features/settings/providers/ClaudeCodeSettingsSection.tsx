// Claude Code's own settings file on the card's device, edited through a form derived from its schema. Every edit
// writes just its key (the JSON document editor excepted); writes to one device run in the order made. A failed
// read keeps the loader with the server's reason under it.
import type { ClaudeCodeSettingsSnapshot, ClaudeCodeUpdateSettingsInput } from "@kavri/contracts";
import RefreshCwIcon from "lucide-solid/icons/refresh-cw";
import { createEffect, createMemo, createResource, createSignal, For, on, Show } from "solid-js";
import { cn } from "../../../lib/cn.ts";
import { Button } from "../../../ui/controls/button.tsx";
import { Input } from "../../../ui/controls/input.tsx";
import { Switch } from "../../../ui/controls/switch.tsx";
import { Textarea } from "../../../ui/controls/textarea.tsx";
import { stackedThreadToast } from "../../../ui/toast/toast.logic.ts";
import { toastManager } from "../../../ui/toast/toast.ts";
import { SettingsIconButton } from "../layout/SettingsIconButton.tsx";
import { ageLabel } from "./ClaudeCatalogNotice.tsx";
import { createClaudeModelCatalog } from "./claudeModelCatalog.ts";
import {
  claudeSettingPatch,
  createWriteQueue,
  deriveClaudeSettingFields,
  describeSettingsSync,
  DOCUMENT_ERROR_KEY,
  filterClaudeSettingFields,
  formatJsonValue,
  groupClaudeSettingFields,
  modelSuggestionsFromCatalog,
  parseSettingsDocument,
  schemaSourceLine,
} from "./claudeCodeSettings.logic.ts";
import { ClaudeSettingRow, UnknownSettingRow } from "./ClaudeSettingControls.tsx";
import { errorMessage, isCancellation, requestOnEnvironment } from "./providerRpc.ts";

const FRESH_MS = 30_000;
const RETAINED_MS = 10 * 60_000;
const snapshots = new Map<string, { readonly at: number; readonly snapshot: ClaudeCodeSettingsSnapshot }>();
const writeQueue = createWriteQueue();

const readSettings = async (environmentId: string, refresh: boolean, force: boolean): Promise<ClaudeCodeSettingsSnapshot> => {
  const now = Date.now();
  for (const [id, entry] of snapshots) if (now - entry.at > RETAINED_MS) snapshots.delete(id);
  const cached = snapshots.get(environmentId);
  if (!force && !refresh && cached && now - cached.at < FRESH_MS) return cached.snapshot;
  const snapshot = await requestOnEnvironment<ClaudeCodeSettingsSnapshot>(environmentId, "claudeCode.getSettings", refresh ? { refresh: true } : {});
  snapshots.set(environmentId, { at: Date.now(), snapshot });
  return snapshot;
};

const enqueueWrite = (environmentId: string, input: ClaudeCodeUpdateSettingsInput): Promise<ClaudeCodeSettingsSnapshot> =>
  writeQueue(environmentId, () => requestOnEnvironment<ClaudeCodeSettingsSnapshot>(environmentId, "claudeCode.updateSettings", input));

function DocumentEditor(props: { readonly settings: Readonly<Record<string, unknown>>; readonly error: string | undefined; readonly onSave: (document: Record<string, unknown>) => void }) {
  const stored = () => formatJsonValue(props.settings);
  const [text, setText] = createSignal(stored());
  createEffect(on(stored, (next) => setText(next), { defer: true }));
  const parsed = () => parseSettingsDocument(text(), props.settings);
  return (
    <div class="flex flex-col gap-1.5">
      <Textarea
        aria-label="Claude Code settings as JSON"
        class="min-h-48 font-mono text-xs"
        spellcheck={false}
        rows={Math.min(24, Math.max(8, text().split("\n").length))}
        value={text()}
        onInput={(event) => setText(event.currentTarget.value)}
      />
      <Show when={parsed().error}>{(error) => <p class="text-xs text-destructive">{error()}</p>}</Show>
      <Show when={props.error}>
        <p class="text-xs text-destructive" role="alert">
          {props.error}
        </p>
      </Show>
      <Button
        size="xs"
        class="self-start"
        disabled={!parsed().document || !parsed().changed}
        onClick={() => {
          const document = parsed().document;
          if (document) props.onSave(document);
        }}
      >
        Save document
      </Button>
    </div>
  );
}

export function ClaudeCodeSettingsSection(props: { readonly environmentId: string }) {
  const [refresh, setRefresh] = createSignal(false);
  const [jsonMode, setJsonMode] = createSignal(false);
  const [query, setQuery] = createSignal("");
  const [onlySet, setOnlySet] = createSignal(false);
  const [errors, setErrors] = createSignal<Readonly<Record<string, string>>>({});
  const [sync, setSync] = createSignal<ClaudeCodeSettingsSnapshot["sync"] | null>(null);
  let force = false;
  const [snapshot, { refetch }] = createResource(
    () => ({ environmentId: props.environmentId, refresh: refresh() }),
    (key) => {
      const forced = force;
      force = false;
      return readSettings(key.environmentId, key.refresh, forced);
    },
  );
  const reload = () => {
    force = true;
    void refetch();
  };
  const catalog = createClaudeModelCatalog(() => props.environmentId);
  const ready = () => (snapshot.state === "ready" || snapshot.state === "refreshing" ? snapshot.latest : undefined);
  const settings = () => ready()?.settings ?? {};
  const fields = createMemo(() => {
    const value = ready();
    return value ? deriveClaudeSettingFields(value, modelSuggestionsFromCatalog(catalog())) : [];
  });
  const groups = createMemo(() => groupClaudeSettingFields(filterClaudeSettingFields(fields(), query(), onlySet(), settings())));

  const setError = (key: string, message: string | undefined) =>
    setErrors((current) => {
      const next = { ...current };
      if (message === undefined) delete next[key];
      else next[key] = message;
      return next;
    });

  const save = async (input: ClaudeCodeUpdateSettingsInput, errorKey: string) => {
    try {
      const answer = await enqueueWrite(props.environmentId, input);
      setError(errorKey, undefined);
      setSync(answer.sync ?? null);
      reload();
    } catch (error) {
      if (isCancellation(error)) return;
      const message = errorMessage(error, "The server refused the change.");
      setError(errorKey, message);
      toastManager.add(stackedThreadToast({ type: "error", title: "Claude Code settings not saved", description: message }));
    }
  };
  const commitKey = (key: string) => (value: unknown) => void save({ patch: claudeSettingPatch(key, value) }, key);

  return (
    <div class="flex flex-col gap-2" data-slot="claude-code-settings">
      <div class="flex items-center justify-between gap-2">
        <h4 class="text-xs font-medium">Claude Code settings</h4>
        <div class="flex items-center gap-1">
          <Show when={ready()}>
            <Button size="xs" variant="ghost" onClick={() => setJsonMode(!jsonMode())}>
              {jsonMode() ? "Back to form" : "Edit as JSON"}
            </Button>
          </Show>
          <SettingsIconButton
            label="Refresh the settings schema"
            onClick={() => {
              if (refresh()) reload();
              else setRefresh(true);
            }}
          >
            <RefreshCwIcon class={cn("size-3", snapshot.loading && "animate-spin")} />
          </SettingsIconButton>
        </div>
      </div>
      <Show
        when={ready()}
        fallback={
          <div class="flex flex-col gap-1 text-xs text-muted-foreground">
            <span>Reading Claude Code's settings</span>
            <Show when={snapshot.error}>
              <span class="text-destructive" role="alert">
                {errorMessage(snapshot.error, "The settings could not be read.")}
              </span>
            </Show>
          </div>
        }
      >
        {(value) => (
          <>
            <p class="text-xs text-muted-foreground">
              Every Claude session KavriCode runs reads <code class="font-mono">{value().path}</code>
              {value().cli.version ? ` with Claude Code ${value().cli.version}` : ""}. Appearance settings for the CLI's own terminal are left out; everything else is here.
            </p>
            <Show
              when={!jsonMode()}
              fallback={<DocumentEditor settings={value().settings} error={errors()[DOCUMENT_ERROR_KEY]} onSave={(document) => void save({ replace: document }, DOCUMENT_ERROR_KEY)} />}
            >
              <div class="flex items-center gap-3">
                <Input size="sm" type="search" placeholder="Search settings" aria-label="Search Claude Code settings" value={query()} onInput={(event) => setQuery(event.currentTarget.value)} />
                <label class="flex shrink-0 items-center gap-1.5 text-xs">
                  <Switch checked={onlySet()} onCheckedChange={setOnlySet} />
                  Only set keys
                </label>
              </div>
              <Show when={groups().length > 0} fallback={<p class="text-xs text-muted-foreground">No settings match.</p>}>
                <For each={groups()}>
                  {(group) => (
                    <section class="flex flex-col" aria-label={group.group}>
                      <h5 class="pt-2 text-[11px] font-semibold tracking-wide text-muted-foreground uppercase">{group.group}</h5>
                      <For each={group.fields}>
                        {(field) => <ClaudeSettingRow field={field} value={settings()[field.key]} error={errors()[field.key]} onCommit={commitKey(field.key)} />}
                      </For>
                    </section>
                  )}
                </For>
              </Show>
              <Show when={value().unknownKeys.length > 0}>
                <section class="flex flex-col" aria-label="Keys the schema does not know">
                  <h5 class="pt-2 text-[11px] font-semibold tracking-wide text-muted-foreground uppercase">Keys the schema does not know</h5>
                  <For each={value().unknownKeys}>
                    {(unknown) => (
                      <UnknownSettingRow
                        settingKey={unknown.key}
                        knownToCli={unknown.knownToCli}
                        cliVersion={value().cli.version}
                        value={settings()[unknown.key]}
                        error={errors()[unknown.key]}
                        onCommit={commitKey(unknown.key)}
                      />
                    )}
                  </For>
                </section>
              </Show>
            </Show>
            <Show when={sync()}>
              {(last) => (
                <p class="text-xs text-muted-foreground" data-slot="claude-settings-sync">
                  {describeSettingsSync(last())}
                </p>
              )}
            </Show>
            <p class="text-xs text-muted-foreground">{schemaSourceLine(value().schemaSource, (at) => ageLabel(at, Date.now()))}</p>
          </>
        )}
      </Show>
    </div>
  );
}
