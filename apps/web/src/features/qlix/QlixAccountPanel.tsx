// The "Claude accounts" surface of the right panel: every pooled account with its usage windows and pace, switching,
// renaming, removing, adding an account and the autoswitch toggle. It reads the workspace's one snapshot, so opening
// it starts no queries of its own.
import CheckIcon from "lucide-solid/icons/check";
import ClockIcon from "lucide-solid/icons/clock";
import RefreshCwIcon from "lucide-solid/icons/refresh-cw";
import type { QlixAccount } from "@kavri/contracts";
import { createMemo, createSignal, For, onCleanup, Show, type Accessor, type JSX } from "solid-js";
import { createClientSetting } from "../../state/settingsAccessors.ts";
import { Button } from "../../ui/controls/button.tsx";
import { Spinner } from "../../ui/controls/status-marks.tsx";
import { QlixAccountRowActions, QlixAddAccountButton, QlixAutoswitchToggle } from "./QlixAccountControls.tsx";
import { createQlixPoolActions, type QlixPoolActions } from "./QlixPoolActions.ts";
import type { QlixWorkspaceValue } from "./QlixWorkspace.tsx";
import type { QlixReadySnapshot } from "./tracker.logic.ts";
import { accountAccent, accountTierColor, formatResetCountdown, formatUpdatedAgo } from "./usageText.logic.ts";
import { pacePresentation, QLIX_USAGE_TONE_COLORS, visibleAccountWindows, type QlixWindowDescriptor, type QlixWindowSettings } from "./windows.logic.ts";

export interface QlixPanelSettings extends QlixWindowSettings {
  readonly qlixShowPace: boolean;
  readonly qlixShowResetCountdowns: boolean;
}

const clampPercent = (value: number): number => Math.min(100, Math.max(0, Number.isFinite(value) ? value : 0));

/** A tier-tinted badge: the tier colour for text, its tints for border, fill and glow. */
export function PlanBadge(props: { readonly plan: string | null }): JSX.Element {
  const tier = createMemo(() => accountTierColor(props.plan));
  return (
    <Show when={props.plan}>
      {(plan) => (
        <span
          class="inline-flex h-5 items-center rounded-md border px-1.5 font-medium text-[11px]"
          classList={{ "border-border bg-muted text-muted-foreground": tier() === null }}
          style={
            tier()
              ? {
                  color: tier()!,
                  "border-color": `color-mix(in srgb, ${tier()} 48%, transparent)`,
                  background: `color-mix(in srgb, ${tier()} 15%, transparent)`,
                  "box-shadow": `0 0 10px color-mix(in srgb, ${tier()} 18%, transparent)`,
                }
              : {}
          }
          data-slot="qlix-plan-badge"
        >
          {plan()}
        </span>
      )}
    </Show>
  );
}

export function QlixUsageBar(props: { readonly shown: QlixWindowDescriptor; readonly now: number; readonly settings: QlixPanelSettings }): JSX.Element {
  const utilization = createMemo(() => clampPercent(props.shown.window.utilization));
  const pace = createMemo(() => pacePresentation(props.shown.window, props.shown.durationMs, props.now));
  const color = () => QLIX_USAGE_TONE_COLORS[pace().tone];
  const expected = () => (props.settings.qlixShowPace ? pace().expected : null);
  return (
    <div class="flex min-w-0 flex-col gap-1" data-slot="qlix-usage-bar" data-window={props.shown.key}>
      <div class="flex items-baseline justify-between gap-2 text-xs">
        <span class="truncate text-muted-foreground">{props.shown.label}</span>
        <span class="font-medium tabular-nums" data-slot="qlix-usage-percent">
          {Math.round(utilization())}%
        </span>
      </div>
      <div
        class="relative h-2 overflow-visible rounded-full bg-muted"
        role="progressbar"
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={Math.round(utilization())}
        aria-label={`${props.shown.label} usage`}
      >
        <div
          class="h-full rounded-full transition-[width,background-color] duration-500"
          style={{
            width: `${utilization()}%`,
            background: color(),
            "box-shadow": pace().tone === "neutral" ? "none" : `0 0 8px color-mix(in srgb, ${color()} 55%, transparent)`,
          }}
        />
        <Show when={expected()}>
          {(at) => (
            <span
              class="absolute -top-0.5 -bottom-0.5 w-px bg-white"
              style={{ left: `${clampPercent(at())}%` }}
              title={`On pace: ${Math.round(at())}%`}
              data-slot="qlix-pace-marker"
            />
          )}
        </Show>
      </div>
      <div class="flex items-center justify-between gap-2 text-[11px] text-muted-foreground">
        <span>{props.settings.qlixShowResetCountdowns ? formatResetCountdown(props.shown.window.resetsAt, props.now) : ""}</span>
        <Show when={props.settings.qlixShowPace && pace().label}>
          <span style={{ color: color() }}>{pace().label}</span>
        </Show>
      </div>
    </div>
  );
}

function AccountCard(props: {
  readonly account: QlixAccount;
  readonly workspace: QlixWorkspaceValue;
  readonly now: number;
  readonly settings: QlixPanelSettings;
  readonly actions: QlixPoolActions;
}): JSX.Element {
  const accent = () => accountAccent(props.account.id);
  const windows = createMemo(() => visibleAccountWindows(props.account, props.settings));
  const busy = () => props.workspace.busyAccountId === props.account.id;
  const abnormal = () => props.account.status !== "ok" && props.account.status !== "unknown";
  return (
    <article
      class="relative overflow-hidden rounded-lg border bg-card p-3 ps-4"
      classList={{ "border-border": !props.account.active, "border-foreground/25 bg-accent/40 shadow-sm": props.account.active }}
      data-slot="qlix-account-card"
      data-account={props.account.id}
      data-active={props.account.active ? "" : undefined}
    >
      <span class="absolute inset-y-0 start-0 w-1" style={{ background: accent() }} />
      <div class="flex items-center gap-2">
        <span class="size-2 shrink-0 rounded-full" style={{ background: accent(), "box-shadow": `0 0 8px ${accent()}` }} />
        <span class="min-w-0 truncate font-medium text-sm" data-slot="qlix-account-name">
          {props.account.label}
        </span>
        <Show when={props.account.active}>
          <span class="inline-flex items-center gap-0.5 font-semibold text-[10px] text-emerald-500 uppercase tracking-wide">
            <CheckIcon class="size-3" />
            Active
          </span>
        </Show>
        <PlanBadge plan={props.account.plan} />
        <Show when={abnormal()}>
          <span class="inline-flex h-5 items-center rounded-md border border-warning/40 bg-warning/10 px-1.5 text-[11px] text-warning">
            {props.account.status}
          </span>
        </Show>
        <span class="flex-1" />
        <Show when={!props.account.active}>
          <Button
            size="xs"
            variant="outline"
            aria-label={`Switch to ${props.account.label}`}
            disabled={busy()}
            onClick={() => props.workspace.onActivate(props.account)}
          >
            <Show when={busy()}>
              <Spinner class="size-3" />
            </Show>
            Use
          </Button>
        </Show>
      </div>
      <Show when={windows().length > 0} fallback={<p class="mt-2 text-muted-foreground text-xs">No supported usage windows.</p>}>
        <div class="mt-3 grid gap-3" style={{ "grid-template-columns": "repeat(auto-fill, minmax(10.5rem, 1fr))" }}>
          <For each={windows()}>{(shown) => <QlixUsageBar shown={shown} now={props.now} settings={props.settings} />}</For>
        </div>
      </Show>
      <Show when={props.account.error}>
        {(error) => <p class="mt-2 line-clamp-2 text-warning text-xs">{error()}</p>}
      </Show>
      <QlixAccountRowActions account={props.account} actions={props.actions} />
    </article>
  );
}

export function QlixAccountPanel(props: {
  readonly workspace: QlixWorkspaceValue;
  readonly snapshot: QlixReadySnapshot;
  readonly now: number;
  readonly settings: QlixPanelSettings;
}): JSX.Element {
  const actions = createQlixPoolActions(
    () => props.workspace.environmentId,
    () => props.workspace.onRefresh(),
  );
  // Cards follow the account ids: every poll brings fresh records, and a card being renamed must survive it.
  const accountIds = createMemo(() => props.snapshot.accounts.map((account) => account.id), [], {
    equals: (a, b) => a.length === b.length && a.every((id, index) => id === b[index]),
  });
  const accountById = (id: string) => props.snapshot.accounts.find((account) => account.id === id);
  return (
    <div class="flex min-h-0 flex-1 flex-col" data-slot="qlix-account-panel">
      <header class="flex shrink-0 items-start gap-2 border-b border-border px-3 py-2.5">
        <div class="min-w-0 flex-1">
          <div class="flex items-center gap-2">
            <h2 class="font-medium text-sm">Claude accounts</h2>
            <span class="rounded-full bg-muted px-1.5 text-[11px] text-muted-foreground tabular-nums" data-slot="qlix-account-count">
              {props.snapshot.accounts.length}
            </span>
          </div>
          <p class="truncate text-muted-foreground text-xs">{props.workspace.environmentLabel} · QLIX proxy</p>
        </div>
        <Show when={actions.ready()}>
          <QlixAutoswitchToggle value={props.snapshot.autoswitch ?? null} actions={actions} />
          <QlixAddAccountButton actions={actions} />
        </Show>
        <Button size="icon-xs" variant="ghost" aria-label="Refresh QLIX usage" title="Refresh usage" onClick={() => props.workspace.onRefresh()}>
          <RefreshCwIcon />
        </Button>
      </header>
      <div class="min-h-0 flex-1 overflow-auto p-3">
        <Show
          when={props.snapshot.accounts.length > 0}
          fallback={
            <div class="flex flex-col items-center gap-1 p-6 text-center">
              <p class="font-medium text-sm">No linked accounts</p>
              <p class="text-muted-foreground text-xs">Use Add account to sign in to Claude and pool it here.</p>
            </div>
          }
        >
          <div class="flex flex-col gap-2.5">
            <For each={accountIds()}>
              {(id) => (
                <Show when={accountById(id)}>
                  {(account) => <AccountCard account={account()} workspace={props.workspace} now={props.now} settings={props.settings} actions={actions} />}
                </Show>
              )}
            </For>
          </div>
        </Show>
      </div>
      <footer class="flex shrink-0 items-center gap-1.5 border-t border-border px-3 py-1.5 text-[11px] text-muted-foreground">
        <ClockIcon class="size-3" />
        {formatUpdatedAgo(props.snapshot.fetchedAt, props.now)}
      </footer>
    </div>
  );
}

/** A clock that ticks once a second while its owner is mounted. */
const createSecondClock = (): Accessor<number> => {
  const [now, setNow] = createSignal(Date.now());
  const timer = setInterval(() => setNow(Date.now()), 1_000);
  onCleanup(() => clearInterval(timer));
  return now;
};

export function QlixAccountSurface(props: { readonly workspace: QlixWorkspaceValue | null }): JSX.Element {
  const now = createSecondClock();
  const settings = createClientSetting(
    (all): QlixPanelSettings => ({
      qlixShowFiveHour: all.qlixShowFiveHour,
      qlixShowSevenDay: all.qlixShowSevenDay,
      qlixShowScopedWeekly: all.qlixShowScopedWeekly,
      qlixShowCodex: all.qlixShowCodex,
      qlixShowPace: all.qlixShowPace,
      qlixShowResetCountdowns: all.qlixShowResetCountdowns,
    }),
    (a, b) => (Object.keys(a) as Array<keyof QlixPanelSettings>).every((key) => a[key] === b[key]),
  );
  return (
    <Show
      when={props.workspace?.snapshot ? props.workspace : null}
      fallback={
        <div class="flex flex-1 flex-col items-center justify-center gap-1 p-6 text-center" data-slot="qlix-account-empty">
          <p class="font-medium text-sm">No QLIX data</p>
          <p class="max-w-80 text-muted-foreground text-xs">
            This environment has no readable QLIX state. Install or configure QLIX for the user running the server, then reopen this panel.
          </p>
        </div>
      }
    >
      {(workspace) => <QlixAccountPanel workspace={workspace()} snapshot={workspace().snapshot!} now={now()} settings={settings()} />}
    </Show>
  );
}
