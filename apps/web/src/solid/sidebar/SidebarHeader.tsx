// The sidebar's top row: the brand and a home link over the primary server's stage artwork (or beside a small stage
// pill), doubling as the window's drag region.
import HouseIcon from "lucide-solid/icons/house";
import { createMemo, createSignal, onCleanup, Show, type JSX } from "solid-js";
import { createClientSetting } from "../../app/settingsAccessors.ts";
import { Badge } from "../../components/ui/status-marks.tsx";
import { Tooltip, TooltipPopup, TooltipTrigger } from "../../components/ui/tooltip.tsx";
import { resolveStageIdentification, type EnvironmentIdentificationMode } from "../../components/sidebarStageBackdrop.logic.ts";
import { cn } from "../../lib/cn.ts";
import { resolveEnvironmentIdentificationMode, settingsStore } from "../../stores/clientSettingsStore.ts";
import { isPlainLeftClick } from "./sidebarLayout.tsx";
import { createEnvironmentStageLabel, SidebarStageBackdrop } from "./SidebarStage.tsx";

/** The stored identification mode once the settings have loaded, so no default artwork flashes first. */
function createIdentificationMode(): () => EnvironmentIdentificationMode {
  const mode = createClientSetting((settings) => settings.environmentIdentificationMode);
  const [hydrated, setHydrated] = createSignal(settingsStore.getClientSettingsHydratedSnapshot());
  onCleanup(settingsStore.subscribeClientSettingsHydration(() => setHydrated(true)));
  return () => resolveEnvironmentIdentificationMode({ mode: mode(), settingsHydrated: hydrated() });
}

export function SidebarChromeHeader(props: {
  /** Navigates in place through the shell's router. */
  readonly navigate: (to: string) => void;
  readonly stageLabel?: string;
  readonly mode?: EnvironmentIdentificationMode;
}) {
  const stageLabel = props.stageLabel === undefined ? createEnvironmentStageLabel() : () => props.stageLabel!;
  const storedMode = props.mode === undefined ? createIdentificationMode() : () => props.mode!;
  const identification = createMemo(() => resolveStageIdentification(storedMode(), stageLabel()));
  const overArt = () => identification().backdrop !== null;
  // Plain left clicks navigate in place; others (a new window, a new tab) are left to the browser.
  const goHome = (event: MouseEvent) => {
    if (!isPlainLeftClick(event)) return;
    event.preventDefault();
    props.navigate("/");
  };
  const noDrag: JSX.CSSProperties = { "-webkit-app-region": "no-drag" } as JSX.CSSProperties;
  return (
    <div
      data-slot="sidebar-chrome-header"
      data-stage={identification().backdrop ?? undefined}
      class="sidebar-chrome-header relative h-12 shrink-0"
      style={{ "-webkit-app-region": "drag" } as JSX.CSSProperties}
    >
      <Show when={identification().backdrop}>{(variant) => <SidebarStageBackdrop variant={variant()} />}</Show>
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
          <span class="sidebar-brand-metal font-semibold" data-over-art={overArt() ? "" : undefined}>
            Kavri
          </span>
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
        <Tooltip>
          <TooltipTrigger
            render={(trigger) => (
              <a
                {...trigger}
                href="#/"
                aria-label="Home"
                data-slot="sidebar-home-link"
                class={cn(
                  "relative z-10 inline-flex size-7 items-center justify-center rounded-md",
                  overArt() ? "text-white hover:bg-white/15" : "text-muted-foreground hover:bg-accent hover:text-foreground",
                )}
                style={noDrag}
                onClick={goHome}
              >
                <HouseIcon class="size-4" />
              </a>
            )}
          />
          <TooltipPopup side="bottom">Home</TooltipPopup>
        </Tooltip>
      </div>
    </div>
  );
}
