// Claude Code's own settings file on the card's device: read from the server with its schema. Until the server
// answers, a loader stays; a server that refuses the read shows its reason under it.
import type { ClaudeCodeSettingsSnapshot } from "@kavri/contracts";
import RefreshCwIcon from "lucide-solid/icons/refresh-cw";
import { createResource, createSignal, Show } from "solid-js";
import { cn } from "../../../lib/cn.ts";
import { SettingsIconButton } from "../layout/SettingsIconButton.tsx";
import { errorMessage, requestOnEnvironment } from "./providerRpc.ts";

export function ClaudeCodeSettingsSection(props: { readonly environmentId: string }) {
  const [refresh, setRefresh] = createSignal(false);
  const [snapshot, { refetch }] = createResource(
    () => ({ environmentId: props.environmentId, refresh: refresh() }),
    (key) => requestOnEnvironment<ClaudeCodeSettingsSnapshot>(key.environmentId, "claudeCode.getSettings", key.refresh ? { refresh: true } : {}),
  );
  const ready = () => (snapshot.state === "ready" || snapshot.state === "refreshing" ? snapshot.latest : undefined);
  return (
    <div class="flex flex-col gap-2" data-slot="claude-code-settings">
      <div class="flex items-center justify-between">
        <h4 class="text-xs font-medium">Claude Code settings</h4>
        <SettingsIconButton
          label="Refresh the settings schema"
          onClick={() => {
            if (refresh()) void refetch();
            else setRefresh(true);
          }}
        >
          <RefreshCwIcon class={cn("size-3", snapshot.loading && "animate-spin")} />
        </SettingsIconButton>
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
          <p class="text-xs text-muted-foreground">
            Every Claude session KavriCode runs reads <code class="font-mono">{value().path}</code>
            {value().cli.version ? ` with Claude Code ${value().cli.version}` : ""}. Appearance settings for the CLI's own terminal are left out; everything else is here.
          </p>
        )}
      </Show>
    </div>
  );
}
