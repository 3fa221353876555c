// The account pool's settings page: each environment's link to the pool server, the status bar and what it shows,
// and the usage and switch notifications.
import { Result } from "@effect-atom/atom";
import { runAtomCommand, squashAtomCommandFailure } from "@kavri/client-runtime";
import type { ClientSettings, QlixLinkStatus } from "@kavri/contracts";
import { Exit } from "effect";
import { createEffect, createSignal, For, on, Show } from "solid-js";
import { createAtomValue, useAtomRegistry } from "../../../lib/atomRegistry.tsx";
import { useAppAtoms } from "../../../state/appAtomsContext.tsx";
import { createClientSetting, updateClientSettings } from "../../../state/settingsAccessors.ts";
import { Button } from "../../../ui/controls/button.tsx";
import { Input } from "../../../ui/controls/input.tsx";
import { Switch } from "../../../ui/controls/switch.tsx";
import { toastManager } from "../../../ui/toast/toast.ts";
import { describeQlixFailure, parseUsageThreshold, qlixLinkDescription } from "../../qlix/index.ts";
import { SettingsRow } from "../layout/SettingsRow.tsx";
import { SettingsSection } from "../layout/SettingsSection.tsx";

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

const showFailure = (title: string, error: unknown, fallback: string) =>
  void toastManager.add({ type: "error", title, description: describeQlixFailure(error, fallback) });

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

function LinkRow(props: { readonly environmentId: string }) {
  const atoms = useAppAtoms();
  const registry = useAtomRegistry();
  const config = createAtomValue(() => atoms.serverConfigValueAtom(props.environmentId));
  const label = () => config()?.environment.label ?? "This environment";
  const linkAtom = () => atoms.qlixEnvironment.link({ environmentId: props.environmentId, input: {} as Record<string, never> });
  const link = createAtomValue(linkAtom);
  const status = (): QlixLinkStatus | null => {
    const result = link();
    return Result.isSuccess(result) ? result.value : null;
  };
  const [token, setToken] = createSignal("");
  const [busy, setBusy] = createSignal(false);
  const target = <I,>(input: I) => ({ environmentId: props.environmentId, input });
  const linkWith = async (input: { readonly token: string }) => {
    setBusy(true);
    const result = await runAtomCommand(registry, atoms.qlixEnvironment.linkAccount, target(input), { reportFailure: false });
    setBusy(false);
    if (Exit.isFailure(result)) return showFailure("Could not link QLIX", squashAtomCommandFailure(result.cause), "The token was not accepted.");
    toastManager.add({ type: "success", title: `${label()} is linked to QLIX` });
    setToken("");
    registry.refresh(atoms.qlixEnvironment.usage({ environmentId: props.environmentId, input: {} as Record<string, never> }));
    registry.refresh(linkAtom());
  };
  const unlink = async () => {
    setBusy(true);
    const result = await runAtomCommand(registry, atoms.qlixEnvironment.unlink, target({}), { reportFailure: false });
    setBusy(false);
    if (Exit.isSuccess(result)) {
      registry.refresh(linkAtom());
      registry.refresh(atoms.qlixEnvironment.usage({ environmentId: props.environmentId, input: {} as Record<string, never> }));
    }
  };
  return (
    <SettingsRow
      title={`Link QLIX · ${label()}`}
      id={`qlix-link-${props.environmentId}`}
      description={qlixLinkDescription(label(), status())}
      control={
        <Show
          when={status()?.linked}
          fallback={
            <span class="flex items-center gap-2">
              <Show when={status()?.cliStateAvailable}>
                <Button variant="outline" size="sm" disabled={busy()} onClick={() => void linkWith({ token: "__import__" })}>
                  Import from QLIX CLI
                </Button>
              </Show>
              <Input
                type="password"
                aria-label={`QLIX master token for ${label()}`}
                placeholder="qlx_…"
                class="w-56 font-mono"
                value={token()}
                onInput={(event) => setToken(event.currentTarget.value)}
              />
              <Button size="sm" disabled={busy() || token().trim() === ""} onClick={() => void linkWith({ token: token().trim() })}>
                Link
              </Button>
            </span>
          }
        >
          <Button variant="outline" size="sm" disabled={busy()} onClick={() => void unlink()}>
            Unlink
          </Button>
        </Show>
      }
    />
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
  const settings = createClientSetting((all) => all);
  const switchRow = (title: string, description: string, label: string, key: BooleanKey) => (
    <SettingsRow
      title={title}
      description={description}
      control={<Switch checked={settings()[key]} onCheckedChange={(checked) => updateClientSettings({ [key]: checked })} aria-label={label} />}
    />
  );
  return (
    <div class="flex flex-col gap-6" data-testid="qlix-settings">
      <SettingsSection title="QLIX usage">
        <For each={environmentIds()}>{(environmentId) => <LinkRow environmentId={environmentId} />}</For>
      </SettingsSection>
      <SettingsSection title="Status bar">
        {switchRow(
          "QLIX status bar",
          "Show the active account and its available usage windows along the bottom of project and workspace views.",
          "Show QLIX status bar",
          "qlixStatusBarEnabled",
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
      </SettingsSection>
      <SettingsSection title="Visible metrics">
        <For each={METRICS}>{([title, description, label, key]) => switchRow(title, description, label, key)}</For>
      </SettingsSection>
      <SettingsSection title="Notifications">
        {switchRow("QLIX usage notifications", "Show warning and critical toasts as supported usage windows fill.", "Show usage warnings", "qlixUsageNotificationsEnabled")}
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
        )}
        {switchRow(
          "Reset Claude overage cache on switch",
          "After a confirmed switch, clear the Claude CLI's cached overage verdict in ~/.claude.json. QLIX switches accounts at the proxy and strips the rate-limit headers Claude would refresh that verdict from, so without this it keeps reporting the previous account's limit reason.",
          "Reset the Claude overage cache on account switch",
          "qlixResetClaudeOverageCacheOnSwitch",
        )}
      </SettingsSection>
    </div>
  );
}

export default function QlixSettingsPage() {
  return <QlixSettingsPanel />;
}
