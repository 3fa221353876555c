// Settings, Sync: the health of account settings sync, the machines on the account and this session's sync
// diagnostics. The page only reads: every sync failure reaches it through the health store.
import CheckIcon from "lucide-solid/icons/check";
import ClockIcon from "lucide-solid/icons/clock";
import HistoryIcon from "lucide-solid/icons/rotate-ccw-clock";
import LaptopIcon from "lucide-solid/icons/laptop";
import RefreshCwIcon from "lucide-solid/icons/refresh-cw";
import ServerIcon from "lucide-solid/icons/server";
import TriangleAlertIcon from "lucide-solid/icons/triangle-exclamation-point";
import { createMemo, For, Show } from "solid-js";
import { createClientSetting } from "../../../state/settingsAccessors.ts";
import { createAccountEnvironmentDirectory, createAccountSyncHealth, describeAccountSyncHealth } from "../../account/index.ts";
import { ITEM_ROW_CLASSNAME, ITEM_ROW_INNER_CLASSNAME } from "../layout/itemRow.ts";
import { describedSetting, searchableSetting } from "../layout/settingsCatalog.ts";
import { SettingsSearchTargetProvider, type SettingsSearchTarget } from "../layout/searchTarget.tsx";
import { SettingsRow } from "../layout/SettingsRow.tsx";
import { SettingsSection } from "../layout/SettingsSection.tsx";
import { SettingsBadge } from "./settingsBadge.tsx";
import {
  describeSyncHistoryEvent,
  describeSyncMachine,
  describeSyncStatus,
  formatSyncTimestamp,
  groupAccountMachines,
  machineDirectoryOf,
  SYNC_STAGE_LABELS,
  type AccountMachine,
} from "../connections/accountMachines.logic.ts";

export interface SyncSettingsPanelProps {
  readonly searchTarget: SettingsSearchTarget;
  readonly account: { readonly configured: boolean; readonly signedIn: boolean };
}

function MachineRow(props: { readonly machine: AccountMachine; readonly kind: "desktop" | "headless" }) {
  const timestampFormat = createClientSetting((settings) => settings.timestampFormat);
  const text = () => describeSyncMachine(props.machine, timestampFormat());
  return (
    <div class={ITEM_ROW_CLASSNAME} data-testid="sync-machine">
      <div class="flex items-start gap-3">
        {props.kind === "desktop" ? <LaptopIcon class="mt-0.5 size-4 shrink-0" /> : <ServerIcon class="mt-0.5 size-4 shrink-0" />}
        <div class="min-w-0">
          <div class="flex items-center gap-2">
            <span class="truncate text-sm font-medium">{props.machine.label}</span>
            <SettingsBadge tone="outline">{props.kind === "desktop" ? "Desktop" : "Headless"}</SettingsBadge>
          </div>
          <p class="text-[13px] text-muted-foreground">{text().identity}</p>
          <p class="text-xs text-muted-foreground/70">{text().activity}</p>
        </div>
      </div>
    </div>
  );
}

export function SyncSettingsPanel(props: SyncSettingsPanelProps) {
  const timestampFormat = createClientSetting((settings) => settings.timestampFormat);
  const health = createAccountSyncHealth();
  const directory = createAccountEnvironmentDirectory();
  // recomputed when the health or the account changes, not on a timer
  const status = createMemo(() =>
    describeSyncStatus({ ...props.account, health: describeAccountSyncHealth(health(), Date.now()) }),
  );
  const machines = createMemo(() => groupAccountMachines(machineDirectoryOf(directory())));
  const pending = () => health().pendingMutations;
  return (
    <SettingsSearchTargetProvider target={props.searchTarget}>
      <SettingsSection {...searchableSetting("account-sync-status")} icon={<RefreshCwIcon class="size-4" />}>
        <SettingsRow {...searchableSetting("account-sync-current")} description={status().description} status={<SettingsBadge tone={status().tone}>{status().badge}</SettingsBadge>} />
        <Show when={props.account.signedIn}>
          <SettingsRow
            {...searchableSetting("account-sync-last")}
            description={formatSyncTimestamp(health().lastSyncedAtMs, timestampFormat())}
            status={
              health().lastSyncedAtMs === null ? <SettingsBadge tone="secondary">Waiting</SettingsBadge> : <SettingsBadge tone="outline">Recorded</SettingsBadge>
            }
          />
          <SettingsRow
            {...searchableSetting("account-sync-pending")}
            description={pending() === 0 ? "No local changes are waiting to reach the account." : `${pending()} local change(s) are waiting to reach the account.`}
            status={<SettingsBadge tone={pending() === 0 ? "success" : "warning"}>{String(pending())}</SettingsBadge>}
          />
        </Show>
        <Show when={health().lastFailure}>
          {(failure) => (
            <div class="mx-4 my-3 rounded-lg border border-destructive/40 bg-destructive/10 p-3 text-destructive" data-testid="sync-failure">
              <div class="flex items-center gap-2 text-sm font-medium">
                <TriangleAlertIcon class="size-4" />
                {SYNC_STAGE_LABELS[failure().stage]} failed
              </div>
              <p class="text-xs opacity-80">{formatSyncTimestamp(failure().atMs, timestampFormat())}</p>
              <pre class="mt-2 max-h-[18rem] overflow-auto whitespace-pre-wrap break-words font-mono text-xs">{failure().message}</pre>
            </div>
          )}
        </Show>
        <Show when={health().rejectedFields.length > 0}>
          <SettingsRow
            {...describedSetting("account-sync-refused")}
            status={
              <span class="flex flex-wrap gap-1">
                <For each={health().rejectedFields}>{(field) => <SettingsBadge tone="warning">{field}</SettingsBadge>}</For>
              </span>
            }
          />
        </Show>
      </SettingsSection>
      <SettingsSection {...searchableSetting("account-sync-machines")} icon={<LaptopIcon class="size-4" />}>
        <Show
          when={machines().desktops.length + machines().headless.length > 0}
          fallback={
            <SettingsRow
              title="No account machines yet"
              description="Machines appear after a signed-in KavriCode client publishes its device and environment metadata. Credentials and pairing grants are never included."
            />
          }
        >
          <For each={machines().desktops}>{(machine) => <MachineRow machine={machine} kind="desktop" />}</For>
          <For each={machines().headless}>{(machine) => <MachineRow machine={machine} kind="headless" />}</For>
        </Show>
      </SettingsSection>
      <SettingsSection {...searchableSetting("account-sync-history")} icon={<HistoryIcon class="size-4" />}>
        <SettingsRow
          {...describedSetting("account-sync-session")}
        />
        <Show
          when={health().history.length > 0}
          fallback={
            <div class={ITEM_ROW_CLASSNAME}>
              <div class="flex items-center gap-3 text-sm text-muted-foreground">
                <ClockIcon class="size-4" />
                No sync activity has been recorded in this session.
              </div>
            </div>
          }
        >
          <For each={health().history}>
            {(event) => {
              const text = describeSyncHistoryEvent(event);
              return (
                <div class={ITEM_ROW_CLASSNAME} data-testid="sync-history-event">
                  <div class={ITEM_ROW_INNER_CLASSNAME}>
                    <div class="flex min-w-0 items-start gap-3">
                      {text.tone === "success" ? (
                        <CheckIcon class="mt-0.5 size-4 shrink-0" />
                      ) : text.tone === "error" ? (
                        <TriangleAlertIcon class="mt-0.5 size-4 shrink-0" />
                      ) : (
                        <ClockIcon class="mt-0.5 size-4 shrink-0" />
                      )}
                      <div class="min-w-0">
                        <p class="text-sm font-medium">{text.title}</p>
                        <p class="whitespace-pre-wrap text-[13px] text-muted-foreground">{text.detail}</p>
                      </div>
                    </div>
                    <SettingsBadge tone={text.tone}>{formatSyncTimestamp(event.atMs, timestampFormat())}</SettingsBadge>
                  </div>
                </div>
              );
            }}
          </For>
        </Show>
      </SettingsSection>
    </SettingsSearchTargetProvider>
  );
}
