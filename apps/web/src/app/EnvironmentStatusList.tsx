// The root view until the routed workspace arrives: the known environments and how each is connected.
import {
  connectionStatusText,
  environmentShellAtomsOf,
  type EnvironmentShellAtoms,
  type EnvironmentShellState,
  presentEnvironmentConnection,
  type ConnectionCatalogEntry,
  type SupervisorConnectionState,
} from "@kavri/client-runtime";
import { createSignal, For, onCleanup, onMount, Show } from "solid-js";
import { connectionRuntime, type ConnectionRuntime } from "../platform/connectionRuntime.ts";
import { APP_DISPLAY_NAME } from "../lib/branding.ts";

const shellSummary = (shell: EnvironmentShellState | undefined): string => {
  const snapshot = shell?.snapshot;
  if (!snapshot) return "";
  const projects = snapshot.projects.length;
  const threads = snapshot.threads.length;
  return `${projects} ${projects === 1 ? "project" : "projects"}, ${threads} ${threads === 1 ? "thread" : "threads"}`;
};

function EnvironmentRow(props: {
  readonly runtime: ConnectionRuntime;
  readonly shells: EnvironmentShellAtoms;
  readonly entry: ConnectionCatalogEntry;
}) {
  const [state, setState] = createSignal<SupervisorConnectionState | undefined>();
  const [shell, setShell] = createSignal<EnvironmentShellState | undefined>();
  const environmentId = props.entry.target.environmentId;
  onCleanup(props.runtime.registry.stateChanges(environmentId, setState));
  onCleanup(
    props.runtime.state.atoms.subscribe(props.shells.stateValueAtom(environmentId), (value) => setShell(value), {
      immediate: true,
    }),
  );
  const presented = () => {
    const current = state();
    return current ? presentEnvironmentConnection(current) : undefined;
  };
  return (
    <li
      class="flex items-center justify-between gap-4 rounded-lg border border-neutral-500/20 px-4 py-3"
      data-environment-id={props.entry.target.environmentId}
      data-phase={presented()?.phase ?? "available"}
    >
      <span class="flex flex-col">
        <span class="font-medium">{props.entry.target.label}</span>
        <span class="text-xs opacity-70" data-shell-status={shell()?.status ?? "empty"}>
          {shellSummary(shell())}
        </span>
      </span>
      <span class="text-sm opacity-80">
        {presented() ? connectionStatusText(presented()!.phase, presented()!.error) : "Starting…"}
      </span>
    </li>
  );
}

export function App(props: { readonly runtime?: () => Promise<ConnectionRuntime> }) {
  const [runtime, setRuntime] = createSignal<ConnectionRuntime | undefined>();
  const [failure, setFailure] = createSignal<string | undefined>();
  const [entries, setEntries] = createSignal<ReadonlyArray<ConnectionCatalogEntry>>([]);
  onMount(() => {
    let stopEntries: (() => void) | undefined;
    let disposed = false;
    (props.runtime ?? connectionRuntime)().then(
      (started) => {
        if (disposed) return;
        setRuntime(started);
        const read = () => setEntries([...started.registry.entries.values()]);
        read();
        stopEntries = started.registry.onEntriesChanged(read);
      },
      (error: unknown) => setFailure(error instanceof Error ? error.message : String(error)),
    );
    onCleanup(() => {
      disposed = true;
      stopEntries?.();
    });
  });
  return (
    <main class="kavri-app mx-auto flex max-w-2xl flex-col gap-4 p-8" data-testid="app-shell">
      <header>
        <h1 class="text-2xl font-semibold">KavriCode</h1>
        <p class="text-sm opacity-70">{APP_DISPLAY_NAME}</p>
      </header>
      <Show when={failure()}>{(message) => <p role="alert">{message()}</p>}</Show>
      <Show when={runtime()}>
        {(started) => (
          <Show when={entries().length > 0} fallback={<p class="text-sm opacity-70">No environments yet.</p>}>
            <ul class="flex flex-col gap-2" aria-label="Environments">
              <For each={entries()}>
                {(entry) => <EnvironmentRow runtime={started()} shells={environmentShellAtomsOf(started().state)} entry={entry} />}
              </For>
            </ul>
          </Show>
        )}
      </Show>
    </main>
  );
}
