// The sidebar's top row: the brand and a home link over the primary server's stage artwork (or beside a small stage
// pill), doubling as the window's drag region.
import HouseIcon from "lucide-solid/icons/house";
import { createMemo, createSignal, createUniqueId, onCleanup, Show, type JSX } from "solid-js";
import { createClientSetting } from "../../state/settingsAccessors.ts";
import { Badge } from "../../ui/controls/status-marks.tsx";
import { TOOLTIP_OPEN_DELAY, TooltipPopup } from "../../ui/popups/tooltip.tsx";
import { resolveStageIdentification, type EnvironmentIdentificationMode } from "./sidebarStageBackdrop.logic.ts";
import { cn } from "../../lib/cn.ts";
import { resolveEnvironmentIdentificationMode, settingsStore } from "../../state/clientSettingsStore.ts";
import { isPlainLeftClick, SidebarTrigger, useOptionalSidebar } from "../../ui/sidebar/sidebarLayout.tsx";
import { createEnvironmentStageLabel, SidebarStageBackdrop } from "./SidebarStage.tsx";
import { rowIcon } from "./rowIcons.ts";
import { createLazyTooltip, RowHoverCardTooltip } from "./rowHoverCard.tsx";
import { afterFrameInTurn } from "./SidebarWindow.tsx";
import { WINDOW_DRAG_REGION_CLASS } from "../../platform/DesktopWindowControls.tsx";

// A clone of one rendered icon, as the rows' icons are.
const HouseGlyph = rowIcon(HouseIcon);

/** The stored identification mode once the settings have loaded, so no default artwork flashes first. */
export function createEnvironmentIdentificationMode(): () => EnvironmentIdentificationMode {
  const mode = createClientSetting((settings) => settings.environmentIdentificationMode);
  const [hydrated, setHydrated] = createSignal(settingsStore.getClientSettingsHydratedSnapshot());
  onCleanup(settingsStore.subscribeClientSettingsHydration(() => setHydrated(true)));
  return () => resolveEnvironmentIdentificationMode({ mode: mode(), settingsHydrated: hydrated() });
}

/**
 * The brand word in brushed metal whose sheen sweeps across it. The sweep is a wide gradient band moved by a
 * transform under a clip in the shape of the word's glyphs, so the compositor runs it without the main thread; a
 * gradient position animated behind text clipped by itself would be restyled and painted there every frame. The word's
 * own text stays for layout, selection and reading; until its baseline is known (after the first layout) it shows
 * the sweep's first frame as a still gradient. The sweep is built once `sheen` is true (the header's first frame
 * shows the still gradient).
 */
function BrandWord(props: { readonly overArt: boolean; readonly sheen: boolean }) {
  const [baseline, setBaseline] = createSignal<number | null>(null);
  let word!: HTMLSpanElement;
  return (
    <span
      ref={word}
      class="sidebar-brand-metal relative font-semibold"
      data-over-art={props.overArt ? "" : undefined}
      data-sheen={baseline() === null ? undefined : ""}
    >
      Kavri
      <Show when={props.sheen}>
        <BrandSheen word={word} onBaseline={setBaseline} baseline={baseline()} />
      </Show>
    </span>
  );
}

function BrandSheen(props: { readonly word: HTMLSpanElement; readonly baseline: number | null; readonly onBaseline: (baseline: number) => void }) {
  const clipId = `brand${createUniqueId().replace(/:/g, "")}`;
  const word = props.word;
  let marker!: HTMLSpanElement;
  // Read in the size observer's report, after layout; again when the word's size changes (a font that loads later).
  // Without an observer (no layout to read) the still gradient stays.
  if (typeof ResizeObserver !== "undefined") {
    const observer = new ResizeObserver(() => {
      if (word.isConnected) props.onBaseline(marker.getBoundingClientRect().top - word.getBoundingClientRect().top);
    });
    observer.observe(word);
    onCleanup(() => observer.disconnect());
  }
  return (
    <>
      {/* zero-sized on the baseline: where the clip's glyphs sit */}
      <span ref={marker} class="inline-block size-0" />
      <span aria-hidden="true" class="sidebar-brand-sheen" style={{ "clip-path": `url(#${clipId})` }}>
        <span class="sidebar-brand-sheen__band" />
      </span>
      <svg aria-hidden="true" width="0" height="0" class="absolute">
        <clipPath id={clipId}>
          <text x="0" y={props.baseline ?? 0}>
            Kavri
          </text>
        </clipPath>
      </svg>
    </>
  );
}

export function SidebarChromeHeader(props: {
  /** Navigates in place through the shell's router. */
  readonly navigate: (to: string) => void;
  readonly stageLabel?: string;
  readonly mode?: EnvironmentIdentificationMode;
}) {
  const stageLabel = props.stageLabel === undefined ? createEnvironmentStageLabel() : () => props.stageLabel!;
  const storedMode = props.mode === undefined ? createEnvironmentIdentificationMode() : () => props.mode!;
  const identification = createMemo(() => resolveStageIdentification(storedMode(), stageLabel()));
  const overArt = () => identification().backdrop !== null;
  const sidebar = useOptionalSidebar();
  // Plain left clicks navigate in place; others (a new window, a new tab) are left to the browser.
  const goHome = (event: MouseEvent) => {
    if (!isPlainLeftClick(event)) return;
    event.preventDefault();
    props.navigate("/");
  };
  const noDrag: JSX.CSSProperties = { "-webkit-app-region": "no-drag" } as JSX.CSSProperties;
  // The home link's tooltip is built when it first opens, and its glyph and the brand's sweep once the list's first
  // build is through: the header is part of the sidebar's first frame, where the first icon's code runs cold.
  const homeTooltip = createLazyTooltip({ delay: () => TOOLTIP_OPEN_DELAY });
  const [finished, setFinished] = createSignal(false);
  onCleanup(afterFrameInTurn(() => setFinished(true), "after"));
  return (
    <div
      data-slot="sidebar-chrome-header"
      data-stage={identification().backdrop ?? undefined}
      class={cn("sidebar-chrome-header relative h-12 shrink-0", WINDOW_DRAG_REGION_CLASS)}
    >
      <Show when={identification().backdrop}>{(variant) => <SidebarStageBackdrop variant={variant()} />}</Show>
      {/* On a narrow window the sidebar is a sheet over the title bar's own toggle: its header draws one in the same
          place, the only control that closes the sheet besides a thread, Escape or the thin strip beside it. */}
      <Show when={sidebar?.isMobile()}>
        <SidebarTrigger
          class={cn("absolute z-10", overArt() && "text-white/85 hover:bg-white/15 hover:text-white")}
          style={{ left: "var(--workspace-controls-left, 0.5rem)", top: "var(--workspace-controls-top, 0.5rem)" }}
        />
      </Show>
      {/* The header itself is the size container (its full width counts); the row inside holds the insets. */}
      <div class="flex h-full items-center gap-2 pr-2 pl-10">
        <a
          href="#/"
          aria-label="Go to threads"
          data-slot="sidebar-brand"
          class="sidebar-chrome-brand relative z-10 flex min-w-0 items-baseline gap-0.5 text-sm tracking-tight max-md:hidden"
          style={noDrag}
          onClick={goHome}
        >
          <BrandWord overArt={overArt()} sheen={finished()} />
          <span class={cn("font-medium", overArt() ? "text-white/70" : "text-muted-foreground")}>Code</span>
        </a>
        <Show when={identification().pill}>
          {(label) => (
            <Badge variant="secondary" size="sm" class="relative z-10" data-environment-identification="pill">
              {label()}
            </Badge>
          )}
        </Show>
        <div class="flex-1" />
        <a
          ref={homeTooltip.setAnchor}
          href="#/"
          aria-label="Home"
          data-slot="sidebar-home-link"
          data-popup-open={homeTooltip.open() ? "" : undefined}
          class={cn(
            "relative z-10 inline-flex size-7 items-center justify-center rounded-md",
            overArt() ? "text-white hover:bg-white/15" : "text-muted-foreground hover:bg-accent hover:text-foreground",
          )}
          style={noDrag}
          onClick={goHome}
          onPointerEnter={homeTooltip.onPointerEnter}
          onPointerLeave={homeTooltip.onPointerLeave}
          onPointerDown={homeTooltip.onPointerDown}
          onFocus={homeTooltip.onFocus}
          onBlur={homeTooltip.onBlur}
        >
          <Show when={finished()}>
            <HouseGlyph class="size-4" />
          </Show>
        </a>
        <RowHoverCardTooltip card={homeTooltip}>
          <TooltipPopup anchor={homeTooltip.anchor()} side="bottom">
            Home
          </TooltipPopup>
        </RowHoverCardTooltip>
      </div>
    </div>
  );
}
