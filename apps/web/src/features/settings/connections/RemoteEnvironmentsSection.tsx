// "Remote environments": every environment this interface saved besides its own backend (paired with a code, or
// run by the desktop over SSH), with its connection state, connect, disconnect and remove, and the add dialog.
import { connectionStatusText, type BearerUpdateInput, type EnvironmentPresentation, type SshConnectionProfile } from "@kavri/client-runtime";
import type { DesktopSshEnvironmentTarget } from "@kavri/contracts";
import PlusIcon from "lucide-solid/icons/plus";
import { createMemo, createSignal, Show } from "solid-js";
import { environmentCatalog } from "../../../platform/connectionAtoms.ts";
import { Button } from "../../../ui/controls/button.tsx";
import { ConnectionStatusDot, connectionPhaseDotClassName, connectionPhasePingClassName } from "../../../ui/controls/status-marks.tsx";
import { searchableSetting } from "../layout/settingsCatalog.ts";
import { SettingsSection } from "../layout/SettingsSection.tsx";
import { isCancellation } from "../providers/providerRpc.ts";
import { AddEnvironmentDialog, type AddEnvironmentCommands } from "./AddEnvironmentDialog.tsx";
import type { AddEnvironmentForm } from "./addEnvironmentForm.ts";
import { copyToClipboard, environmentLabel, isPrimaryPresentation, KeyedFor, toastError, toastSuccess } from "./connectionsShared.tsx";
import { EditEnvironmentDialog, type EditedEnvironment } from "./EditEnvironmentDialog.tsx";
import { formatDesktopSshTarget } from "./remoteEnvironments.logic.ts";
import { createServerUpdateView, isUpdateResuming, SavedServerUpdateButton, SavedServerUpdateStatus } from "./serverUpdateRows.tsx";
import { isDesktopLocalConnectionTarget } from "../../../platform/desktopBridgeGlue.ts";

const SECTION = searchableSetting("remote-environments");

export const sshTargetOf = (presentation: EnvironmentPresentation): DesktopSshEnvironmentTarget | null => {
  const profile = presentation.entry.profile;
  return presentation.entry.target._tag === "SshConnectionTarget" && profile?._tag === "SshConnectionProfile" ? (profile as SshConnectionProfile).target : null;
};

const messageOf = (error: unknown, fallback: string): string => (error instanceof Error && error.message.trim() !== "" ? error.message : fallback);

export interface CatalogCommands {
  readonly retryNow: (environmentId: string) => Promise<unknown>;
  readonly remove: (environmentId: string) => Promise<unknown>;
  readonly updateBearer: (input: BearerUpdateInput) => Promise<void>;
}

/** A saved bearer connection as the edit dialog starts from it (its saved label, not the display label); else null. */
const editedEnvironmentOf = (presentation: EnvironmentPresentation): EditedEnvironment | null => {
  const { target, profile } = presentation.entry;
  if (target._tag !== "BearerConnectionTarget" || profile?._tag !== "BearerConnectionProfile" || isDesktopLocalConnectionTarget(target)) return null;
  return { environmentId: target.environmentId, label: profile.label, httpBaseUrl: profile.httpBaseUrl };
};

function SavedEnvironmentRow(props: {
  readonly presentation: EnvironmentPresentation;
  readonly removing: boolean;
  readonly onConnect: () => void;
  readonly onRemove: () => void;
  readonly onEdit: (() => void) | null;
}) {
  const connection = () => props.presentation.connection;
  const phase = () => connection().phase;
  const status = () => connectionStatusText(phase(), connection().error);
  const ssh = () => sshTargetOf(props.presentation);
  const environmentId = () => props.presentation.entry.target.environmentId;
  const update = createServerUpdateView(environmentId, () => isDesktopLocalConnectionTarget(props.presentation.entry.target));
  const failed = () =>
    (phase() === "error" || (phase() === "reconnecting" && connection().error !== undefined)) && !isUpdateResuming(update.state());
  const copyTrace = (traceId: string) =>
    void copyToClipboard(traceId, {
      target: "trace ID",
      onCopy: () => toastSuccess("Trace ID copied", traceId),
      onError: (error) => toastError("Could not copy trace ID", messageOf(error, "Copy failed.")),
    });
  return (
    <div class="flex items-center gap-3 border-t border-border/60 px-4 py-3 first:border-t-0" data-testid="saved-environment-row">
      <ConnectionStatusDot dotClass={connectionPhaseDotClassName(phase())} pingClass={connectionPhasePingClassName(phase())} tooltipText={status()} />
      <div class="flex min-w-0 flex-1 flex-col">
        <span class="truncate text-sm font-medium">{environmentLabel(props.presentation)}</span>
        <Show when={ssh()}>{(target) => <span class="text-xs text-muted-foreground">SSH {formatDesktopSshTarget(target())}</span>}</Show>
        <SavedServerUpdateStatus view={update} />
        <Show when={failed()}>
          <span class="text-xs text-destructive">
            {status()}
            <Show when={connection().traceId}>
              {(traceId) => (
                <button type="button" class="ml-2 underline underline-offset-2" onClick={() => copyTrace(traceId())}>
                  Copy trace ID
                </button>
              )}
            </Show>
          </span>
        </Show>
      </div>
      <div class="flex shrink-0 items-center gap-1.5">
        <SavedServerUpdateButton environmentId={environmentId()} label={environmentLabel(props.presentation)} view={update} />
        <Show when={props.onEdit}>
          {(edit) => (
            <Button size="xs" variant="ghost" aria-label={`Edit ${environmentLabel(props.presentation)}`} disabled={props.removing} onClick={() => edit()()}>
              Edit
            </Button>
          )}
        </Show>
        <Show when={phase() !== "connected"}>
          <Button size="xs" variant="ghost" disabled={props.removing} onClick={() => props.onRemove()}>
            {props.removing ? "Removing…" : "Remove"}
          </Button>
        </Show>
        <Show
          when={phase() === "connected"}
          fallback={
            <Button size="xs" variant="outline" disabled={props.removing || phase() === "connecting" || phase() === "reconnecting"} onClick={() => props.onConnect()}>
              {phase() === "connecting" || phase() === "reconnecting" ? "Connecting…" : "Connect"}
            </Button>
          }
        >
          <Button size="xs" variant="outline" disabled={props.removing} onClick={() => props.onRemove()}>
            {props.removing ? "Disconnecting…" : "Disconnect"}
          </Button>
        </Show>
      </div>
    </div>
  );
}

export function RemoteEnvironmentsSection(props: {
  readonly presentations: ReadonlyArray<EnvironmentPresentation>;
  readonly form: AddEnvironmentForm;
  readonly catalog?: CatalogCommands;
  readonly commands?: AddEnvironmentCommands;
}) {
  const catalog = (): CatalogCommands => props.catalog ?? environmentCatalog;
  const [removingId, setRemovingId] = createSignal<string | null>(null);
  const [editing, setEditing] = createSignal<EditedEnvironment | null>(null);
  const saved = createMemo(() =>
    props.presentations.filter((presentation) => !isPrimaryPresentation(presentation)).sort((a, b) => environmentLabel(a).localeCompare(environmentLabel(b))),
  );
  const savedSshTargets = createMemo(() => saved().flatMap((presentation) => sshTargetOf(presentation) ?? []));
  const connect = async (environmentId: string) => {
    props.form.setError(null);
    try {
      await catalog().retryNow(environmentId);
    } catch (error) {
      if (isCancellation(error)) return;
      const message = messageOf(error, "Failed to connect backend.");
      props.form.setError(message);
      toastError("Could not connect backend", message);
    }
  };
  const remove = async (environmentId: string) => {
    setRemovingId(environmentId);
    props.form.setError(null);
    try {
      await catalog().remove(environmentId);
    } catch (error) {
      if (!isCancellation(error)) {
        const message = messageOf(error, "Failed to remove backend.");
        props.form.setError(message);
        toastError("Could not remove backend", message);
      }
    } finally {
      setRemovingId(null);
    }
  };
  return (
    <SettingsSection
      id={SECTION.id}
      title={SECTION.title}
      headerAction={
        <Button size="xs" variant="outline" title="Add environment" onClick={() => props.form.setOpen(true)}>
          <PlusIcon class="size-3.5" />
          Add environment
        </Button>
      }
    >
      <KeyedFor each={saved()} by={(presentation) => presentation.entry.target.environmentId}>
        {(presentation) => (
          <SavedEnvironmentRow
            presentation={presentation()}
            removing={removingId() === presentation().entry.target.environmentId}
            onConnect={() => void connect(presentation().entry.target.environmentId)}
            onRemove={() => void remove(presentation().entry.target.environmentId)}
            onEdit={editedEnvironmentOf(presentation()) ? () => setEditing(editedEnvironmentOf(presentation())) : null}
          />
        )}
      </KeyedFor>
      <Show when={saved().length === 0}>
        <div class="flex flex-col items-center gap-1 px-4 py-8 text-center">
          <span class="text-sm font-medium">No saved remote environments</span>
          <span class="text-xs text-muted-foreground">Click “Add environment” to pair another environment.</span>
        </div>
      </Show>
      <EditEnvironmentDialog environment={editing()} update={(input) => catalog().updateBearer(input)} onClose={() => setEditing(null)} />
      <AddEnvironmentDialog form={props.form} savedSshTargets={savedSshTargets()} {...(props.commands ? { commands: props.commands } : {})} />
    </SettingsSection>
  );
}
