// The one-line pool bar along the bottom of the workspace: the account the proxy is on, its usage meters with their
// pace, the proxy state, Claude time, an occasional quote, versions, the environment and the lifetime spend. Each
// segment drops out by the bar's own width, least useful first. It draws the workspace's model and holds no data.
import BanknoteIcon from "lucide-solid/icons/banknote";
import CheckCircleIcon from "lucide-solid/icons/circle-check";
import ChevronUpIcon from "lucide-solid/icons/chevron-up";
import ClockIcon from "lucide-solid/icons/clock";
import GaugeIcon from "lucide-solid/icons/gauge";
import GiftIcon from "lucide-solid/icons/gift";
import GitBranchIcon from "lucide-solid/icons/git-branch";
import ServerIcon from "lucide-solid/icons/server";
import SparklesIcon from "lucide-solid/icons/sparkles";
import TriangleAlertIcon from "lucide-solid/icons/triangle-exclamation-point";
import { createEffect, createMemo, createSignal, For, onCleanup, Show, type Accessor } from "solid-js";
import { ShimmerText } from "../../ui/effects/MotionText.tsx";
import { createAmbientQuote } from "./ambientQuote.ts";
import type { QlixStatusBarProps } from "./statusBarModel.logic.ts";
import { accountTierColor, formatClaudeTime, formatCompactResetCountdown, formatLifetimeSpend, formatResetCountdown } from "./usageText.logic.ts";
import { isWindowExhausted, pacePresentation, QLIX_USAGE_TONE_COLORS, type QlixWindowDescriptor } from "./windows.logic.ts";

const RAINBOW = "bg-[linear-gradient(90deg,#ff5c7a,#f5b431,#2ee56f,#3b82f6,#8b5cf6)] bg-clip-text text-transparent";

/** The bar's clock: a tick a second while it is drawn, none while hidden. */
function createBarClock(visible: Accessor<boolean>): Accessor<number> {
  const [now, setNow] = createSignal(Date.now());
  createEffect(() => {
    if (!visible()) return;
    setNow(Date.now());
    const handle = window.setInterval(() => setNow(Date.now()), 1_000);
    onCleanup(() => window.clearInterval(handle));
  });
  return now;
}

export function meterTooltip(shown: QlixWindowDescriptor, now: number): string {
  const percent = Math.round(shown.window.utilization);
  const pace = pacePresentation(shown.window, shown.durationMs, now).label;
  const first = [`${shown.label}: ${percent}% used`, formatResetCountdown(shown.window.resetsAt, now), ...(pace ? [pace] : [])].join(" · ");
  if (shown.key !== "weeklyScoped" || !isWindowExhausted(shown.window)) return first;
  const model = shown.window.model?.trim() ?? "";
  return `${first}\n${model || "This model"} is metered separately from the weekly limit. New ${model || "model"} turns are refused on this account until it resets.`;
}

function Meter(props: { readonly shown: Accessor<QlixWindowDescriptor>; readonly now: Accessor<number>; readonly countdowns: Accessor<boolean> }) {
  const utilization = createMemo(() => Math.min(100, Math.max(0, props.shown().window.utilization)));
  const spent = createMemo(() => isWindowExhausted(props.shown().window));
  const tone = createMemo(() => pacePresentation(props.shown().window, props.shown().durationMs, props.now()).tone);
  const countdown = createMemo(() => (props.countdowns() ? formatCompactResetCountdown(props.shown().window.resetsAt, props.now()) : null));
  const title = createMemo(() => meterTooltip(props.shown(), props.now()));
  const color = () => QLIX_USAGE_TONE_COLORS[tone()];
  return (
    <span class="inline-flex shrink-0 items-center gap-1.5 @min-[700px]/qlixbar:min-w-16" title={title()} data-slot="qlix-meter" data-window={props.shown().key}>
      <span class="hidden text-white/60 @min-[700px]/qlixbar:inline">{props.shown().shortLabel}</span>
      <span class="relative h-1.5 w-11 overflow-hidden rounded-full bg-white/10">
        <span
          class="absolute inset-y-0 left-0 rounded-full transition-[width] duration-500"
          style={{ width: `${utilization()}%`, background: color(), "box-shadow": tone() === "neutral" ? "none" : `0 0 8px ${color()}` }}
        />
      </span>
      <span
        class="hidden tabular-nums @min-[560px]/qlixbar:inline"
        classList={{ "rounded bg-destructive/15 px-1 text-destructive": spent(), "text-white/85": !spent() }}
        data-slot="qlix-meter-value"
      >
        {spent() ? "spent" : `${Math.round(utilization())}%`}
      </span>
      <Show when={countdown()}>{(text) => <span class="hidden text-white/50 @min-[1000px]/qlixbar:inline">· {text()}</span>}</Show>
    </span>
  );
}

export function QlixStatusBar(props: { readonly model: QlixStatusBarProps }) {
  const visible = createMemo(() => props.model.visible && props.model.active !== null);
  const active = createMemo(() => props.model.active);
  const windows = createMemo(() => [...props.model.activeWindows, ...props.model.codexWindows], undefined, {
    equals: (a, b) => a.length === b.length && a.every((item, index) => item === b[index]),
  });
  const keys = createMemo(() => windows().map((shown) => shown.key), undefined, { equals: (a, b) => a.join() === b.join() });
  const byKey = (key: string) => () => windows().find((shown) => shown.key === key) as QlixWindowDescriptor;
  const now = createBarClock(visible);
  const quote = createAmbientQuote(createMemo(() => props.model.ambientQuotesEnabled));
  const working = createMemo(() => props.model.workingThreads);
  const donation = createMemo(() => props.model.receivingDonation);
  const donor = createMemo(() => props.model.donorName);
  const countdowns = createMemo(() => props.model.showResetCountdowns);
  const accountLabel = createMemo(() => (donation() && donor() ? `Donated by ${donor()}` : (active()?.label ?? "")));
  const accountTitle = createMemo(() =>
    donation() ? (donor() ? `Running on capacity donated by ${donor()}` : "Running on donated capacity") : (active()?.label ?? ""),
  );
  const tier = createMemo(() => accountTierColor(active()?.plan));
  const proxy = createMemo(() => props.model.proxyStatus);
  const repository = createMemo(() => props.model.repository);
  const time = createMemo(() => props.model.timeTodaySeconds);
  const serverVersion = createMemo(() => props.model.serverVersion);
  const spend = createMemo(() => props.model.lifetimeSpendUsd);
  const versionsTitle = createMemo(() => {
    const m = props.model;
    const tail = m.latestVersion ? ` · Latest ${m.latestVersion}` : m.versionsDiffer ? " · Versions differ" : " · Versions match";
    return `Desktop ${m.appVersion} · ${m.environmentLabel} server ${m.serverVersion ?? ""}${tail}`;
  });
  return (
    <Show when={visible()}>
      <div
        class="@container/qlixbar flex shrink-0 items-center gap-3 overflow-hidden whitespace-nowrap border-t border-white/10 bg-black px-2 text-[11px] text-white/85"
        classList={{ "h-7": props.model.compact, "h-8": !props.model.compact }}
        data-slot="qlix-status-bar"
        role="status"
      >
        <button
          type="button"
          aria-label="Open Claude account usage"
          title={accountTitle()}
          class="inline-flex min-w-0 max-w-[7rem] shrink-0 items-center gap-1.5 rounded px-1 py-0.5 hover:bg-white/10 @min-[520px]/qlixbar:max-w-[10rem] @min-[760px]/qlixbar:max-w-[16rem]"
          onClick={() => props.model.onOpenAccounts()}
        >
          <Show
            when={working() > 0}
            fallback={
              <Show when={donation()} fallback={<GaugeIcon class="size-3.5 shrink-0" style={{ color: QLIX_USAGE_TONE_COLORS.success }} />}>
                <GiftIcon class="size-3.5 shrink-0 text-[#f5b431]" />
              </Show>
            }
          >
            <span class="size-2 shrink-0 animate-pulse rounded-full" style={{ background: QLIX_USAGE_TONE_COLORS.success }} data-slot="qlix-working-indicator" />
          </Show>
          <span class="truncate font-medium" classList={{ [RAINBOW]: donation() }} data-slot="qlix-account-label">
            {accountLabel()}
          </span>
          <Show when={working() > 0}>
            <span class="hidden shrink-0 rounded-full bg-white/10 px-1.5 @min-[600px]/qlixbar:inline">{working()} working</span>
          </Show>
          <Show
            when={donation()}
            fallback={
              <Show when={active()?.plan}>
                {(plan) => (
                  <span
                    class="hidden shrink-0 rounded px-1 text-[10px] @min-[600px]/qlixbar:inline"
                    data-slot="qlix-plan"
                    style={
                      tier()
                        ? {
                            color: `color-mix(in srgb, ${tier()} 82%, white)`,
                            background: `color-mix(in srgb, ${tier()} 16%, transparent)`,
                            "box-shadow": `inset 0 0 0 1px color-mix(in srgb, ${tier()} 45%, transparent), 0 0 10px color-mix(in srgb, ${tier()} 25%, transparent)`,
                          }
                        : { color: "rgb(255 255 255 / 0.7)", background: "rgb(255 255 255 / 0.08)" }
                    }
                  >
                    {plan()}
                  </span>
                )}
              </Show>
            }
          >
            <span class={`hidden shrink-0 rounded px-1 text-[10px] font-semibold @min-[600px]/qlixbar:inline ${RAINBOW}`}>Donated</span>
          </Show>
          <ChevronUpIcon class="size-3 shrink-0 text-white/50" />
        </button>
        <For each={keys()}>{(key) => <Meter shown={byKey(key)} now={now} countdowns={countdowns} />}</For>
        <Show when={proxy()}>
          {(status) => (
            <span
              class="inline-flex shrink-0 items-center gap-1 rounded-full px-1.5"
              style={{
                color: status() === "on" ? QLIX_USAGE_TONE_COLORS.success : QLIX_USAGE_TONE_COLORS.warning,
                background: status() === "on" ? "rgb(46 229 111 / 0.1)" : "rgb(255 194 51 / 0.12)",
              }}
              title={
                status() === "on"
                  ? "Claude traffic is configured to route through QLIX."
                  : 'Claude traffic is not configured for QLIX. Run "qlix proxy on" in this environment.'
              }
              data-slot="qlix-proxy"
            >
              {status() === "on" ? <CheckCircleIcon class="size-3" /> : <TriangleAlertIcon class="size-3" />}
              <span class="hidden @min-[640px]/qlixbar:inline">Proxy {status()}</span>
            </span>
          )}
        </Show>
        <Show when={repository()}>
          {(repo) => (
            <span
              class="hidden shrink-0 items-center gap-1 @min-[560px]/qlixbar:inline-flex"
              title={`${repo().projectName ?? ""}: ${repo().refName ?? "detached HEAD"} · ${
                repo().hasWorkingTreeChanges ? `${repo().insertions} insertions, ${repo().deletions} deletions` : "working tree clean"
              }`}
            >
              <GitBranchIcon class="size-3" />
              <span class="max-w-[5rem] truncate @min-[760px]/qlixbar:max-w-[8rem]">{repo().refName ?? "detached"}</span>
              <Show when={repo().hasWorkingTreeChanges} fallback={<CheckCircleIcon class="size-3" style={{ color: QLIX_USAGE_TONE_COLORS.success }} />}>
                <span class="hidden @min-[760px]/qlixbar:inline" style={{ color: QLIX_USAGE_TONE_COLORS.success }}>
                  +{repo().insertions}
                </span>
                <span class="hidden text-destructive @min-[760px]/qlixbar:inline">−{repo().deletions}</span>
              </Show>
            </span>
          )}
        </Show>
        <Show when={time() !== null}>
          <span class="hidden shrink-0 items-center gap-1 @min-[960px]/qlixbar:inline-flex" title="Claude activity today" data-slot="qlix-claude-time">
            <ClockIcon class="size-3" />
            {formatClaudeTime(time() ?? 0)}
          </span>
        </Show>
        <span class="flex min-w-0 flex-1 items-center justify-center gap-1 text-white/60">
          <Show when={quote()}>
            {(text) => (
              <span class="hidden min-w-0 items-center gap-1 italic @min-[820px]/qlixbar:inline-flex" data-slot="qlix-quote">
                <SparklesIcon class="size-3 shrink-0" />
                {/* the bar is black in every theme: the shimmer takes the bar's own text colours */}
                <ShimmerText class="truncate" style={{ "--shimmer-base": "rgb(255 255 255 / 0.6)", "--shimmer-highlight": "#fff" }}>
                  {text()}
                </ShimmerText>
              </span>
            )}
          </Show>
        </span>
        <Show when={serverVersion()}>
          {(server) => (
            <span class="hidden shrink-0 gap-1 text-white/60 @min-[1080px]/qlixbar:inline-flex" title={versionsTitle()}>
              <span>D {props.model.appVersion}</span>
              <span>·</span>
              <span>S {server()}</span>
              <Show when={props.model.latestVersion}>{(latest) => <span style={{ color: QLIX_USAGE_TONE_COLORS.warning }}>· Latest {latest()}</span>}</Show>
            </span>
          )}
        </Show>
        <span class="inline-flex shrink-0 items-center gap-1 text-white/60" title={props.model.environmentLabel}>
          <ServerIcon class="size-3" />
          <span class="hidden max-w-[9rem] truncate @min-[860px]/qlixbar:inline">{props.model.environmentLabel}</span>
        </span>
        <Show when={spend() !== null}>
          <span class="hidden shrink-0 items-center gap-1 @min-[1180px]/qlixbar:inline-flex" title="Estimated equivalent Anthropic API spend" data-slot="qlix-spend">
            <BanknoteIcon class="size-3" />
            {formatLifetimeSpend(spend() ?? 0)}
          </span>
        </Show>
      </div>
    </Show>
  );
}
