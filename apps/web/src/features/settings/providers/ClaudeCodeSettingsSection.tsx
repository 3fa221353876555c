// Claude Code's own settings file on the card's device, edited through a form derived from its schema. Every edit
// writes just its key (the JSON document editor excepted); writes to one device run in the order made. A failed
// read keeps the loader with the server's reason under it.
import type { ClaudeCodeSettingsSnapshot, ClaudeCodeUpdateSettingsInput } from "@kavri/contracts";
import RefreshCwIcon from "lucide-solid/icons/refresh-cw";
import { Atom, Result } from "@effect-atom/atom";
import { isAtomCommandInterrupted, runAtomCommand, squashAtomCommandFailure, type AtomCommand } from "@kavri/client-runtime";
import { Exit } from "effect";
import { createEffect, createMemo, createSignal, For, on, Show } from "solid-js";
import { createAtomValue, useAtomRegistry } from "../../../lib/atomRegistry.tsx";
import { cn } from "../../../lib/cn.ts";
import { useAppAtoms } from "../../../state/appAtomsContext.tsx";
import { Button } from "../../../ui/controls/button.tsx";
import { Input } from "../../../ui/controls/input.tsx";
import { Switch } from "../../../ui/controls/switch.tsx";
import { Textarea } from "../../../ui/controls/textarea.tsx";
import { stackedThreadToast } from "../../../ui/toast/toast.logic.ts";
import { toastManager } from "../../../ui/toast/toast.ts";
import { SettingsIconButton } from "../layout/SettingsIconButton.tsx";
import { ageLabel } from "./ClaudeCatalogNotice.tsx";
import { createClaudeModelCatalog } from "./claudeModelCatalog.ts";
import { queryView } from "./queryView.ts";
import {
  claudeSettingPatch,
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
import { errorMessage } from "./providerRpc.ts";

const NO_SETTINGS = Atom.make<Result.Result<unknown, unknown>>(Result.initial());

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
  const atoms = useAppAtoms();
  const registry = useAtomRegistry();
  const [refresh, setRefresh] = createSignal(false);
  const [jsonMode, setJsonMode] = createSignal(false);
  const [query, setQuery] = createSignal("");
  const [onlySet, setOnlySet] = createSignal(false);
  const [errors, setErrors] = createSignal<Readonly<Record<string, string>>>({});
  const [sync, setSync] = createSignal<ClaudeCodeSettingsSnapshot["sync"] | null>(null);
  // The Claude Code set's settings query (fresh for 30 s, kept ten minutes after its last reader); a refresh of the
  // schema is the same query asking the server to fetch the schema again.
  const settingsQuery = createMemo(() =>
    props.environmentId ? (atoms.claudeCodeEnvironment.settings({ environmentId: props.environmentId, input: refresh() ? { refresh: true } : {} }) as Atom.Atom<Result.Result<unknown, unknown>>) : NO_SETTINGS,
  );
  const snapshot = queryView<ClaudeCodeSettingsSnapshot>(createAtomValue(settingsQuery));
  const reload = () => registry.refresh(settingsQuery());
  const catalog = createClaudeModelCatalog(() => props.environmentId);
  const ready = () => snapshot.value;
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

  // Every edit is written in the order made (the set's command is serial per device).
  const save = async (input: ClaudeCodeUpdateSettingsInput, errorKey: string) => {
    const outcome = await runAtomCommand(registry, atoms.claudeCodeEnvironment.updateSettings as AtomCommand<unknown, unknown, unknown>, { environmentId: props.environmentId, input }, { reportFailure: false });
    if (Exit.isSuccess(outcome)) {
      setError(errorKey, undefined);
      setSync((outcome.value as ClaudeCodeSettingsSnapshot).sync ?? null);
      reload();
      return;
    }
    if (isAtomCommandInterrupted(outcome)) return;
    const message = errorMessage(squashAtomCommandFailure(outcome.cause), "The server refused the change.");
    setError(errorKey, message);
    toastManager.add(stackedThreadToast({ type: "error", title: "Claude Code settings not saved", description: message }));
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
