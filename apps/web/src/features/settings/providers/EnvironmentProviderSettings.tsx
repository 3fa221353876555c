// One device's provider instances: what this session may do there, then the "Providers" section with the probe
// time, add and refresh, and one card per instance wired to that device's settings updater. A session that is not
// the device owner's edits everything but the fields that choose the programs, which say why.
import { isAtomCommandInterrupted, safeErrorLogAttributes, squashAtomCommandFailure, type AtomCommand } from "@kavri/client-runtime";
import type { ProviderInstanceConfig, ServerProvider, UnifiedSettings } from "@kavri/contracts";
import PlusIcon from "lucide-solid/icons/plus";
import RefreshCwIcon from "lucide-solid/icons/refresh-cw";
import { createMemo, createSignal, For, Show } from "solid-js";
import { cn } from "../../../lib/cn.ts";
import { Exit } from "effect";
import { createAtomCommand, createAtomValue } from "../../../lib/atomRegistry.tsx";
import { useAppAtoms } from "../../../state/appAtomsContext.tsx";
import { createEnvironmentSettings, createSettingsUpdater } from "../../../state/settingsAccessors.ts";
import { Button } from "../../../ui/controls/button.tsx";
import { stackedThreadToast } from "../../../ui/toast/toast.logic.ts";
import { toastManager } from "../../../ui/toast/toast.ts";
import { DRIVER_OPTION_BY_VALUE, resolveAppModelSelectionState } from "../../modelPicker/index.ts";
import { createRelativeTimeTick } from "../layout/relativeTimeTick.ts";
import { searchableSetting } from "../layout/settingsCatalog.ts";
import { SettingResetButton } from "../layout/SettingsIconButton.tsx";
import { SettingsRow } from "../layout/SettingsRow.tsx";
import { SettingsSection } from "../layout/SettingsSection.tsx";
import { AddProviderInstanceDialog } from "./AddProviderInstanceDialog.tsx";
import { ProviderInstanceCard } from "./ProviderInstanceCard.tsx";
import {
  buildProviderInstanceRows,
  deleteProviderInstancePatch,
  latestProviderCheckedAt,
  probeTimeLabel,
  providerFavoriteModelsFor,
  providerFavoriteModelsPatch,
  providerInstanceEditPatch,
  providerModelPreferencesFor,
  providerModelPreferencesPatch,
  resetDefaultProviderInstancePatch,
  resolveProviderUpdateRepresentatives,
  type ProviderEnvironmentAccess,
  type ProviderInstanceRow,
} from "./providerSettingsPage.logic.ts";
import { errorMessage } from "./providerRpc.ts";

// One update per driver: held outside the reactive state, so a double click cannot pass it. A refresh is one at a
// time per device by its command's own lane.
const updates = new Set<string>();

/** Where the app has no server commands (a page mounted on its own). */
const UNAVAILABLE: AtomCommand<unknown, unknown, unknown> = {
  label: "server-commands-unavailable",
  run: async () => Exit.fail(new Error("This device's server commands are not available here.")),
};

function ProvidersStateRow(props: { readonly title: string; readonly description: string }) {
  return (
    <SettingsSection title="Providers">
      <SettingsRow title={props.title} description={props.description} />
    </SettingsSection>
  );
}

export function EnvironmentProviderSettings(props: {
  readonly environmentId: string;
  readonly label: string;
  readonly access: ProviderEnvironmentAccess;
  /** The fields that choose the device's programs (paths, arguments, environment) may be changed: the owner's credential. */
  readonly programsEditable: boolean;
  readonly statusText: string;
}) {
  const atoms = useAppAtoms();
  const settings = createEnvironmentSettings(() => props.environmentId);
  // The server has the last word on what this session may change; a refusal is shown, the cards keep the stored values.
  const update = createSettingsUpdater(
    () => props.environmentId,
    undefined,
    (error) => toastManager.add(stackedThreadToast({ type: "error", title: "Could not save provider settings", description: errorMessage(error, "The server did not accept the change.") })),
  );
  const providers = createAtomValue(() => atoms.serverProvidersAtom(props.environmentId));
  // Both run through the device's server commands: an update waits in its configuration lane behind settings writes.
  const refreshProviders = createAtomCommand(atoms.serverEnvironment?.refreshProviders ?? UNAVAILABLE, { reportFailure: false });
  const updateProvider = createAtomCommand(atoms.serverEnvironment?.updateProvider ?? UNAVAILABLE, { reportFailure: false });
  const now = createRelativeTimeTick(1_000);
  const [expanded, setExpanded] = createSignal<ReadonlySet<string>>(new Set());
  const [adding, setAdding] = createSignal(false);
  const [refreshing, setRefreshing] = createSignal(false);
  const [updatingDrivers, setUpdatingDrivers] = createSignal<ReadonlySet<string>>(new Set());

  const readOnly = () => props.access.kind === "read-only";
  const rows = createMemo(() => buildProviderInstanceRows(settings()), undefined, {
    // cards are keyed by instance id: only adding, removing or reordering ids changes the list
    equals: (a, b) => a.length === b.length && a.every((row, index) => row.instanceId === b[index]!.instanceId),
  });
  const rowById = (id: string): ProviderInstanceRow | undefined => buildProviderInstanceRows(settings()).find((row) => row.instanceId === id);
  const snapshotOf = (id: string): ServerProvider | undefined => (providers() as readonly ServerProvider[]).find((provider) => provider.instanceId === id);
  const textGenerationInstance = () => resolveAppModelSelectionState(settings(), providers() as never).instanceId;
  const representatives = createMemo(() => resolveProviderUpdateRepresentatives(providers() as readonly ServerProvider[]));
  const checkedLabel = () => probeTimeLabel(latestProviderCheckedAt(providers() as readonly ServerProvider[]), now());

  const refresh = () => {
    setRefreshing(true);
    void refreshProviders({ environmentId: props.environmentId, input: {} }).then((result) => {
      setRefreshing(false);
      if (Exit.isSuccess(result) || isAtomCommandInterrupted(result)) return;
      const error = squashAtomCommandFailure(result.cause);
      console.warn("Failed to refresh providers", { operation: "refresh-providers", environmentId: props.environmentId, ...safeErrorLogAttributes(error) });
    });
  };

  const runUpdate = async (driver: string, instanceId: string) => {
    if (updates.has(driver)) return;
    updates.add(driver);
    setUpdatingDrivers(new Set([...updatingDrivers(), driver]));
    try {
      const result = await updateProvider({ environmentId: props.environmentId, input: { provider: driver, instanceId } });
      if (Exit.isFailure(result) && !isAtomCommandInterrupted(result)) {
        const name = DRIVER_OPTION_BY_VALUE[driver]?.label ?? driver;
        const error = squashAtomCommandFailure(result.cause);
        toastManager.add(stackedThreadToast({ type: "error", title: `Could not update ${name}`, description: errorMessage(error, "The provider update command could not be started.") }));
      }
    } finally {
      updates.delete(driver);
      const next = new Set(updatingDrivers());
      next.delete(driver);
      setUpdatingDrivers(next);
    }
  };

  const edit = (id: string, next: ProviderInstanceConfig) => {
    const row = rowById(id);
    if (row) update(providerInstanceEditPatch(settings(), row, next, textGenerationInstance()));
  };

  return (
    <Show
      when={props.access.kind === "editable" || props.access.kind === "read-only"}
      fallback={
        <ProvidersStateRow
          title={props.access.kind === "loading" ? "Loading provider settings" : props.access.kind === "error" ? "Provider settings are unavailable" : "Could not connect to this device"}
          description={
            props.access.kind === "loading"
              ? props.access.reason === "permissions"
                ? "Checking what this session is allowed to change."
                : `Waiting for ${props.label}'s configuration.`
              : props.statusText
          }
        />
      }
    >
      <SettingsSection
        title="Providers"
        id={searchableSetting("providers").id}
        headerAction={
          <div class="flex items-center gap-2">
            <Show when={checkedLabel()}>
              <span class="text-xs text-muted-foreground tabular-nums" data-slot="provider-checked-at">
                {checkedLabel()}
              </span>
            </Show>
            <Show when={!readOnly()}>
              <Button size="xs" variant="outline" onClick={() => setAdding(true)}>
                <PlusIcon />
                Add provider instance
              </Button>
              <Button size="icon-xs" variant="ghost" aria-label="Refresh provider status" disabled={refreshing()} onClick={refresh}>
                <RefreshCwIcon class={cn(refreshing() && "animate-spin")} />
              </Button>
            </Show>
          </div>
        }
      >
        <Show when={readOnly()}>
          <SettingsRow title="Limited permissions" description={`This session can view ${props.label}'s providers, but its credential does not allow changing their configuration.`} />
        </Show>
        <div class={cn(readOnly() && "pointer-events-none opacity-50 select-none")} inert={readOnly() || undefined} aria-disabled={readOnly() || undefined}>
          <For each={rows()}>
            {(listed) => {
              const id = listed.instanceId;
              const row = () => rowById(id) ?? listed;
              const prefs = () => providerModelPreferencesFor(settings(), id);
              const representative = () => representatives().get(row().driver);
              const offersUpdate = () => representative()?.instanceId === id && representative()?.oneClick === true;
              const updating = () =>
                updatingDrivers().has(row().driver) ||
                (providers() as readonly ServerProvider[]).some((provider) => provider.driver === row().driver && (provider.updateState?.status === "queued" || provider.updateState?.status === "running"));
              return (
                <ProviderInstanceCard
                  environmentId={props.environmentId}
                  instanceId={id}
                  instance={row().instance}
                  definition={DRIVER_OPTION_BY_VALUE[row().driver]}
                  snapshot={snapshotOf(id)}
                  statusReported
                  expanded={expanded().has(id)}
                  onExpandedChange={(open) => {
                    const next = new Set(expanded());
                    if (open) next.add(id);
                    else next.delete(id);
                    setExpanded(next);
                  }}
                  onUpdate={(next) => edit(id, next)}
                  onDelete={row().isDefault ? undefined : () => update(deleteProviderInstancePatch(settings(), id))}
                  headerAction={
                    <Show when={row().isDefault && row().isDirty && resetDefaultProviderInstancePatch(settings(), row().driver) !== null}>
                      <SettingResetButton
                        label={`${DRIVER_OPTION_BY_VALUE[row().driver]?.label ?? row().driver} provider settings`}
                        onClick={() => {
                          const patch = resetDefaultProviderInstancePatch(settings(), row().driver);
                          if (patch) update(patch);
                        }}
                      />
                    </Show>
                  }
                  hidden={prefs().hiddenModels}
                  order={prefs().modelOrder}
                  favorites={providerFavoriteModelsFor(settings(), id)}
                  onHiddenChange={(hiddenModels) => update(providerModelPreferencesPatch(settings(), id, { ...prefs(), hiddenModels }))}
                  onOrderChange={(modelOrder) => update(providerModelPreferencesPatch(settings(), id, { ...prefs(), modelOrder }))}
                  onFavoritesChange={(slugs) => update(providerFavoriteModelsPatch(settings(), id, slugs))}
                  onRunUpdate={offersUpdate() ? () => void runUpdate(row().driver, id) : undefined}
                  updating={updating()}
                  readOnly={readOnly()}
                  programsLockedOn={readOnly() || props.programsEditable ? undefined : props.label}
                />
              );
            }}
          </For>
        </div>
      </SettingsSection>
      <Show when={adding()}>
        <AddProviderInstanceDialog
          open={adding()}
          environmentLabel={props.label}
          programsEditable={props.programsEditable}
          settings={settings() as UnifiedSettings}
          update={update}
          onOpenChange={setAdding}
        />
      </Show>
    </Show>
  );
}
