// The colour scheme tiles and the theme gallery, each drawn as a miniature of the app in the theme's own colours.
import { For, type JSX } from "solid-js";
import type { ThemeAppearance, ThemeHalves, ThemePreference, ThemePreferenceMode } from "../../../state/theme/themePalette.logic.ts";
import { toastManager } from "../../../ui/toast/toast.ts";
import { stackedThreadToast } from "../../../ui/toast/toast.logic.ts";
import {
  APPEARANCE_MODES,
  appearanceModeAriaLabel,
  appearanceModeLabel,
  cardTiltVariables,
  colorSchemeTileColors,
  galleryCardColors,
  galleryThemes,
  selectedThemeCardId,
  type PreviewColors,
} from "./appearanceSettings.logic.ts";

/** The theme store as the page reads and changes it; both setters answer false when the choice was not stored. */
export interface AppearanceThemeState {
  readonly theme: () => ThemePreference;
  readonly appearanceMode: () => ThemePreferenceMode;
  readonly resolvedTheme: () => ThemeAppearance;
  readonly themeHalves: () => ThemeHalves | null;
  readonly setThemeAppearanceMode: (mode: ThemePreferenceMode) => boolean;
  readonly setThemePreference: (theme: ThemePreference) => boolean;
}

export interface WireframePane {
  readonly colors: PreviewColors;
  readonly clip?: "left" | "right";
}

const LINE = "rgb(127 127 127 / 0.25)";
const HAIRLINE = `1px solid ${LINE}`;

function Pane(props: WireframePane) {
  const c = () => props.colors;
  const clip = () => (props.clip === "left" ? "inset(0 calc(50% + 1px) 0 0)" : props.clip === "right" ? "inset(0 0 0 calc(50% + 1px))" : undefined);
  const dot = (color: string): JSX.CSSProperties => ({ background: color, opacity: 0.55 });
  return (
    <div class="absolute inset-0" style={{ background: c().canvas, "clip-path": clip() }}>
      <div class="absolute inset-y-0 left-0 w-[22%] p-1.5" style={{ background: c().sidebar, "border-right": HAIRLINE }}>
        <div class="h-2 rounded-sm" style={{ background: c().surface, border: HAIRLINE }} />
        <div class="mt-1.5 h-1.5 rounded-sm" style={{ background: c().accentSurface }} />
        <div class="mt-1 h-1.5 rounded-sm" style={{ background: c().messageSurface, opacity: 0.7 }} />
        <div class="mt-1 h-1.5 rounded-sm" style={{ background: c().messageSurface, opacity: 0.5 }} />
      </div>
      <div class="absolute inset-y-0 right-0 left-[22%] p-2">
        <div class="ml-auto h-2.5 w-2/5 rounded" style={{ background: c().messageSurface }} />
        <div class="mt-2 h-1 w-3/4 rounded" style={{ background: LINE }} />
        <div class="mt-1 h-1 w-1/2 rounded" style={{ background: LINE }} />
        <div class="absolute inset-x-2 bottom-2 flex h-4 items-center justify-between rounded-md px-1.5" style={{ background: c().surface, border: HAIRLINE }}>
          <div class="h-1 w-1/3 rounded" style={{ background: LINE }} />
          <div class="size-2.5 rounded-full" style={{ background: c().messageAction }} />
        </div>
        <div class="absolute top-1.5 right-1.5 flex w-[30%] flex-col gap-1 rounded p-1" style={{ background: c().surface, border: HAIRLINE, "box-shadow": "0 2px 6px rgb(0 0 0 / 0.12)" }}>
          <For each={["#34d399", c().messageAction, "#fbbf24"]}>
            {(color) => (
              <div class="flex items-center gap-1">
                <div class="size-1 rounded-full" style={dot(color)} />
                <div class="h-0.5 flex-1 rounded" style={{ background: LINE }} />
              </div>
            )}
          </For>
        </div>
      </div>
    </div>
  );
}

export function ThemeWireframe(props: { readonly size: "tile" | "card"; readonly panes: ReadonlyArray<WireframePane> }) {
  return (
    <div aria-hidden="true" class="relative w-full overflow-hidden rounded-lg border border-border/70" style={{ height: props.size === "tile" ? "8.75rem" : "6.5rem" }}>
      <For each={props.panes}>{(pane) => <Pane {...pane} />}</For>
    </div>
  );
}

const saveFailed = () => toastManager.add(stackedThreadToast({ type: "error", title: "Couldn\u2019t save theme selection", description: "Try again." }));

const reducedMotion = (): boolean => typeof matchMedia === "function" && matchMedia("(prefers-reduced-motion: reduce)").matches;

export function ThemeLibrary(props: { readonly state: AppearanceThemeState }) {
  const still = reducedMotion();
  const tilePanes = (mode: ThemePreferenceMode): ReadonlyArray<WireframePane> => {
    const colors = (appearance: ThemeAppearance) => colorSchemeTileColors(props.state.theme(), props.state.themeHalves(), appearance);
    return mode === "system" ? [{ colors: colors("light"), clip: "left" }, { colors: colors("dark"), clip: "right" }] : [{ colors: colors(mode) }];
  };
  const tilt = (event: PointerEvent) => {
    if (still) return;
    const card = event.currentTarget as HTMLElement;
    const box = card.getBoundingClientRect();
    const variables = cardTiltVariables((event.clientX - box.left) / box.width, (event.clientY - box.top) / box.height);
    for (const [name, value] of Object.entries(variables)) card.style.setProperty(name, value);
  };
  const untilt = (event: PointerEvent) => {
    const card = event.currentTarget as HTMLElement;
    for (const name of ["--tilt-x", "--tilt-y", "--glare-x", "--glare-y", "--glare-o"]) card.style.removeProperty(name);
  };
  return (
    <div class="flex flex-col gap-4 p-4">
      <p class="text-sm text-muted-foreground">Choose how KavriCode looks. Pick a color scheme, then a theme.</p>
      <h3 class="text-sm font-medium">Color scheme</h3>
      <div role="group" aria-label="Appearance mode" class="grid grid-cols-3 gap-3">
        <For each={APPEARANCE_MODES}>
          {(mode) => {
            const active = () => props.state.appearanceMode() === mode;
            return (
              <button
                type="button"
                aria-pressed={active()}
                aria-label={appearanceModeAriaLabel(mode)}
                class="flex flex-col gap-2 rounded-xl p-2 text-left text-sm hover:bg-accent/40"
                style={{ "box-shadow": active() ? "inset 0 0 0 1px var(--ring)" : undefined }}
                onClick={() => {
                  if (!props.state.setThemeAppearanceMode(mode)) saveFailed();
                }}
              >
                <ThemeWireframe size="tile" panes={tilePanes(mode)} />
                <span class="px-1">{appearanceModeLabel(mode)}</span>
              </button>
            );
          }}
        </For>
      </div>
      <h3 class="text-sm font-medium">Theme</h3>
      <div role="radiogroup" aria-label="Theme" class="grid grid-cols-2 gap-3 sm:grid-cols-3 lg:grid-cols-5">
        <For each={galleryThemes()}>
          {(theme) => {
            const selected = () => selectedThemeCardId(props.state.theme()) === theme.id;
            return (
              <button
                type="button"
                role="radio"
                aria-checked={selected()}
                aria-label={`Use the ${theme.label} theme`}
                class="flex flex-col gap-2 rounded-xl p-2 text-left text-sm transition-transform hover:bg-accent/40"
                style={{
                  transform: "perspective(600px) rotateX(var(--tilt-x, 0deg)) rotateY(var(--tilt-y, 0deg))",
                  "box-shadow": selected() ? "inset 0 0 0 1px var(--ring)" : undefined,
                }}
                onPointerMove={tilt}
                onPointerLeave={untilt}
                onClick={() => {
                  if (!props.state.setThemePreference(theme.id)) saveFailed();
                }}
              >
                <ThemeWireframe size="card" panes={[{ colors: galleryCardColors(theme, props.state.resolvedTheme()) }]} />
                <span class="px-1">{theme.label}</span>
              </button>
            );
          }}
        </For>
      </div>
    </div>
  );
}
