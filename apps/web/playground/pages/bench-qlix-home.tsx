import { createSignal, Show } from "solid-js";
import { DailyCostBars, HourHeat, ModelSplit, StackedTokenChart } from "../../src/features/qlix/QlixHomeCharts.tsx";
import { buildModelSplit, type QlixHistoryDay, type QlixHistoryModel } from "../../src/features/qlix/home.logic.ts";

declare global {
  interface Window {
    qlixHomeBench?: {
      mount(only?: Part): Promise<{ script: number; painted: number; bars: number; models: number; cells: number }>;
      unmount(): void;
    };
    // From the bench's frame probe (bench/web/framePaint.ts).
    kavriFrameStart(): Promise<void>;
    kavriUntilPainted(start: number, ready: () => boolean): Promise<number>;
  }
}

// 90 days of pool history with a weekly rhythm, eight models (the split folds the smallest into "Other") and a
// working day's hours.
const DAY_MS = 86_400_000;
const today = Date.now();
const days: QlixHistoryDay[] = Array.from({ length: 90 }, (_, index) => {
  const at = new Date(today - (89 - index) * DAY_MS);
  const weekday = at.getUTCDay();
  const weight = weekday === 0 || weekday === 6 ? 0.25 : 1 + ((index * 37) % 11) / 10;
  return {
    day: at.toISOString().slice(0, 10),
    requests: Math.round(120 * weight),
    inputTokens: Math.round(180_000 * weight),
    outputTokens: Math.round(42_000 * weight),
    cacheWriteTokens: 0,
    cacheReadTokens: 0,
    costUsd: Math.round(weight * 640) / 100,
    seconds: Math.round(5_400 * weight),
  };
});
const models: QlixHistoryModel[] = Array.from({ length: 8 }, (_, index) => ({
  model: `Model ${index + 1}`,
  slug: `model-${index + 1}`,
  requests: 900 - index * 100,
  inputTokens: 3_000_000 / (index + 1),
  outputTokens: 600_000 / (index + 1),
  costUsd: 140 / (index + 1),
}));
const hourOfDay = Array.from({ length: 24 }, (_, hour) => (hour >= 9 && hour <= 18 ? 40 + ((hour * 13) % 30) : hour >= 20 && hour <= 22 ? 12 : 0));


type Part = "tokens" | "cost" | "models" | "hours";

const card = "flex min-w-0 flex-col gap-3 rounded-xl border border-border bg-card p-4";

/** The home dashboard's four charts over 90 days, laid out as on the dashboard and mounted on request. */
export default function BenchQlixHomePage() {
  const [mounted, setMounted] = createSignal(false);
  // One chart alone, to see which one a slow mount comes from; all four otherwise.
  const [only, setOnly] = createSignal<Part | undefined>(undefined);
  const shows = (part: Part) => only() === undefined || only() === part;
  window.qlixHomeBench = {
    // Mounted at the start of a frame and timed until the frame holding the charts is painted (the bench installs
    // the frame probe), so the figure is the mount's own script, style, layout and paint.
    async mount(part) {
      setOnly(part);
      await window.kavriFrameStart();
      const start = performance.now();
      setMounted(true);
      const script = performance.now() - start;
      const painted = await window.kavriUntilPainted(start, () => document.querySelector("[data-slot='qlix-bench-charts']") !== null);
      return {
        script,
        painted,
        bars: document.querySelectorAll("[data-slot='qlix-cost-bars'] [role='img']").length,
        models: document.querySelectorAll("[data-slot='qlix-model-split'] li").length,
        cells: document.querySelectorAll("[data-slot='qlix-hour-heat'] .grid > *").length,
      };
    },
    unmount: () => setMounted(false),
  };
  return (
    <Show when={mounted()} fallback={<p class="p-4 text-sm text-muted-foreground">The charts mount on request.</p>}>
      <div class="mx-auto grid max-w-5xl gap-4 p-6 md:grid-cols-2" data-slot="qlix-bench-charts">
        <Show when={shows("tokens")}>
          <section class={`${card} md:col-span-2`}>
            <StackedTokenChart days={days} />
          </section>
        </Show>
        <Show when={shows("cost")}>
          <section class={`${card} md:col-span-2`}>
            <DailyCostBars days={days} />
          </section>
        </Show>
        <Show when={shows("models")}>
          <section class={card}>
            <ModelSplit rows={buildModelSplit(models)} />
          </section>
        </Show>
        <Show when={shows("hours")}>
          <section class={card}>
            <HourHeat hourOfDay={hourOfDay} />
          </section>
        </Show>
      </div>
    </Show>
  );
}
