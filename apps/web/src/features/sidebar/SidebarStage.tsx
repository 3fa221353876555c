// The release stage of the primary server behind the sidebar header: a wide vector scene per stage that keeps its
// height at a fixed scale, so a wider sidebar reveals more of the scene instead of zooming it.
import { createMemo, createUniqueId, For, Match, Switch, type JSX } from "solid-js";
import { useAppAtoms } from "../../state/appAtomsContext.tsx";
import { createAtomValue } from "../../lib/atomRegistry.tsx";
import { APP_STAGE_LABEL } from "../../lib/branding.ts";
import { resolveEnvironmentStageLabel, type SidebarStageBackdropVariant } from "./sidebarStageBackdrop.logic.ts";
import "./sidebarChrome.css";

/** The primary server's stage: "Nightly" for a nightly server build, else the application's own label. */
export function createEnvironmentStageLabel(appStageLabel: string = APP_STAGE_LABEL): () => string {
  // A page that mounts the sidebar alone has no server: the application's label stands.
  let atoms: ReturnType<typeof useAppAtoms> | null = null;
  try {
    atoms = useAppAtoms();
  } catch {
    return () => appStageLabel;
  }
  const config = createAtomValue(atoms.primaryServerConfigAtom);
  return createMemo(() => resolveEnvironmentStageLabel(config()?.environment.serverVersion ?? null, appStageLabel));
}

export function SidebarStageBackdrop(props: { readonly variant: SidebarStageBackdropVariant }) {
  return (
    <div aria-hidden="true" data-slot="sidebar-stage-backdrop" data-variant={props.variant} class="sidebar-stage-backdrop">
      <div class="sidebar-stage-backdrop__art">
        <StageBackdropArt variant={props.variant} />
      </div>
      <div class="sidebar-stage-backdrop__blend" />
    </div>
  );
}

// Scattered points of a repeating tile: [x, y, radius, opacity].
const STARS: ReadonlyArray<readonly [number, number, number, number]> = [
  [12, 6, 0.5, 0.8], [31, 19, 0.4, 0.55], [47, 9, 0.6, 0.85], [63, 27, 0.4, 0.45], [78, 4, 0.5, 0.7],
  [96, 15, 0.6, 0.6], [114, 30, 0.4, 0.5], [129, 8, 0.5, 0.85], [147, 22, 0.4, 0.55], [162, 12, 0.6, 0.75],
  [181, 3, 0.4, 0.5], [199, 25, 0.5, 0.65], [214, 10, 0.6, 0.8], [232, 32, 0.4, 0.45], [247, 17, 0.5, 0.7],
  [263, 5, 0.4, 0.6], [279, 21, 0.6, 0.85],
];
const SPARKLES: ReadonlyArray<readonly [number, number]> = [[54, 14], [172, 26], [238, 6]];
const CIRCUIT_NODES: ReadonlyArray<readonly [number, number, number]> = [
  [40, 38, 0.72], [96, 38, 0.4], [150, 62, 0.6], [212, 62, 0.3], [262, 30, 0.5], [318, 30, 0.12], [356, 62, 0.45],
];

export function StageBackdropArt(props: { readonly variant: SidebarStageBackdropVariant }): JSX.Element {
  // Every scene's definitions carry this instance's prefix, so two scenes on one page never share them.
  const uid = `stage${createUniqueId().replace(/:/g, "")}`;
  const id = (name: string) => `${uid}-${name}`;
  const url = (name: string) => `url(#${id(name)})`;
  return (
    <svg
      viewBox="0 0 8192 96"
      preserveAspectRatio="xMinYMin slice"
      width="100%"
      height="100%"
      data-stage-art={props.variant}
      xmlns="http://www.w3.org/2000/svg"
    >
      <Switch>
        <Match when={props.variant === "stable"}>
          <defs>
            <linearGradient id={id("ground")} gradientUnits="userSpaceOnUse" x1="0" y1="0" x2="360" y2="0" spreadMethod="reflect">
              <stop offset="0" stop-color="#080A09" />
              <stop offset="0.52" stop-color="#101512" />
              <stop offset="1" stop-color="#09100C" />
            </linearGradient>
            <radialGradient id={id("glow")} gradientUnits="userSpaceOnUse" cx="186" cy="18" r="260">
              <stop offset="0" stop-color="#9FF7C5" stop-opacity="0.2" />
              <stop offset="0.5" stop-color="#58C78B" stop-opacity="0.08" />
              <stop offset="1" stop-color="#58C78B" stop-opacity="0" />
            </radialGradient>
            <pattern id={id("grain")} width="16" height="16" patternUnits="userSpaceOnUse">
              <circle cx="3" cy="4" r="0.6" fill="#9FF7C5" opacity="0.12" />
              <circle cx="11" cy="12" r="0.5" fill="#9FF7C5" opacity="0.08" />
            </pattern>
            <pattern id={id("circuit")} width="384" height="96" patternUnits="userSpaceOnUse">
              <g fill="none" stroke="#9FF7C5" stroke-width="1">
                <path d="M0 38 H96 L120 62 H212 L236 86" opacity="0.35" />
                <path d="M236 30 H318 L344 62 H384" opacity="0.28" />
                <path d="M96 38 V18" opacity="0.2" />
                <path d="M150 62 V80" opacity="0.18" />
                <path d="M262 30 L280 12" opacity="0.24" />
              </g>
              <For each={CIRCUIT_NODES}>{([x, y, o]) => <circle cx={x} cy={y} r="2" fill="#9FF7C5" opacity={o} />}</For>
            </pattern>
            <pattern id={id("ticks")} width="64" height="6" patternUnits="userSpaceOnUse">
              <path d="M0.5 0 V6 M32.5 0 V3" stroke="#9FF7C5" stroke-width="1" opacity="0.3" />
            </pattern>
          </defs>
          <rect width="8192" height="96" fill={url("ground")} />
          <rect width="8192" height="96" fill={url("glow")} />
          <rect width="8192" height="96" fill={url("grain")} />
          <rect width="8192" height="96" fill={url("circuit")} />
          <rect width="8192" height="6" fill={url("ticks")} />
        </Match>
        <Match when={props.variant === "nightly"}>
          <defs>
            <linearGradient id={id("ground")} gradientUnits="userSpaceOnUse" x1="0" y1="0" x2="0" y2="96" spreadMethod="reflect">
              <stop offset="0" stop-color="#120B04" />
              <stop offset="0.5" stop-color="#241306" />
              <stop offset="1" stop-color="#3A1A08" />
            </linearGradient>
            <radialGradient id={id("glow-fill")} cx="0.5" cy="1" r="0.6">
              <stop offset="0" stop-color="#F0A020" stop-opacity="0.4" />
              <stop offset="0.55" stop-color="#7A4A12" stop-opacity="0.15" />
              <stop offset="1" stop-color="#7A4A12" stop-opacity="0" />
            </radialGradient>
            <pattern id={id("glow")} width="640" height="96" patternUnits="userSpaceOnUse">
              <ellipse cx="200" cy="96" rx="260" ry="90" fill={url("glow-fill")} />
            </pattern>
            <pattern id={id("stars")} width="288" height="96" patternUnits="userSpaceOnUse">
              <For each={STARS}>{([x, y, r, o]) => <circle cx={x} cy={y} r={r} fill="#FFF1D6" opacity={o} />}</For>
              <For each={SPARKLES}>
                {([x, y]) => <path d={`M${x - 2} ${y} H${x + 2} M${x} ${y - 2} V${y + 2}`} stroke="#C8D7FF" stroke-width="0.6" opacity="0.8" />}
              </For>
            </pattern>
            <linearGradient id={id("cloud")} x1="0" y1="0" x2="1" y2="0">
              <stop offset="0" stop-color="#FFB02E" />
              <stop offset="0.5" stop-color="#E8782A" />
              <stop offset="1" stop-color="#C8402E" />
            </linearGradient>
            <filter id={id("blur")} x="-20%" y="-50%" width="140%" height="200%">
              <feGaussianBlur stdDeviation="4" />
            </filter>
          </defs>
          <rect width="8192" height="96" fill={url("ground")} />
          <rect width="8192" height="96" fill={url("glow")} />
          <rect width="8192" height="96" fill={url("stars")} />
          <g filter={url("blur")} fill={url("cloud")}>
            <path d="M-10 96 C20 70 60 66 92 78 C120 62 170 64 196 84 C214 80 236 86 246 96 Z" opacity="0.62" />
            <path d="M180 96 C210 80 250 76 284 86 C306 76 340 78 360 96 Z" opacity="0.5" />
          </g>
        </Match>
        <Match when={props.variant === "dev"}>
          <defs>
            <linearGradient id={id("paper")} x1="0" y1="0" x2="0" y2="1">
              <stop offset="0" style={{ "stop-color": "color-mix(in srgb, var(--primary) 70%, white)" }} />
              <stop offset="1" style={{ "stop-color": "color-mix(in srgb, var(--primary) 55%, black)" }} />
            </linearGradient>
            <radialGradient id={id("glow-cyan")} cx="0.5" cy="0.5" r="0.5">
              <stop offset="0" stop-color="#D4F6FF" stop-opacity="0.35" />
              <stop offset="1" stop-color="#D4F6FF" stop-opacity="0" />
            </radialGradient>
            <radialGradient id={id("glow-celeste")} cx="0.5" cy="0.5" r="0.5">
              <stop offset="0" stop-color="#D2FFFF" stop-opacity="0.3" />
              <stop offset="0.6" stop-color="#48DCF5" stop-opacity="0.12" />
              <stop offset="1" stop-color="#48DCF5" stop-opacity="0" />
            </radialGradient>
            <radialGradient id={id("glow-violet")} cx="0.5" cy="0.5" r="0.5">
              <stop offset="0" stop-color="#D9D8FF" stop-opacity="0.3" />
              <stop offset="0.6" stop-color="#7C8BFF" stop-opacity="0.12" />
              <stop offset="1" stop-color="#7C8BFF" stop-opacity="0" />
            </radialGradient>
            <pattern id={id("glows")} width="768" height="96" patternUnits="userSpaceOnUse">
              <ellipse cx="120" cy="20" rx="160" ry="70" fill={url("glow-cyan")} />
              <ellipse cx="380" cy="70" rx="180" ry="60" fill={url("glow-celeste")} />
              <ellipse cx="640" cy="30" rx="170" ry="70" fill={url("glow-violet")} />
            </pattern>
            <pattern id={id("grid-minor")} width="8" height="8" patternUnits="userSpaceOnUse">
              <path d="M8 0 H0 V8" fill="none" stroke="#EAF6FF" stroke-width="0.5" opacity="0.14" />
            </pattern>
            <pattern id={id("grid-major")} width="32" height="32" patternUnits="userSpaceOnUse">
              <path d="M32 0 H0 V32" fill="none" stroke="#EAF6FF" stroke-width="0.75" opacity="0.26" />
            </pattern>
            <pattern id={id("ruler")} width="32" height="8" patternUnits="userSpaceOnUse">
              <path d="M0.5 0 V8 M8.5 0 V3 M16.5 0 V5 M24.5 0 V3" stroke="#EAF6FF" stroke-width="0.75" opacity="0.45" />
            </pattern>
            <pattern id={id("notes")} width="768" height="96" patternUnits="userSpaceOnUse">
              <g fill="none" stroke="#DDF7FF" stroke-width="0.75" opacity="0.55">
                <path d="M40 72 H220 M40 68 V76 M220 68 V76" stroke-dasharray="4 3" />
                <path d="M300 20 V84 M296 20 H304 M296 84 H304" stroke-dasharray="4 3" />
                <path d="M470 56 H690 M470 52 V60 M690 52 V60" stroke-dasharray="4 3" />
                <path d="M120 30 l4 4 m0 -4 l-4 4 M560 22 l4 4 m0 -4 l-4 4" />
                <path d="M250 44 h6 m-3 -3 v6 M720 78 h6 m-3 -3 v6 M410 14 h6 m-3 -3 v6" />
                <circle cx="160" cy="40" r="18" stroke-dasharray="3 3" />
                <circle cx="400" cy="50" r="26" stroke-dasharray="3 3" />
                <circle cx="620" cy="36" r="14" stroke-dasharray="3 3" />
                <path d="M157 40 h6 m-3 -3 v6 M397 50 h6 m-3 -3 v6 M617 36 h6 m-3 -3 v6" />
              </g>
            </pattern>
          </defs>
          <rect width="8192" height="96" fill={url("paper")} />
          <rect width="8192" height="96" fill={url("glows")} />
          <rect width="8192" height="96" fill={url("grid-minor")} />
          <rect width="8192" height="96" fill={url("grid-major")} />
          <rect width="8192" height="8" fill={url("ruler")} />
          <rect width="8192" height="96" fill={url("notes")} />
        </Match>
      </Switch>
    </svg>
  );
}
