// The environment a settings page works against (the desktop's own server, or in a browser the server it was paired
// with), with its label, its connection and what this session may change there.
import { Atom, Result } from "@effect-atom/atom";
import { AVAILABLE_CONNECTION_STATE, presentEnvironmentConnection, type PresentedEnvironmentConnection } from "@kavri/client-runtime";
import { createMemo, createResource, type Accessor } from "solid-js";
import { createAtomValue } from "../../lib/atomRegistry.tsx";
import { useAppAtoms } from "../../state/appAtomsContext.tsx";
import type { SettingsEnvironmentState } from "./environmentAccess.logic.ts";
import { resolveRemoteOperateAccess, type ProviderOperateAccess, type SessionStateView } from "./providers/providerSettingsPage.logic.ts";
import { environmentSessionAtoms } from "./providers/providerRpc.ts";

const NO_SESSION = Atom.make<Result.Result<unknown, unknown> | undefined>(undefined);
const NO_CONNECTION = Atom.make(AVAILABLE_CONNECTION_STATE);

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
  const [sessions] = createResource(environmentSessionAtoms);
  const session = createAtomValue(() => {
    const family = sessions();
    const id = environmentId();
    return family && id !== null && !isPrimary() ? (family.sessionStateAtom(id) as Atom.Atom<Result.Result<unknown, unknown> | undefined>) : NO_SESSION;
  });
  const last = new Map<string, SessionStateView>();
  return () => {
    const id = environmentId();
    if (id === null) return "pending";
    if (isPrimary()) return "granted";
    const result = session();
    if (result && Result.isSuccess(result)) last.set(id, result.value as SessionStateView);
    const known = last.get(id);
    if (known) return resolveRemoteOperateAccess(known, false, false, ownerOnly);
    if (!result) return "pending";
    return resolveRemoteOperateAccess(null, Result.isInitial(result) || result.waiting, Result.isFailure(result), ownerOnly);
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
  const primary = createAtomValue(atoms.primaryEnvironmentIdAtom);
  const catalog = createAtomValue(atoms.catalogValueAtom);
  const id = createMemo(() => (environmentId ? environmentId() : home()));
  const isPrimary = () => id() !== null && id() === primary();
  const state = createAtomValue(() => {
    const current = id();
    return current === null ? NO_CONNECTION : atoms.connectionStateAtom(current);
  });
  const operate = createOperateAccess(id, isPrimary, false);
  return createMemo(() => {
    const current = id();
    const connection = presentEnvironmentConnection(state() ?? AVAILABLE_CONNECTION_STATE);
    return {
      environmentId: current,
      label: (current !== null ? catalog().entries.get(current)?.target.label : undefined) ?? "This environment",
      phase: connection.phase,
      connection,
      operate: operate(),
      isPrimary: isPrimary(),
    };
  });
}
