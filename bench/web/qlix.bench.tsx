// The account pool's two hot paths in the interface:
// - one usage poll reaching a mounted status bar: the model rebuilt from the new snapshot, shared with the previous
//   one, and the bar's bindings rerun. Goal: only what changed is touched; an unchanged poll writes nothing, a poll
//   that moves one meter writes that meter only. The DOM writes per poll are counted and printed.
// - the dashboard's charts (stacked token area, daily cost bars, model split, hour heat) drawn for 90 days of history.
//   Goal: well under one 16 ms frame.
//
// Run from the repository root:  npx vitest bench --run --config bench/web/qlix.vitest.config.ts
import type { QlixAccount, QlixUsageWindow } from "@kavri/contracts";
import { createRoot, createSignal } from "solid-js";
import { render } from "solid-js/web";
import { afterAll, bench, describe } from "vitest";
import { QlixStatusBar } from "../../apps/web/src/features/qlix/QlixStatusBar.tsx";
import { DailyCostBars, HourHeat, ModelSplit, StackedTokenChart } from "../../apps/web/src/features/qlix/QlixHomeCharts.tsx";
import { buildModelSplit, type QlixHistoryDay, type QlixHistoryModel } from "../../apps/web/src/features/qlix/home.logic.ts";
import { buildQlixStatusBarProps, shareStructure, type QlixBarSettings, type QlixStatusBarProps } from "../../apps/web/src/features/qlix/statusBarModel.logic.ts";
import type { QlixReadySnapshot } from "../../apps/web/src/features/qlix/tracker.logic.ts";

const NOW = Date.now();
const usageWindow = (utilization: number, hours: number): QlixUsageWindow => ({
  utilization,
  resetsAt: new Date(NOW + hours * 3_600_000).toISOString(),
  expected: null,
  paceDelta: null,
  pace: null,
  model: null,
});
const account = (id: string, active: boolean, fiveHour: number): QlixAccount => ({
  id,
  label: id,
  plan: "Max 20x",
  active,
  status: "ok",
  error: null,
  fetchedAt: new Date(NOW).toISOString(),
  windows: { fiveHour: usageWindow(fiveHour, 2), sevenDay: usageWindow(30, 72), weeklyScoped: null },
});
const snapshot = (fiveHour: number): QlixReadySnapshot => ({
  version: 1,
  status: "ready",
  server: "http://pool",
  fetchedAt: new Date(NOW).toISOString(),
  lifetimeSpendUsd: 1234.5,
  autoswitch: true,
  proxy: { status: "on", source: "persistent" },
  accounts: [account("Work", true, fiveHour), account("Spare", false, 7), account("Third", false, 12)],
});
const settings: QlixBarSettings = {
  qlixStatusBarEnabled: true,
  qlixShowAmbientQuotes: false,
  qlixStatusBarDensity: "comfortable",
  qlixShowResetCountdowns: true,
  qlixShowRepositoryStatus: true,
  qlixShowClaudeTime: true,
  qlixShowVersions: true,
  qlixShowLifetimeSpend: true,
  qlixShowFiveHour: true,
  qlixShowSevenDay: true,
  qlixShowScopedWeekly: true,
  qlixShowCodex: true,
};
const onOpenAccounts = () => undefined;
const model = (fiveHour: number) =>
  buildQlixStatusBarProps({
    pathname: "/env/thread",
    settings,
    snapshot: snapshot(fiveHour),
    probe: null,
    localWorkingThreads: 1,
    repository: { isRepo: true, projectName: "kavri", refName: "main", hasWorkingTreeChanges: true, insertions: 12, deletions: 3 },
    appVersion: "1.0.0",
    serverVersion: "1.0.0",
    latestVersion: null,
    versionsDiffer: false,
    environmentLabel: "Local",
    onOpenAccounts,
  });

describe("status bar, one usage poll", () => {
  const host = document.createElement("div");
  document.body.append(host);
  const [props, setProps] = createSignal<QlixStatusBarProps>(model(42));
  const dispose = render(() => <QlixStatusBar model={props()} />, host);
  let writes = 0;
  const observer = new MutationObserver((records) => (writes += records.length));
  observer.observe(host, { subtree: true, childList: true, attributes: true, characterData: true });
  const poll = (fiveHour: number) => setProps((previous) => shareStructure(previous, model(fiveHour)));
  const written = (step: () => void): number => {
    observer.takeRecords();
    writes = 0;
    step();
    return writes + observer.takeRecords().length;
  };
  // The figures the goal is read in: DOM writes per poll.
  const unchanged = written(() => poll(42));
  const moved = written(() => poll(43));
  console.log(`status bar DOM writes per poll: unchanged ${unchanged}, one meter moved ${moved}`);
  afterAll(() => {
    observer.disconnect();
    dispose();
  });

  let utilization = 43;
  bench("an unchanged poll (model rebuilt and shared, nothing repainted)", () => poll(43));
  bench("a poll that moves the 5-hour meter by one point", () => {
    utilization = utilization === 43 ? 44 : 43;
    poll(utilization);
  });
});

describe("dashboard charts, 90 days of history", () => {
  const days: QlixHistoryDay[] = Array.from({ length: 90 }, (_, index) => ({
    day: new Date(NOW - (89 - index) * 86_400_000).toISOString().slice(0, 10),
    requests: 100 + ((index * 37) % 90),
    inputTokens: 150_000 + ((index * 7919) % 90_000),
    outputTokens: 30_000 + ((index * 104_729) % 20_000),
    cacheWriteTokens: 0,
    cacheReadTokens: 0,
    costUsd: 3 + ((index * 13) % 9),
    seconds: 3_600 + index * 10,
  }));
  const models: QlixHistoryModel[] = Array.from({ length: 8 }, (_, index) => ({
    model: `Model ${index}`,
    slug: `model-${index}`,
    requests: 100 * (index + 1),
    inputTokens: 1_000_000 / (index + 1),
    outputTokens: 200_000 / (index + 1),
    costUsd: 10,
  }));
  const hours = Array.from({ length: 24 }, (_, hour) => (hour >= 9 && hour <= 18 ? 50 + hour : 0));
  const host = document.createElement("div");
  document.body.append(host);

  bench("render the four charts for 90 days and dispose", () => {
    createRoot((dispose) => {
      const stop = render(
        () => (
          <>
            <StackedTokenChart days={days} />
            <DailyCostBars days={days} />
            <ModelSplit rows={buildModelSplit(models)} />
            <HourHeat hourOfDay={hours} />
          </>
        ),
        host,
      );
      stop();
      dispose();
    });
  });
});
