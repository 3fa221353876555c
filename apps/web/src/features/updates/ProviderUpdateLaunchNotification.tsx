// The root view's provider update offer: the single prompt over the page's own backend, or, while the desktop
// also runs another local backend, the popover with a row per backend. Renders nothing itself; it works through
// the toast stack, and the form that leaves closes the toast it owns.
import { Atom } from "@effect-atom/atom";
import { presentEnvironmentConnection, requestInEnvironment } from "@kavri/client-runtime";
import type { ServerProvider } from "@kavri/contracts";
import { createMemo, Show, type JSX } from "solid-js";
import { createAtomValue } from "../../lib/atomRegistry.tsx";
import { connectionRuntime } from "../../platform/connectionRuntime.ts";
import { useAppAtoms } from "../../state/appAtomsContext.tsx";
import { createPrimaryEnvironmentId } from "../../state/environmentAccessors.ts";
import { settingsStore } from "../../state/clientSettingsStore.ts";
import { createClientSetting } from "../../state/settingsAccessors.ts";
import { toastManager } from "../../ui/toast/toast.ts";
import { isDesktopLocalConnectionTarget } from "../../platform/desktopBridgeGlue.ts";
import type { AppAtomSets } from "../../state/appAtoms.ts";
import { localEnvironmentUpdateGroups, type LocalEnvironmentSource } from "./environmentUpdates.logic.ts";
import { followProviderUpdatePopover } from "./providerUpdatePopover.tsx";
import { followProviderUpdatePrompt, withDismissedProviderUpdateKey } from "./providerUpdatePrompt.ts";
import { providerUpdateNotificationKey, type ProviderUpdateResult } from "./providerUpdates.logic.ts";

/** Persists a dismissed offer in the synced client settings. */
export function dismissProviderUpdateNotification(key: string): void {
  const next = withDismissedProviderUpdateKey(settingsStore.getClientSettings().dismissedProviderUpdateNotificationKeys, key);
  if (next) settingsStore.updateClientSettings({ dismissedProviderUpdateNotificationKeys: [...next] });
}

/** `server.updateProvider` on one environment, its failure as a result rather than a throw. */
export async function updateProviderOn(environmentId: string, input: { readonly provider: string; readonly instanceId: string }): Promise<ProviderUpdateResult> {
  try {
    const runtime = await connectionRuntime();
    const answer = (await requestInEnvironment(runtime.state.environments, environmentId, "server.updateProvider", input, undefined, runtime.requestObserver)) as {
      readonly providers?: ReadonlyArray<ServerProvider>;
    } | null;
    return { ok: true, providers: answer?.providers ?? [] };
  } catch (error) {
    return { ok: false, error };
  }
}

const sourcesByAtoms = new WeakMap<object, Atom.Atom<ReadonlyArray<LocalEnvironmentSource>>>();

/** Every catalogued environment with what the popover reads of it, one atom per app. */
function environmentSourcesAtom(atoms: AppAtomSets): Atom.Atom<ReadonlyArray<LocalEnvironmentSource>> {
  let atom = sourcesByAtoms.get(atoms);
  if (!atom) {
    atom = Atom.readable((get) =>
      [...get(atoms.catalogValueAtom).entries.values()].map((entry): LocalEnvironmentSource => {
        const id = entry.target.environmentId;
        const state = get(atoms.connectionStateAtom(id));
        const config = get(atoms.serverConfigValueAtom(id));
        return {
          environmentId: id,
          label: entry.target.label,
          isLocal: entry.target._tag === "PrimaryConnectionTarget" || isDesktopLocalConnectionTarget(entry.target),
          isDesktopLocal: isDesktopLocalConnectionTarget(entry.target),
          phase: state ? presentEnvironmentConnection(state).phase : null,
          os: config?.environment.platform.os ?? null,
          providers: config ? get(atoms.serverProvidersAtom(id)) : null,
        };
      }),
    ).pipe(Atom.withLabel("web-provider-update-environments"));
    sourcesByAtoms.set(atoms, atom);
  }
  return atom;
}

// What the popover shows changes only with these, so a repeated connection report does not restart its wait.
const groupsSignature = (value: ReturnType<typeof localEnvironmentUpdateGroups>): string =>
  JSON.stringify([
    value.isAnySettling,
    value.groups.map((group) => [group.environmentId, group.label, group.isSettling, providerUpdateNotificationKey(group.candidates), group.providers.map((p) => [p.instanceId, p.updateState ?? null, p.versionAdvisory ?? null])]),
  ]);

export function ProviderUpdateLaunchNotification(props: { readonly onOpenProviderSettings: () => void }): JSX.Element {
  const atoms = useAppAtoms();
  const sources = createAtomValue(environmentSourcesAtom(atoms));
  const hasSecondLocalBackend = createMemo(() => sources().some((source) => source.isDesktopLocal));
  return (
    <Show when={hasSecondLocalBackend()} fallback={<SinglePrompt onOpenProviderSettings={props.onOpenProviderSettings} />}>
      <PerEnvironmentPopover sources={sources} onOpenProviderSettings={props.onOpenProviderSettings} />
    </Show>
  );
}

function PerEnvironmentPopover(props: { readonly sources: () => ReadonlyArray<LocalEnvironmentSource>; readonly onOpenProviderSettings: () => void }): JSX.Element {
  const atoms = useAppAtoms();
  const primaryEnvironmentId = createPrimaryEnvironmentId();
  const dismissedKeys = createClientSetting((settings) => settings.dismissedProviderUpdateNotificationKeys);
  const environments = createMemo(() => localEnvironmentUpdateGroups(props.sources(), primaryEnvironmentId() ?? null), undefined, {
    equals: (a, b) => groupsSignature(a) === groupsSignature(b),
  });
  followProviderUpdatePopover({
    environments,
    dismissedKeys,
    dismiss: dismissProviderUpdateNotification,
    updateProvider: updateProviderOn,
    openProviderSettings: () => props.onOpenProviderSettings(),
    toasts: toastManager,
  });
  return null;
}

function SinglePrompt(props: { readonly onOpenProviderSettings: () => void }): JSX.Element {
  const atoms = useAppAtoms();
  const providers = createAtomValue(atoms.primaryServerProvidersAtom);
  const primaryEnvironmentId = createPrimaryEnvironmentId();
  const dismissedKeys = createClientSetting((settings) => settings.dismissedProviderUpdateNotificationKeys);
  followProviderUpdatePrompt({
    providers: () => providers() ?? [],
    primaryEnvironmentId: () => primaryEnvironmentId() ?? null,
    dismissedKeys,
    dismiss: dismissProviderUpdateNotification,
    updateProvider: updateProviderOn,
    openProviderSettings: () => props.onOpenProviderSettings(),
    toasts: toastManager,
  });
  return null;
}
