// "Import provider sessions": one environment's server lists the conversations its agents stored in their own homes,
// and imports a chosen one into a project of that same environment as a settled thread. Session files and
// credentials never leave that environment.
import {
  squashAtomCommandFailure,
  type AtomCommand,
  type AtomCommandResult,
  type EnvironmentPresentation,
  type EnvironmentTarget,
} from "@kavri/client-runtime";
import type { StoredProviderSessionImportInput } from "@kavri/contracts";
import { Exit } from "effect";
import ImportIcon from "lucide-solid/icons/import";
import RefreshCwIcon from "lucide-solid/icons/refresh-cw";
import { createEffect, createMemo, createSignal, For, on, Show, type Accessor } from "solid-js";
import { createAtomCommand, createAtomValue } from "../../../lib/atomRegistry.tsx";
import { useAppAtoms } from "../../../state/appAtomsContext.tsx";
import { createServerConfig } from "../../../state/environmentAccessors.ts";
import { createClientSetting } from "../../../state/settingsAccessors.ts";
import { Button } from "../../../ui/controls/button.tsx";
import { Spinner } from "../../../ui/controls/status-marks.tsx";
import { Select, SelectItem, SelectPopup, SelectTrigger, SelectValue } from "../../../ui/popups/select.tsx";
import { describedSetting, searchableSetting } from "../layout/settingsCatalog.ts";
import { SettingsRow } from "../layout/SettingsRow.tsx";
import { SettingsSection } from "../layout/SettingsSection.tsx";
import { environmentLabel, toastError, toastSuccess } from "./connectionsShared.tsx";
import {
  describeStoredSession,
  importErrorMessage,
  importSuccessToast,
  markSessionImported,
  resolveStoredSessionModel,
  type StoredSessionFields,
  type StoredSessionImportResult,
} from "./sessionImport.logic.ts";

export interface ListedStoredSession extends StoredSessionFields {
  readonly provider: string;
  readonly title: string;
  readonly preview: string;
}

export interface SessionImportCalls {
  readonly list: (environmentId: string) => Promise<{ readonly sessions: ReadonlyArray<ListedStoredSession> }>;
  readonly importStored: (
    environmentId: string,
    input: { readonly providerInstanceId: string; readonly providerSessionId: string; readonly projectId: string; readonly model: string },
  ) => Promise<StoredSessionImportResult>;
}

/** A command's answer, or its failure thrown as the server gave it. */
const answerOf = <A,>(result: AtomCommandResult<unknown, unknown>): A => {
  if (Exit.isSuccess(result)) return result.value as A;
  throw squashAtomCommandFailure(result.cause);
};

/**
 * The server's stored-session commands: one scan at a time per environment, imports one after another per
 * environment, instance and session (the commands' own lanes).
 */
function createServerSessionImportCalls(): SessionImportCalls {
  const server = useAppAtoms().serverEnvironment;
  if (!server?.listStoredProviderSessions || !server.importStoredProviderSession) {
    const unavailable = () => Promise.reject(new Error("Provider sessions cannot be imported here."));
    return { list: unavailable, importStored: unavailable };
  }
  const list = createAtomCommand(server.listStoredProviderSessions as AtomCommand<EnvironmentTarget<{ readonly limit: number }>, unknown>, { reportFailure: false });
  const importStored = createAtomCommand(server.importStoredProviderSession, { reportFailure: false });
  return {
    list: async (environmentId) => answerOf(await list({ environmentId, input: { limit: 100 } })),
    importStored: async (environmentId, input) => answerOf(await importStored({ environmentId, input: input as StoredProviderSessionImportInput })),
  };
}

/** What the section reads of the chosen environment: its projects and its server configuration. */
export interface SessionImportSources {
  readonly projects: Accessor<ReadonlyArray<{ readonly id: string; readonly title: string }>>;
  readonly config: Accessor<Parameters<typeof resolveStoredSessionModel>[1]>;
}

function createAtomSources(sourceId: Accessor<string | null>): SessionImportSources {
  const atoms = useAppAtoms();
  return {
    projects: createAtomValue(() => atoms.environmentProjects.environmentProjectsAtom(sourceId() ?? "")),
    config: createServerConfig(sourceId),
  };
}

export function ProviderSessionImport(props: {
  readonly presentations: ReadonlyArray<EnvironmentPresentation>;
  readonly primaryEnvironmentId: string | null;
  readonly calls?: SessionImportCalls;
  readonly sources?: (sourceId: Accessor<string | null>) => SessionImportSources;
}) {
  const sessionCalls = props.calls ?? createServerSessionImportCalls();
  const calls = () => sessionCalls;
  const timestampFormat = createClientSetting((settings) => settings.timestampFormat);
  const [sourceId, setSourceId] = createSignal<string | null>(null);
  const [projectId, setProjectId] = createSignal<string | null>(null);
  const [sessions, setSessions] = createSignal<ReadonlyArray<ListedStoredSession>>([]);
  const [loading, setLoading] = createSignal(false);
  const [loaded, setLoaded] = createSignal(false);
  const [scanError, setScanError] = createSignal<string | null>(null);
  const [importingId, setImportingId] = createSignal<string | null>(null);

  // The first choice is the primary environment, else the first one, made as soon as one exists.
  createEffect(() => {
    if (sourceId() !== null || props.presentations.length === 0) return;
    const ids = props.presentations.map((presentation) => presentation.entry.target.environmentId);
    setSourceId(props.primaryEnvironmentId && ids.includes(props.primaryEnvironmentId) ? props.primaryEnvironmentId : ids[0]!);
  });
  createEffect(
    on(sourceId, () => {
      setSessions([]);
      setLoaded(false);
      setScanError(null);
    }, { defer: true }),
  );
  const { projects, config } = (props.sources ?? createAtomSources)(sourceId);
  createEffect(() => {
    const list = projects();
    if (!list.some((project) => project.id === projectId())) setProjectId(list[0]?.id ?? null);
  });

  const scan = async () => {
    const environmentId = sourceId();
    if (!environmentId || loading()) return;
    setLoading(true);
    setScanError(null);
    try {
      const answer = await calls().list(environmentId);
      if (sourceId() === environmentId) setSessions(answer.sessions);
    } catch (error) {
      if (sourceId() === environmentId) {
        setSessions([]);
        setScanError(importErrorMessage(error, "Could not scan this environment's provider sessions."));
      }
    } finally {
      setLoading(false);
      setLoaded(true);
    }
  };

  const importSession = async (session: ListedStoredSession) => {
    const environmentId = sourceId();
    const project = projectId();
    if (!environmentId || !project || importingId() !== null) return;
    // A session with no model to continue on is not disabled: pressing it says why it cannot be imported.
    const model = resolveStoredSessionModel(session, config());
    if (!model) {
      toastError("No model is available", "Refresh this provider before importing its session.");
      return;
    }
    setImportingId(session.providerSessionId);
    try {
      const result = await calls().importStored(environmentId, {
        providerInstanceId: session.providerInstanceId,
        providerSessionId: session.providerSessionId,
        projectId: project,
        model,
      });
      setSessions((current) => markSessionImported(current, session, result.threadId));
      const toast = importSuccessToast(result);
      toastSuccess(toast.title, toast.description);
    } catch (error) {
      toastError("Could not import session", importErrorMessage(error, "The import failed."));
    } finally {
      setImportingId(null);
    }
  };

  const environmentItems = createMemo(() => props.presentations.map((presentation) => [presentation.entry.target.environmentId, environmentLabel(presentation)] as const));
  const projectItems = createMemo(() => projects().map((project) => [project.id as string, project.title] as const));

  return (
    <SettingsSection
      {...searchableSetting("provider-session-import")}
      headerAction={
        <Button size="xs" variant="outline" disabled={sourceId() === null || loading()} onClick={() => void scan()}>
          <Show when={loading()} fallback={<RefreshCwIcon class="size-3.5" />}>
            <Spinner class="size-3.5" />
          </Show>
          {loaded() ? "Rescan" : "Scan"}
        </Button>
      }
    >
      <SettingsRow
        {...describedSetting("session-import-source")}
        control={
          <Select value={sourceId()} items={environmentItems()} onValueChange={(value) => value !== null && setSourceId(value)}>
            <SelectTrigger aria-label="Session source environment" class="min-w-44">
              <SelectValue placeholder="Choose environment" />
            </SelectTrigger>
            <SelectPopup>
              <For each={environmentItems()}>{([id, label]) => <SelectItem value={id}>{label}</SelectItem>}</For>
            </SelectPopup>
          </Select>
        }
      />
      <SettingsRow
        {...describedSetting("session-import-destination")}
        control={
          <Select value={projectId()} items={projectItems()} onValueChange={(value) => setProjectId(value)}>
            <SelectTrigger aria-label="Import destination project" class="min-w-44">
              <SelectValue placeholder="Choose project" />
            </SelectTrigger>
            <SelectPopup>
              <For each={projectItems()}>{([id, title]) => <SelectItem value={id}>{title}</SelectItem>}</For>
            </SelectPopup>
          </Select>
        }
      />
      <Show when={scanError()}>
        <p class="border-t border-border/60 px-4 py-3 text-xs text-destructive" role="alert">
          {scanError()}
        </p>
      </Show>
      <Show when={!scanError() && loaded() && !loading() && sessions().length === 0}>
        <p class="border-t border-border/60 px-4 py-3 text-xs text-muted-foreground">No importable Codex or Claude sessions were found in this environment.</p>
      </Show>
      <For each={sessions()}>
        {(session) => {
          const imported = () => session.importedThreadId !== null;
          const importing = () => importingId() === session.providerSessionId;
          return (
            <SettingsRow
              title={session.title}
              description={
                <span class="flex flex-col gap-0.5">
                  <Show when={session.preview.trim() !== ""}>
                    <span class="line-clamp-2">{session.preview}</span>
                  </Show>
                  <span class="text-xs">{describeStoredSession(session, timestampFormat())}</span>
                </span>
              }
              control={
                <Show
                  when={!imported()}
                  fallback={
                    <Button size="xs" variant="outline" disabled>
                      Imported
                    </Button>
                  }
                >
                  <Button size="xs" disabled={importing() || projectId() === null} onClick={() => void importSession(session)}>
                    <Show when={importing()} fallback={<ImportIcon class="size-3.5" />}>
                      <Spinner class="size-3.5" />
                    </Show>
                    {importing() ? "Importing…" : "Import"}
                  </Button>
                </Show>
              }
            />
          );
        }}
      </For>
    </SettingsSection>
  );
}
