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
import { SettingsRow } from "../layout/SettingsRow.tsx";
import { SettingsSection } from "../layout/SettingsSection.tsx";
import { QlixCodexPoolSection } from "./QlixCodexPoolSection.tsx";
import { QlixDiscordPresenceRow } from "./QlixDiscordPresenceRow.tsx";
import { QlixDetectionRow, QlixLinkRow, QlixStatuslineRow, type QlixEnvironmentRowProps } from "./QlixEnvironmentRows.tsx";

type BooleanKey = {
  [K in keyof ClientSettings]: ClientSettings[K] extends boolean ? (K extends `qlix${string}` ? K : never) : never;
}[keyof ClientSettings];

const METRICS: ReadonlyArray<readonly [string, string, string, BooleanKey]> = [
  ["5-hour usage", "Show the rolling five-hour quota when the account reports it.", "Show 5-hour usage", "qlixShowFiveHour"],
  ["7-day usage", "Show the account-wide weekly quota when it is available.", "Show 7-day usage", "qlixShowSevenDay"],
  ["Model-scoped 7-day usage", "Uses the model name reported by Vorn, such as Fable.", "Show model-scoped usage", "qlixShowScopedWeekly"],
  [
    "Show Codex usage",
    "Show the Codex five-hour and weekly quotas beside the Claude meters, when a Codex account is signed in.",
    "Show Codex usage",
    "qlixShowCodex",
  ],
  ["Lifetime spend", "Show estimated equivalent Anthropic API spend in the global status bar.", "Show lifetime spend", "qlixShowLifetimeSpend"],
  ["Repository status", "Show the active repository branch and live insertion and deletion totals.", "Show repository status", "qlixShowRepositoryStatus"],
  ["Claude time", "Show today's Claude activity time reported by Vorn.", "Show Claude time", "qlixShowClaudeTime"],
  ["Version status", "Show desktop and connected server versions, including the newer version when they differ.", "Show version status", "qlixShowVersions"],
  ["Ambient quotes", "Occasionally show a quiet craft note in the status bar while you work.", "Show ambient quotes", "qlixShowAmbientQuotes"],
  ["Pace markers and labels", "Compare actual usage with the linear pace required to reach the limit at reset.", "Show usage pace", "qlixShowPace"],
  ["Reset countdowns", "Update reset times locally every second between usage polls.", "Show reset countdowns", "qlixShowResetCountdowns"],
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

export function QlixSettingsPanel() {
  const atoms = useAppAtoms();
  const environmentIds = createAtomValue(atoms.catalogIdsAtom);
  const localEnvironmentId = createPrimaryEnvironmentId();
  const settings = createClientSetting((all) => all);
  const switchRow = (title: string, description: string, label: string, key: BooleanKey, anchor?: string) => (
    <SettingsRow
      id={anchor}
      title={title}
      description={description}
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
    <div class="flex flex-col gap-6" data-testid="qlix-settings">
      <SettingsSection title="QLIX usage">
        {perEnvironment(QlixLinkRow)}
        {perEnvironment(QlixDetectionRow)}
        {switchRow(
          "QLIX status bar",
          "Show the active account and its available usage windows along the bottom of project and workspace views.",
          "Show QLIX status bar",
          "qlixStatusBarEnabled",
          "qlix-status-bar",
        )}
        <SettingsRow
          id="qlix-status-density"
          title="QLIX status density"
          description="Comfortable gives the meters a little more breathing room; compact matches a dense editor status line."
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
          id="qlix-start-page"
          title="Start page"
          description="Where a new window lands. Home opens the usage overview; New draft drops straight into a prompt for the most recent project."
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
        <For each={METRICS}>{([title, description, label, key]) => switchRow(title, description, label, key, key === "qlixShowCodex" ? "qlix-show-codex" : undefined)}</For>
      </SettingsSection>
      <SettingsSection title="Notifications">
        {switchRow("QLIX usage notifications", "Show warning and critical toasts as supported usage windows fill.", "Show usage warnings", "qlixUsageNotificationsEnabled", "qlix-usage-notifications")}
        <Show when={settings().qlixUsageNotificationsEnabled}>
          <SettingsRow
            title="Warning threshold"
            description="Show a warning when a usage window crosses this percentage."
            control={
              <ThresholdField
                label="Usage warning threshold"
                value={settings().qlixUsageWarningThreshold}
                onChange={(value) => updateClientSettings({ qlixUsageWarningThreshold: value })}
              />
            }
          />
          <SettingsRow
            title="Critical threshold"
            description="Escalate the notification when a usage window crosses this percentage."
            control={
              <ThresholdField
                label="Usage critical threshold"
                value={settings().qlixUsageCriticalThreshold}
                onChange={(value) => updateClientSettings({ qlixUsageCriticalThreshold: value })}
              />
            }
          />
        </Show>
        {switchRow(
          "QLIX switch notifications",
          "Show an immediate in-app banner and toast when the proxy's active account changes.",
          "Show account switch notifications",
          "qlixSwitchNotificationsEnabled",
          "qlix-switch-notifications",
        )}
        {switchRow(
          "Reset Claude overage cache on switch",
          "After a confirmed switch, clear the Claude CLI's cached overage verdict in ~/.claude.json. QLIX switches accounts at the proxy and strips the rate-limit headers Claude would refresh that verdict from, so without this it keeps reporting the previous account's limit reason.",
          "Reset the Claude overage cache on account switch",
          "qlixResetClaudeOverageCacheOnSwitch",
          "qlix-reset-claude-overage-cache",
        )}
      </SettingsSection>
    </div>
  );
}

export default function QlixSettingsPage() {
  return <QlixSettingsPanel />;
}
