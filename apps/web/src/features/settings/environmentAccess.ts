// The environment a settings page works against (the desktop's own server, or in a browser the server it was paired
// with), with its label, its connection and what this session may change there.
import { AVAILABLE_CONNECTION_STATE, presentEnvironmentConnection, type PresentedEnvironmentConnection } from "@kavri/client-runtime";
import { createMemo, type Accessor } from "solid-js";
import { createAtomValue } from "../../lib/atomRegistry.tsx";
import { useAppAtoms } from "../../state/appAtomsContext.tsx";
import { createEnvironment, createEnvironmentSessionState, createPrimaryEnvironmentId } from "../../state/environmentAccessors.ts";
import type { SettingsEnvironmentState } from "./environmentAccess.logic.ts";
import { resolveRemoteOperateAccess, type ProviderOperateAccess, type SessionStateView } from "./providers/providerSettingsPage.logic.ts";

/** An environment the catalog does not hold (yet) is shown as available. */
const NOT_CATALOGUED = presentEnvironmentConnection(AVAILABLE_CONNECTION_STATE);

/**
 * What this session may do on an environment: always granted on the primary; elsewhere read from its session answer.
 * With `ownerOnly`, a session that does not act as the owner (a paired one, not the owner's own device) is denied, as
 * for the changes only the owner may make. Session data at hand wins over a background re-check, so a re-check never
 * turns a working page back to waiting.
 */
export function createOperateAccess(
  environmentId: Accessor<string | null>,
  isPrimary: Accessor<boolean>,
  ownerOnly: boolean,
): Accessor<ProviderOperateAccess> {
  const session = createEnvironmentSessionState(() => {
    const id = environmentId();
    return id !== null && !isPrimary() ? id : null;
  });
  const last = new Map<string, SessionStateView>();
  return () => {
    const id = environmentId();
    if (id === null) return "pending";
    if (isPrimary()) return "granted";
    const state = session();
    if (state.data) last.set(id, state.data);
    const known = last.get(id);
    if (known) return resolveRemoteOperateAccess(known, false, false, ownerOnly);
    return resolveRemoteOperateAccess(null, state.isPending, state.hasError, ownerOnly);
  };
}

export interface SettingsEnvironment extends SettingsEnvironmentState {
  readonly connection: PresentedEnvironmentConnection;
  readonly isPrimary: boolean;
}

/** The page's environment: the home environment of the app atoms, or `environmentId` when given. */
export function createSettingsEnvironment(environmentId?: Accessor<string | null>): Accessor<SettingsEnvironment> {
  const atoms = useAppAtoms();
  const home = createAtomValue(atoms.homeEnvironmentIdAtom);
  const primary = createPrimaryEnvironmentId();
  const id = createMemo(() => (environmentId ? environmentId() : home()));
  const isPrimary = () => id() !== null && id() === primary();
  const environment = createEnvironment(id);
  const operate = createOperateAccess(id, isPrimary, false);
  return createMemo(() => {
    const shown = environment();
    const connection = shown?.connection ?? NOT_CATALOGUED;
    return {
      environmentId: id(),
      label: shown?.label ?? "This environment",
      phase: connection.phase,
      connection,
      operate: operate(),
      isPrimary: isPrimary(),
    };
  });
}
