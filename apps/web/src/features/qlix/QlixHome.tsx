// The home page's calm read of how much Claude has been used: tiles, the token and cost charts, the model split,
// the hours worked, and the sessions, tools and machines behind them, from the pool's usage history.
import PlusIcon from "lucide-solid/icons/plus";
import RefreshCwIcon from "lucide-solid/icons/refresh-cw";
import type { Atom, Result } from "@effect-atom/atom";
import type { QlixHistorySnapshot } from "@kavri/contracts";
import { createMemo, createSignal, For, Match, onCleanup, Show, Switch, type JSX } from "solid-js";
import { cn } from "../../lib/cn.ts";
import { drawsOwnWindowControls, WINDOW_DRAG_REGION_CLASS } from "../../platform/DesktopWindowControls.tsx";
import { useAppAtoms } from "../../state/appAtomsContext.tsx";
import { createEnvironmentQuery } from "../../state/environmentAccessors.ts";
import { Button } from "../../ui/controls/button.tsx";
import { Skeleton } from "../../ui/controls/status-marks.tsx";
import { HeroOrb } from "../../ui/effects/ThinkingOrb.tsx";
import { toastManager } from "../../ui/toast/toast.ts";
import { ButtonLink, createMostRecentProject, openAddProject, type HomeNavigation } from "../home/index.ts";
import {
  buildModelSplit,
  busiestDay,
  formatDayLabel,
  formatMachineLabel,
  formatRelativeTime,
  formatSessionId,
  greetingForHour,
  HOME_UNLINKED_DESCRIPTION,
  homeUnavailableDescription,
  QLIX_HISTORY_RANGES,
  rangeLabel,
  readHistoryRange,
  sliceRecentDays,
  sumDays,
  writeHistoryRange,
  type QlixHistoryRange,
} from "./home.logic.ts";
import { DailyCostBars, HourHeat, ModelSplit, StackedTokenChart } from "./QlixHomeCharts.tsx";
import { errorMessageOr } from "./settings.logic.ts";
import { formatClaudeTime, formatCompactCount, formatCostUsd, formatUpdatedAgo } from "./usageText.logic.ts";
import { useOptionalSidebar } from "../../ui/sidebar/sidebarLayout.tsx";

type HistoryReady = Extract<QlixHistorySnapshot, { status: "ready" }>;

const browserStorage = (): Storage | null => {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
};

/** A clock for the greeting and "Updated …": once a minute, nothing here counts down. */
const createMinuteClock = () => {
  const [now, setNow] = createSignal(Date.now());
  const timer = setInterval(() => setNow(Date.now()), 60_000);
  onCleanup(() => clearInterval(timer));
  return now;
};

function StartButton(props: { readonly navigation: HomeNavigation; readonly size?: "xs" | "default" }): JSX.Element {
  const recent = createMostRecentProject();
  const [starting, setStarting] = createSignal(false);
  const start = async () => {
    const projectRef = recent.projectRef();
    if (projectRef === null) return openAddProject();
    setStarting(true);
    try {
      await props.navigation.startThread(projectRef, { replace: false });
    } catch (error) {
      toastManager.add({ type: "error", title: "Could not start a new thread", description: errorMessageOr(error, "Try again from the sidebar.") });
    } finally {
      setStarting(false);
    }
  };
  return (
    <Show when={recent.bootstrapped()}>
      <Button size={props.size ?? "default"} disabled={starting()} onClick={() => void start()} data-testid="qlix-home-start">
        <PlusIcon />
        {recent.projectRef() ? "New thread" : "Add a project"}
      </Button>
    </Show>
  );
}

function Card(props: { readonly title: string; readonly subtitle: string; readonly slot: string; readonly children: JSX.Element }): JSX.Element {
  return (
    <section class="flex min-w-0 flex-col rounded-xl border border-border bg-card p-4" data-slot={props.slot}>
      <h3 class="font-medium text-sm">{props.title}</h3>
      <p class="mb-3 text-muted-foreground text-xs">{props.subtitle}</p>
      {props.children}
    </section>
  );
}

const EmptyLine = (props: { readonly text: string }) => <p class="py-4 text-center text-muted-foreground text-xs">{props.text}</p>;

function Tile(props: { readonly label: string; readonly value: string; readonly hint: string | null }): JSX.Element {
  return (
    <div class="flex min-w-0 flex-col gap-1 rounded-xl border border-border bg-card px-4 py-3" data-slot="qlix-home-tile" data-tile={props.label}>
      <span class="font-medium text-[10px] text-muted-foreground uppercase tracking-wider">{props.label}</span>
      <span class="font-semibold text-2xl tabular-nums" data-slot="qlix-home-tile-value">
        {props.value}
      </span>
      <span class="truncate text-muted-foreground text-xs">{props.hint ?? " "}</span>
    </div>
  );
}

function Dashboard(props: {
  readonly history: HistoryReady;
  readonly range: QlixHistoryRange;
  readonly onRange: (range: QlixHistoryRange) => void;
  readonly now: number;
}): JSX.Element {
  const days = createMemo(() => sliceRecentDays(props.history.days, props.range));
  const totals = createMemo(() => sumDays(days()));
  const busiest = createMemo(() => busiestDay(days()));
  const models = createMemo(() => buildModelSplit(props.history.models));
  const time = () => props.history.time;
  const tools = createMemo(() => props.history.tools.slice(0, 8));
  const toolMax = createMemo(() => Math.max(1, ...tools().map((tool) => tool.count)));
  const todayLine = () => {
    const today = time().today > 0 ? `${formatClaudeTime(time().today)} with Claude today.` : "No Claude time recorded today yet.";
    return time().week > 0 ? `${today} ${formatClaudeTime(time().week)} this week.` : today;
  };
  const spend = () => props.history.spend;
  return (
    <div class="mx-auto flex w-full max-w-5xl flex-col gap-4 px-6 py-6" data-slot="qlix-home-dashboard">
      <div class="flex flex-wrap items-end justify-between gap-3">
        <div>
          <h1 class="font-semibold text-2xl" data-slot="qlix-home-greeting">
            {greetingForHour(new Date(props.now).getHours())}
          </h1>
          <p class="text-muted-foreground text-sm">{todayLine()}</p>
        </div>
        <div class="inline-flex rounded-lg border border-border p-0.5" role="group" aria-label="History range">
          <For each={QLIX_HISTORY_RANGES}>
            {(range) => (
              <button
                type="button"
                class="rounded-md px-2.5 py-1 text-xs tabular-nums"
                classList={{ "bg-accent text-foreground": props.range === range, "text-muted-foreground hover:text-foreground": props.range !== range }}
                aria-pressed={props.range === range}
                onClick={() => props.onRange(range)}
              >
                {range}d
              </button>
            )}
          </For>
        </div>
      </div>
      <div class="grid grid-cols-2 gap-3 lg:grid-cols-4">
        <Tile label="Requests" value={formatCompactCount(totals().requests)} hint={rangeLabel(props.range)} />
        <Tile
          label="Tokens"
          value={formatCompactCount(totals().inputTokens + totals().outputTokens)}
          hint={`${formatCompactCount(totals().inputTokens)} in · ${formatCompactCount(totals().outputTokens)} out`}
        />
        <Tile label="Cost" value={formatCostUsd(totals().costUsd)} hint="Equivalent API spend" />
        <Tile
          label="Time"
          value={formatClaudeTime(totals().seconds)}
          hint={time().dailyAvg > 0 ? `${formatClaudeTime(time().dailyAvg)} a day on average` : null}
        />
      </div>
      <Card
        title="Tokens over time"
        subtitle={busiest() ? `Busiest day ${formatDayLabel(busiest()!.day)}` : "Input and output tokens, stacked"}
        slot="qlix-home-tokens"
      >
        <Show when={totals().requests > 0 || busiest() !== null} fallback={<EmptyLine text="No requests in this range yet." />}>
          <StackedTokenChart days={days()} />
        </Show>
      </Card>
      <Card title="Daily cost" subtitle={`${formatCostUsd(totals().costUsd)} across last ${props.range} days`} slot="qlix-home-cost">
        <Show when={totals().costUsd > 0} fallback={<EmptyLine text="No spend recorded in this range." />}>
          <DailyCostBars days={days()} />
        </Show>
      </Card>
      <div class="grid gap-4 lg:grid-cols-2">
        <Card title="Models" subtitle="Share of tokens" slot="qlix-home-models">
          <Show when={models().length > 0} fallback={<EmptyLine text="No per-model usage in this range." />}>
            <ModelSplit rows={models()} />
          </Show>
        </Card>
        <Card title="When you work" subtitle="Requests by hour of day" slot="qlix-home-hours">
          <HourHeat hourOfDay={time().hourOfDay ?? []} />
        </Card>
      </div>
      <div class="grid gap-4 lg:grid-cols-2">
        <Card title="Sessions" subtitle="Most recent first" slot="qlix-home-sessions">
          <Show when={props.history.sessions.length > 0} fallback={<EmptyLine text="No sessions in this range." />}>
            <ul class="flex flex-col gap-1.5 text-xs">
              <For each={props.history.sessions.slice(0, 8)}>
                {(session) => (
                  <li class="flex items-center gap-2">
                    <span class="min-w-0 flex-1 truncate font-mono">{formatSessionId(session.sessionId)}</span>
                    <span class="text-muted-foreground tabular-nums">{session.requests} req</span>
                    <span class="w-16 text-end text-muted-foreground">{formatRelativeTime(session.lastSeen, props.now)}</span>
                  </li>
                )}
              </For>
            </ul>
          </Show>
        </Card>
        <Card title="Tools" subtitle="Most used in this range" slot="qlix-home-tools">
          <Show when={tools().length > 0} fallback={<EmptyLine text="No tool calls in this range." />}>
            <ul class="flex flex-col gap-1.5 text-xs">
              <For each={tools()}>
                {(tool) => (
                  <li class="flex items-center gap-2">
                    <span class="w-28 shrink-0 truncate">{tool.name}</span>
                    <span class="h-1.5 flex-1 rounded-full bg-muted">
                      <span class="block h-full rounded-full bg-foreground/40" style={{ width: `${(tool.count / toolMax()) * 100}%` }} />
                    </span>
                    <span class="w-10 text-end text-muted-foreground tabular-nums">{formatCompactCount(tool.count)}</span>
                  </li>
                )}
              </For>
            </ul>
          </Show>
        </Card>
      </div>
      <Card title="Machines" subtitle="Where the work happened" slot="qlix-home-machines">
        <Show when={props.history.machines.length > 0} fallback={<EmptyLine text="No machines reported in this range." />}>
          <ul class="flex flex-col gap-1.5 text-xs">
            <For each={props.history.machines.slice(0, 6)}>
              {(machine) => (
                <li class="flex items-center gap-2">
                  <span class="min-w-0 flex-1 truncate">{formatMachineLabel(machine)}</span>
                  <span class="text-muted-foreground tabular-nums">{machine.requests} req</span>
                  <span class="w-16 text-end text-muted-foreground">{formatClaudeTime(machine.seconds)}</span>
                </li>
              )}
            </For>
          </ul>
        </Show>
      </Card>
      <p class="text-center text-muted-foreground text-xs" data-slot="qlix-home-footer">
        Lifetime equivalent spend {formatCostUsd(spend().totalUsd)} · Claude {formatCostUsd(spend().claudeUsd)} · Codex {formatCostUsd(spend().codexUsd)}
        {spend().receivedUsd > 0 ? ` · received ${formatCostUsd(spend().receivedUsd)}` : ""}
      </p>
    </div>
  );
}

// `reason`: the environment's own answer, when the screen stands for one (no answer yet, or a failed query, has none).
function Unavailable(props: { readonly description: string; readonly reason?: string; readonly navigation: HomeNavigation }): JSX.Element {
  return (
    <div class="flex flex-1 flex-col items-center justify-center gap-4 p-8 text-center" data-slot="qlix-home-unavailable" data-reason={props.reason}>
      <HeroOrb state="breathing" />
      <h2 class="font-semibold text-xl">No usage history yet</h2>
      <p class="max-w-md text-muted-foreground text-sm">{props.description}</p>
      <div class="flex items-center gap-2">
        <StartButton navigation={props.navigation} />
        <ButtonLink to="/settings/qlix" navigate={(to) => props.navigation.navigate(to as "/settings/qlix")} variant="outline">
          Open QLIX settings
        </ButtonLink>
      </div>
    </div>
  );
}

function DashboardSkeleton(): JSX.Element {
  return (
    <div class="mx-auto flex w-full max-w-5xl flex-col gap-4 px-6 py-6" data-slot="qlix-home-skeleton">
      <Skeleton class="h-8 w-56" />
      <Skeleton class="h-4 w-72" />
      <div class="grid grid-cols-2 gap-3 lg:grid-cols-4">
        <For each={[0, 1, 2, 3]}>{() => <Skeleton class="h-24" />}</For>
      </div>
      <Skeleton class="h-56" />
      <div class="grid gap-4 lg:grid-cols-2">
        <Skeleton class="h-40" />
        <Skeleton class="h-40" />
      </div>
    </div>
  );
}

export function QlixHome(props: { readonly environmentId: string | null; readonly navigation: HomeNavigation }): JSX.Element {
  const atoms = useAppAtoms();
  const [range, setRange] = createSignal<QlixHistoryRange>(readHistoryRange(browserStorage()));
  const chooseRange = (next: QlixHistoryRange) => {
    setRange(next);
    writeHistoryRange(browserStorage(), next);
  };
  // The last answer stays on screen through a failed or running refetch.
  const history = createEnvironmentQuery<QlixHistorySnapshot>(() =>
    props.environmentId === null ? null : (atoms.qlixEnvironment.history({ environmentId: props.environmentId, input: { days: range() } }) as Atom.Atom<Result.Result<QlixHistorySnapshot, unknown>>),
  );
  const now = createMinuteClock();
  const answer = history.data;
  const failure = history.error;
  const ready = createMemo(() => {
    const value = answer();
    return value?.status === "ready" ? value : null;
  });
  const sidebar = useOptionalSidebar();
  const refresh = history.refresh;
  return (
    <section class="flex min-h-0 flex-1 flex-col" data-slot="qlix-home">
      {/* The window's own controls sit over the top right corner: the refresh button stays clear of them. */}
      {/* The shell's sidebar toggle floats over the top left corner while the sidebar is away. */}
      <header
        class={cn(
          "flex h-[52px] shrink-0 items-center gap-2 border-b border-border px-4",
          WINDOW_DRAG_REGION_CLASS,
          sidebar?.state() === "collapsed" && "ps-12",
          drawsOwnWindowControls() && "pe-[140px]",
        )}
      >
        <span class="font-medium text-sm">Home</span>
        <span class="[-webkit-app-region:no-drag]">
          <StartButton navigation={props.navigation} size="xs" />
        </span>
        <span class="flex-1" />
        <Show when={ready()}>{(history) => <span class="text-muted-foreground text-xs">{formatUpdatedAgo(history().fetchedAt, now())}</span>}</Show>
        <Button
          size="icon-xs"
          variant="ghost"
          class="[-webkit-app-region:no-drag]"
          aria-label="Refresh usage history"
          onClick={refresh}
        >
          <RefreshCwIcon classList={{ "animate-spin": history.isPending() }} />
        </Button>
      </header>
      <div class="min-h-0 flex-1 overflow-y-auto">
        <Switch fallback={<DashboardSkeleton />}>
          <Match when={props.environmentId === null}>
            <Unavailable description={HOME_UNLINKED_DESCRIPTION} navigation={props.navigation} />
          </Match>
          <Match when={answer()?.status === "unavailable" ? answer() : null}>
            {(unavailable) => {
              const reason = () => (unavailable() as { reason: string }).reason;
              return <Unavailable description={homeUnavailableDescription(reason())} reason={reason()} navigation={props.navigation} />;
            }}
          </Match>
          <Match when={ready()}>{(history) => <Dashboard history={history()} range={range()} onRange={chooseRange} now={now()} />}</Match>
          <Match when={failure()}>{(text) => <Unavailable description={text()} navigation={props.navigation} />}</Match>
        </Switch>
      </div>
    </section>
  );
}
