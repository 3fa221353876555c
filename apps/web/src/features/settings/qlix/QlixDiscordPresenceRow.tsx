// Discord presence: the shell owns the connection (told at once), the pool keeps the durable preference (so another
// machine picks it up), and the row shows what the desktop is publishing while the setting is on.
import type { DesktopDiscordPresenceStatus, QlixUsageError } from "@kavri/contracts";
import { createSignal, onCleanup, onMount, Show, type Accessor } from "solid-js";
import { useAtomRegistry } from "../../../lib/atomRegistry.tsx";
import {
  describeDiscordPresence,
  DISCORD_PRESENCE_POLL_MS,
  setDesktopDiscordPresenceEnabled,
  type DiscordPresenceState,
} from "../../../platform/desktopBridgeGlue.ts";
import { readDesktopHost } from "../../../platform/desktopHost.ts";
import { QLIX_UNLINKED_REASON } from "../../qlix/index.ts";
import { useAppAtoms } from "../../../state/appAtomsContext.tsx";
import { createClientSetting, updateClientSettings } from "../../../state/settingsAccessors.ts";
import { Switch } from "../../../ui/controls/switch.tsx";
import { toastManager } from "../../../ui/toast/toast.ts";
import { describedSetting } from "../layout/settingsCatalog.ts";
import { SettingsRow } from "../layout/SettingsRow.tsx";
import { runQlixCommand } from "./qlixCommand.ts";

/** The desktop's presence status, asked on mount and every 10 s; a failed ask keeps the last state, a late one is dropped. */
export function createDiscordPresenceStatus(
  read: () => Promise<DesktopDiscordPresenceStatus> | undefined = () => readDesktopHost()?.getDiscordPresenceStatus?.(),
): Accessor<DiscordPresenceState> {
  const [state, setState] = createSignal<DiscordPresenceState>({ _tag: "loading" });
  let active = true;
  const ask = () => {
    read()?.then(
      (status) => {
        if (active) setState({ _tag: "ready", status });
      },
      () => undefined,
    );
  };
  onMount(() => {
    ask();
    const timer = setInterval(ask, DISCORD_PRESENCE_POLL_MS);
    onCleanup(() => clearInterval(timer));
  });
  onCleanup(() => (active = false));
  return state;
}

export function QlixDiscordPresenceRow(props: { readonly localEnvironmentId: string | null }) {
  const atoms = useAppAtoms();
  const registry = useAtomRegistry();
  const enabled = createClientSetting((settings) => settings.qlixDiscordPresence);
  const presence = createDiscordPresenceStatus();
  const change = async (next: boolean) => {
    updateClientSettings({ qlixDiscordPresence: next });
    void setDesktopDiscordPresenceEnabled(next);
    const local = props.localEnvironmentId;
    if (local === null) return;
    try {
      await runQlixCommand(registry, atoms.qlixEnvironment.setPresencePrefs, local, { enabled: next });
    } catch (error) {
      // Without a pool link there is no durable preference to keep: the local setting is the whole of it, and saved.
      if ((error as Partial<QlixUsageError> | null)?.detail === QLIX_UNLINKED_REASON) return;
      const message = error instanceof Error && error.message.trim() !== "" ? error.message : "The environment rejected the change. The local setting still applies.";
      toastManager.add({
        type: "warning",
        title: "Discord presence preference did not save",
        description: message,
        data: { dismissAfterVisibleMs: 6_000, hideCopyButton: true },
      });
    }
  };
  return (
    <SettingsRow
      {...describedSetting("qlix-discord-presence")}
      status={<Show when={enabled()}>{<span data-slot="qlix-discord-presence-status">{describeDiscordPresence(presence())}</span>}</Show>}
      control={<Switch aria-label="Discord presence" checked={enabled()} onCheckedChange={(next) => void change(next)} />}
    />
  );
}
