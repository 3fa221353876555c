// The dashboard's marks, drawn from their geometry rules: the stacked token area, the daily cost bars, the model
// split and the hour-of-day heat row.
import { createMemo, createSignal, createUniqueId, For, Index, Show, type JSX } from "solid-js";
import {
  AREA_HEIGHT,
  AREA_WIDTH,
  buildHourHeat,
  buildStackedAreaGeometry,
  formatDayLabel,
  formatHourLabel,
  heatCellFill,
  hoverIndex,
  INPUT_COLOR,
  OUTPUT_COLOR,
  type ModelRow,
  type QlixHistoryDay,
} from "./home.logic.ts";
import { costBarsMarkup } from "./costBars.logic.ts";
import { formatCompactCount } from "./usageText.logic.ts";

function AxisEnds(props: { readonly days: ReadonlyArray<QlixHistoryDay>; readonly middle?: JSX.Element }): JSX.Element {
  return (
    <div class="mt-1.5 flex items-center justify-between gap-2 text-[11px] text-muted-foreground tabular-nums">
      <span>{formatDayLabel(props.days[0]?.day ?? "")}</span>
      {props.middle}
      <span>{formatDayLabel(props.days[props.days.length - 1]?.day ?? "")}</span>
    </div>
  );
}

export function StackedTokenChart(props: { readonly days: ReadonlyArray<QlixHistoryDay> }): JSX.Element {
  const id = createUniqueId();
  const geometry = createMemo(() => buildStackedAreaGeometry(props.days));
  const [hovered, setHovered] = createSignal<number | null>(null);
  const point = () => {
    const index = hovered();
    return index === null ? null : (geometry().points[index] ?? null);
  };
  const hoveredDay = () => {
    const index = hovered();
    return index === null ? null : (props.days[index] ?? null);
  };
  const peak = () => formatCompactCount(geometry().maxTotal);
  return (
    <div data-slot="qlix-token-chart">
      <div class="mb-2 flex items-center gap-3 text-[11px] text-muted-foreground">
        <span class="inline-flex items-center gap-1">
          <span class="size-2 rounded-sm" style={{ background: INPUT_COLOR }} />
          Input tokens
        </span>
        <span class="inline-flex items-center gap-1">
          <span class="size-2 rounded-sm" style={{ background: OUTPUT_COLOR }} />
          Output tokens
        </span>
        <span class="ms-auto tabular-nums">peak {peak()}/day</span>
      </div>
      <svg
        class="block h-44 w-full"
        viewBox={`0 0 ${AREA_WIDTH} ${AREA_HEIGHT}`}
        preserveAspectRatio="none"
        role="img"
        aria-label={`Input and output tokens per day across ${props.days.length} days, peaking at ${peak()} tokens`}
        onPointerMove={(event) => {
          const box = event.currentTarget.getBoundingClientRect();
          setHovered(hoverIndex(box.width > 0 ? (event.clientX - box.left) / box.width : 0, props.days.length));
        }}
        onPointerLeave={() => setHovered(null)}
      >
        <defs>
          <linearGradient id={`${id}-in`} x1="0" x2="0" y1="0" y2="1">
            <stop offset="0%" stop-color={INPUT_COLOR} stop-opacity="0.55" />
            <stop offset="100%" stop-color={INPUT_COLOR} stop-opacity="0.16" />
          </linearGradient>
          <linearGradient id={`${id}-out`} x1="0" x2="0" y1="0" y2="1">
            <stop offset="0%" stop-color={OUTPUT_COLOR} stop-opacity="0.6" />
            <stop offset="100%" stop-color={OUTPUT_COLOR} stop-opacity="0.2" />
          </linearGradient>
        </defs>
        <path d={geometry().outputArea} fill={`url(#${id}-out)`} />
        <path d={geometry().inputArea} fill={`url(#${id}-in)`} />
        <path d={geometry().seam} fill="none" stroke="var(--background)" stroke-width="2" vector-effect="non-scaling-stroke" />
        <path d={geometry().top} fill="none" stroke={OUTPUT_COLOR} stroke-width="1.5" stroke-opacity="0.85" vector-effect="non-scaling-stroke" />
        <Show when={point()}>
          {(at) => (
            <>
              <line x1={at().x} x2={at().x} y1={0} y2={AREA_HEIGHT} stroke="currentColor" stroke-opacity="0.25" vector-effect="non-scaling-stroke" />
              <circle cx={at().x} cy={at().yTotal} r="4" fill={OUTPUT_COLOR} vector-effect="non-scaling-stroke" data-slot="qlix-chart-dot" />
            </>
          )}
        </Show>
      </svg>
      <AxisEnds
        days={props.days}
        middle={
          <span class="truncate" data-slot="qlix-chart-hover">
            {hoveredDay()
              ? `${formatDayLabel(hoveredDay()!.day)} · ${formatCompactCount(hoveredDay()!.inputTokens)} in · ${formatCompactCount(hoveredDay()!.outputTokens)} out`
              : "Hover for a day"}
          </span>
        }
      />
    </div>
  );
}

export function DailyCostBars(props: { readonly days: ReadonlyArray<QlixHistoryDay> }): JSX.Element {
  const markup = createMemo(() => costBarsMarkup(props.days));
  // The bars fade with fill-opacity rather than opacity: opacity on 90 shapes paints each as a layer of its own.
  return (
    <div data-slot="qlix-cost-bars">
      <svg
        class="block h-24 w-full [&_g:hover_[data-slot=qlix-cost-bar]]:[fill-opacity:1] [&_[data-slot=qlix-cost-bar]]:[fill-opacity:0.78]"
        viewBox="0 0 100 100"
        preserveAspectRatio="none"
        innerHTML={markup()}
      />
      <AxisEnds days={props.days} />
    </div>
  );
}

export function ModelSplit(props: { readonly rows: ReadonlyArray<ModelRow> }): JSX.Element {
  return (
    <ul class="flex flex-col gap-2.5" data-slot="qlix-model-split">
      <For each={props.rows}>
        {(row) => (
          <li class="flex flex-col gap-1" data-model={row.key}>
            <div class="flex items-center gap-2 text-xs">
              <span class="size-2 shrink-0 rounded-sm" style={{ background: row.color }} />
              <span class="min-w-0 flex-1 truncate">{row.label}</span>
              <span class="text-muted-foreground tabular-nums">
                {Math.round(row.share)}% · {formatCompactCount(row.tokens)}
              </span>
            </div>
            <div class="h-1.5 rounded-full bg-muted">
              <div class="h-full rounded-full" style={{ width: `${Math.max(1, row.share)}%`, background: row.color }} />
            </div>
          </li>
        )}
      </For>
    </ul>
  );
}

const HEAT_AXIS = [0, 6, 12, 18, 23] as const;

export function HourHeat(props: { readonly hourOfDay: ReadonlyArray<number> }): JSX.Element {
  const cells = createMemo(() => buildHourHeat(props.hourOfDay));
  const empty = () => cells().every((cell) => cell.value === 0);
  return (
    <div data-slot="qlix-hour-heat">
      <div class="grid gap-0.5" style={{ "grid-template-columns": "repeat(24, minmax(0, 1fr))" }}>
        <Index each={cells()}>
          {(cell) => (
            <span
              class="h-8 rounded-[3px] ring-1 ring-foreground/5 ring-inset"
              style={{ background: heatCellFill(cell().intensity) }}
              title={`${formatHourLabel(cell().hour)}: ${formatCompactCount(cell().value)} requests`}
            />
          )}
        </Index>
      </div>
      <div class="mt-1.5 flex justify-between text-[11px] text-muted-foreground">
        <For each={HEAT_AXIS}>{(hour) => <span>{formatHourLabel(hour)}</span>}</For>
      </div>
      <Show when={empty()}>
        <p class="mt-2 text-muted-foreground text-xs">Nothing recorded by hour yet.</p>
      </Show>
    </div>
  );
}
