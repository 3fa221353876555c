// The root view's provider update prompt over the primary backend's providers. Renders nothing itself; it works
// through the toast stack. (The per-backend popover of a second local backend has no place on Linux, which runs one.)
import { requestInEnvironment } from "@kavri/client-runtime";
import type { ServerProvider } from "@kavri/contracts";
import type { JSX } from "solid-js";
import { createAtomValue } from "../../lib/atomRegistry.tsx";
import { connectionRuntime } from "../../platform/connectionRuntime.ts";
import { useAppAtoms } from "../../state/appAtomsContext.tsx";
import { settingsStore } from "../../state/clientSettingsStore.ts";
import { createClientSetting } from "../../state/settingsAccessors.ts";
import { toastManager } from "../../ui/toast/toast.ts";
import { followProviderUpdatePrompt, withDismissedProviderUpdateKey } from "./providerUpdatePrompt.ts";
import type { ProviderUpdateResult } from "./providerUpdates.logic.ts";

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

export function ProviderUpdateLaunchNotification(props: { readonly onOpenProviderSettings: () => void }): JSX.Element {
  const atoms = useAppAtoms();
  const providers = createAtomValue(atoms.primaryServerProvidersAtom);
  const primaryEnvironmentId = createAtomValue(atoms.primaryEnvironmentIdAtom);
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
