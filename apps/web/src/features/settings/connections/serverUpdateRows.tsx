// The server update on the connections page: the row of this desktop's own backend and the status and button of a
// saved remote environment, both offering the update only while the server is older than this interface.
import { Atom } from "@effect-atom/atom";
import type { ServerUpdateState } from "@kavri/client-runtime";
import type { ServerConfig, ServerSelfUpdateCapability } from "@kavri/contracts";
import { createMemo, Show, type Accessor } from "solid-js";
import { APP_VERSION } from "../../../lib/branding.ts";
import { createAtomValue } from "../../../lib/atomRegistry.tsx";
import { useOptionalAppAtoms } from "../../../state/appAtomsContext.tsx";
import {
  createServerUpdateState,
  resolveActionableServerUpdate,
  ServerUpdateAction,
  ServerUpdateProgress,
  type VersionMismatch,
} from "../../updates/index.ts";
import { SettingsRow } from "../layout/SettingsRow.tsx";
import { Hint } from "./Hint.tsx";

export interface ServerUpdateView {
  readonly mismatch: Accessor<VersionMismatch | null>;
  readonly state: Accessor<ServerUpdateState>;
  readonly capability: Accessor<ServerSelfUpdateCapability | null>;
}

const NO_CONFIG = Atom.make<ServerConfig | null>(null);

/** Offers nothing outside the started app (a kit page). */
export function createServerUpdateView(environmentId: Accessor<string | null>, desktopManagedLocal: Accessor<boolean>): ServerUpdateView {
  const atoms = useOptionalAppAtoms();
  const config = createAtomValue(() => atoms?.serverConfigValueAtom(environmentId()) ?? NO_CONFIG);
  const mismatch = createMemo(() => resolveActionableServerUpdate(APP_VERSION, config(), desktopManagedLocal()), undefined, {
    equals: (a, b) => a?.clientVersion === b?.clientVersion && a?.serverVersion === b?.serverVersion,
  });
  return {
    mismatch,
    state: createServerUpdateState(environmentId),
    capability: () => config()?.environment.capabilities?.serverSelfUpdate ?? null,
  };
}

const versionsText = (mismatch: VersionMismatch): string => `${mismatch.serverVersion} → ${mismatch.clientVersion}`;

/** The button, while no update runs and the server is older. */
function UpdateButton(props: { readonly environmentId: string | null; readonly serverLabel: string; readonly view: ServerUpdateView }) {
  return (
    <Show when={props.view.state().status !== "running" && props.environmentId !== null && props.view.mismatch()}>
      {(mismatch) => (
        <ServerUpdateAction
          environmentId={props.environmentId}
          serverLabel={props.serverLabel}
          selfUpdate={props.view.capability()}
          targetVersion={mismatch().clientVersion}
          label={props.view.state().status === "failed" ? "Retry update" : "Update & restart"}
        />
      )}
    </Show>
  );
}

/** This desktop's own backend: shown while it is older than this interface or an update of it is under way. */
export function PrimaryServerUpdateRow(props: { readonly environmentId: string | null; readonly serverLabel: string | null }) {
  const view = createServerUpdateView(() => props.environmentId, () => true);
  const status = () => view.state().status;
  return (
    <Show when={view.mismatch() !== null || status() !== "idle"}>
      <SettingsRow
        title={status() === "failed" ? "Update failed" : status() === "running" ? "Updating server" : "Server update available"}
        description={
          <Show when={status() === "idle"} fallback={<ServerUpdateProgress state={view.state()} />}>
            <Show when={view.mismatch()} fallback="Update to match this client.">
              {(mismatch) => <Hint text={versionsText(mismatch())}>Update to match this client.</Hint>}
            </Show>
          </Show>
        }
        control={<UpdateButton environmentId={props.environmentId} serverLabel={props.serverLabel || "this server"} view={view} />}
      />
    </Show>
  );
}

/** A saved environment's update line: its progress while an update is active, else the offer while it is older. */
export function SavedServerUpdateStatus(props: { readonly view: ServerUpdateView }) {
  return (
    <Show when={props.view.state().status === "idle"} fallback={<ServerUpdateProgress state={props.view.state()} />}>
      <Show when={props.view.mismatch()}>
        {(mismatch) => (
          <Hint text={versionsText(mismatch())} class="text-xs text-muted-foreground">
            Server update available
          </Hint>
        )}
      </Show>
    </Show>
  );
}

export function SavedServerUpdateButton(props: { readonly environmentId: string; readonly label: string; readonly view: ServerUpdateView }) {
  return <UpdateButton environmentId={props.environmentId} serverLabel={`${props.label} server`} view={props.view} />;
}

/** While the restarted server is being waited for, its connection errors are the update's, not the user's. */
export const isUpdateResuming = (state: ServerUpdateState): boolean => state.status === "running" && state.stage === "resuming";
