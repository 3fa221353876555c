// The account pool's settings page: each environment's link, detection and terminal status line, the status bar and
// start page, Discord presence, the Codex side of the pool, what the bar shows, and the usage and switch notices.
import type { ClientSettings } from "@kavri/contracts";
import { createEffect, createSignal, For, on, Show, type JSX } from "solid-js";
import { createAtomValue } from "../../../lib/atomRegistry.tsx";
import { useAppAtoms } from "../../../state/appAtomsContext.tsx";
import { createPrimaryEnvironmentId } from "../../../state/environmentAccessors.ts";
import { createClientSetting, updateClientSettings } from "../../../state/settingsAccessors.ts";
import { Button } from "../../../ui/controls/button.tsx";
import { Input } from "../../../ui/controls/input.tsx";
import { Switch } from "../../../ui/controls/switch.tsx";
import { parseUsageThreshold } from "../../qlix/index.ts";
import { SettingsSearchTargetProvider, type SettingsSearchTarget } from "../layout/searchTarget.tsx";
import { describedSetting } from "../layout/settingsCatalog.ts";
import { SettingsRow } from "../layout/SettingsRow.tsx";
import { SettingsSection } from "../layout/SettingsSection.tsx";
import { QlixCodexPoolSection } from "./QlixCodexPoolSection.tsx";
import { QlixDiscordPresenceRow } from "./QlixDiscordPresenceRow.tsx";
import { QlixDetectionRow, QlixLinkRow, QlixStatuslineRow, type QlixEnvironmentRowProps } from "./QlixEnvironmentRows.tsx";

type BooleanKey = {
  [K in keyof ClientSettings]: ClientSettings[K] extends boolean ? (K extends `qlix${string}` ? K : never) : never;
}[keyof ClientSettings];

// Each metric's catalogue entry (its title and description), switch label and setting.
const METRICS: ReadonlyArray<readonly [string, string, BooleanKey]> = [
  ["qlix-show-five-hour", "Show 5-hour usage", "qlixShowFiveHour"],
  ["qlix-show-seven-day", "Show 7-day usage", "qlixShowSevenDay"],
  ["qlix-show-scoped-weekly", "Show model-scoped usage", "qlixShowScopedWeekly"],
  ["qlix-show-codex", "Show Codex usage", "qlixShowCodex"],
  ["qlix-show-lifetime-spend", "Show lifetime spend", "qlixShowLifetimeSpend"],
  ["qlix-show-repository-status", "Show repository status", "qlixShowRepositoryStatus"],
  ["qlix-show-claude-time", "Show Claude time", "qlixShowClaudeTime"],
  ["qlix-show-versions", "Show version status", "qlixShowVersions"],
  ["qlix-show-ambient-quotes", "Show ambient quotes", "qlixShowAmbientQuotes"],
  ["qlix-show-pace", "Show usage pace", "qlixShowPace"],
  ["qlix-show-reset-countdowns", "Show reset countdowns", "qlixShowResetCountdowns"],
];

/** A percentage field that writes the setting only for an integer from 1 to 100, and shows the stored value on leaving. */
export function ThresholdField(props: { readonly value: number; readonly label: string; readonly onChange: (value: number) => void }) {
  const [text, setText] = createSignal(String(props.value));
  createEffect(on(() => props.value, (value) => setText(String(value)), { defer: true }));
  return (
    <span class="relative inline-flex w-24">
      <Input
        type="number"
        min={1}
        max={100}
        aria-label={props.label}
        class="w-24 pe-6 font-mono"
        value={text()}
        onInput={(event) => {
          const typed = event.currentTarget.value;
          setText(typed);
          const parsed = parseUsageThreshold(typed);
          if (parsed !== null) props.onChange(parsed);
        }}
        onBlur={() => setText(String(props.value))}
      />
      <span class="pointer-events-none absolute inset-y-0 end-2 flex items-center text-xs text-muted-foreground">%</span>
    </span>
  );
}

/** A row of small buttons; the current choice is pressed and drawn in the secondary style. */
function ChoiceGroup<V extends string>(props: {
  readonly label: string;
  readonly value: V;
  readonly choices: ReadonlyArray<readonly [string, V]>;
  readonly onChoose: (value: V) => void;
}) {
  return (
    <div class="flex gap-1" role="group" aria-label={props.label}>
      <For each={props.choices}>
        {([text, value]) => (
          <Button size="xs" variant={props.value === value ? "secondary" : "ghost"} aria-pressed={props.value === value} onClick={() => props.onChoose(value)}>
            {text}
          </Button>
        )}
      </For>
    </div>
  );
}

export function QlixSettingsPanel(props: { readonly searchTarget: SettingsSearchTarget }) {
  const atoms = useAppAtoms();
  const environmentIds = createAtomValue(atoms.catalogIdsAtom);
  const localEnvironmentId = createPrimaryEnvironmentId();
  const settings = createClientSetting((all) => all);
  const switchRow = (entry: string, label: string, key: BooleanKey) => (
    <SettingsRow
      {...describedSetting(entry)}
      control={<Switch checked={settings()[key]} onCheckedChange={(checked) => updateClientSettings({ [key]: checked })} aria-label={label} />}
    />
  );
  // Rows follow environment ids (strings), so a change of an environment's other details keeps each row, with a
  // sign-in running in it or a token typed into it.
  const perEnvironment = (Row: (props: QlixEnvironmentRowProps) => JSX.Element) => (
    <For each={environmentIds()}>
      {(environmentId, index) => <Row environmentId={environmentId} first={index() === 0} localEnvironmentId={localEnvironmentId()} />}
    </For>
  );
  return (
    <SettingsSearchTargetProvider target={props.searchTarget}>
      <div class="flex flex-col gap-6" data-testid="qlix-settings">
        <SettingsSection title="QLIX usage">
          {perEnvironment(QlixLinkRow)}
          {perEnvironment(QlixDetectionRow)}
          {switchRow("qlix-status-bar", "Show QLIX status bar", "qlixStatusBarEnabled")}
          <SettingsRow
            {...describedSetting("qlix-status-density")}
            control={
              <ChoiceGroup
                label="QLIX status density"
                value={settings().qlixStatusBarDensity}
                choices={[
                  ["Compact", "compact"],
                  ["Comfortable", "comfortable"],
                ]}
                onChoose={(qlixStatusBarDensity) => updateClientSettings({ qlixStatusBarDensity })}
              />
            }
          />
          <SettingsRow
            {...describedSetting("qlix-start-page")}
            control={
              <ChoiceGroup
                label="Start page"
                value={settings().startPage}
                choices={[
                  ["Home", "home"],
                  ["New draft", "draft"],
                ]}
                onChoose={(startPage) => updateClientSettings({ startPage })}
              />
            }
          />
          <QlixDiscordPresenceRow localEnvironmentId={localEnvironmentId()} />
          {perEnvironment(QlixStatuslineRow)}
        </SettingsSection>
        <Show when={localEnvironmentId()} keyed>
          {(environmentId) => <QlixCodexPoolSection environmentId={environmentId} />}
        </Show>
        <SettingsSection title="Visible metrics">
          <For each={METRICS}>{([entry, label, key]) => switchRow(entry, label, key)}</For>
        </SettingsSection>
        <SettingsSection title="Notifications">
          {switchRow("qlix-usage-notifications", "Show usage warnings", "qlixUsageNotificationsEnabled")}
          <Show when={settings().qlixUsageNotificationsEnabled}>
            <SettingsRow
              {...describedSetting("qlix-warning-threshold")}
              control={
                <ThresholdField
                  label="Usage warning threshold"
                  value={settings().qlixUsageWarningThreshold}
                  onChange={(value) => updateClientSettings({ qlixUsageWarningThreshold: value })}
                />
              }
            />
            <SettingsRow
              {...describedSetting("qlix-critical-threshold")}
              control={
                <ThresholdField
                  label="Usage critical threshold"
                  value={settings().qlixUsageCriticalThreshold}
                  onChange={(value) => updateClientSettings({ qlixUsageCriticalThreshold: value })}
                />
              }
            />
          </Show>
          {switchRow("qlix-switch-notifications", "Show account switch notifications", "qlixSwitchNotificationsEnabled")}
          {switchRow("qlix-reset-claude-overage-cache", "Reset the Claude overage cache on account switch", "qlixResetClaudeOverageCacheOnSwitch")}
        </SettingsSection>
      </div>
    </SettingsSearchTargetProvider>
  );
}

export default function QlixSettingsPage(props: { readonly searchTarget: SettingsSearchTarget }) {
  return <QlixSettingsPanel searchTarget={props.searchTarget} />;
}
