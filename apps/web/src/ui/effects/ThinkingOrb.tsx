// The dotted thinking orb and its two uses: the 20 px indicator that follows the turn phase and the 64 px hero orb
// of empty states. It draws only while in view and the page is visible, and holds one still frame under reduced
// motion; the hero orb also holds its frame while decorative motion rests.
import "./motion.css";
import { createEffect, createSignal, type JSX, onCleanup, onMount, splitProps } from "solid-js";
import { cn } from "../../lib/cn.ts";
import { MODE_DRAWS, ORB_LABELS, type OrbSize, type OrbState, resolvePreset } from "./orbEngine.ts";
import { decorativeMotionResting, prefersReducedMotion, resolvedAppearance } from "./preferences.ts";
import { describeTurnPhase } from "./turnPhase.ts";

const STILL_FRAME_SECONDS = 0.6;

export interface ThinkingOrbProps extends Omit<JSX.CanvasHTMLAttributes<HTMLCanvasElement>, "style"> {
  readonly state?: OrbState | undefined;
  readonly size?: OrbSize | undefined;
  readonly theme?: "auto" | "dark" | "light" | undefined;
  readonly speed?: number | undefined;
  readonly paused?: boolean | undefined;
  readonly style?: JSX.CSSProperties | undefined;
  readonly "aria-label"?: string | undefined;
}

/**
 * For "auto": the nearest themed ancestor decides, else the system colour scheme (dark when it cannot be told). The
 * document is watched only while the theme is "auto": an orb given its theme (a sidebar holds many) watches nothing.
 */
function createAutoTheme(canvas: () => HTMLCanvasElement | undefined, auto: () => boolean): () => "dark" | "light" {
  const [version, setVersion] = createSignal(0);
  createEffect(() => {
    if (!auto()) return;
    const bump = () => setVersion((n) => n + 1);
    const query = typeof window.matchMedia === "function" ? window.matchMedia("(prefers-color-scheme: dark)") : undefined;
    query?.addEventListener("change", bump);
    const observer = new MutationObserver(bump);
    observer.observe(document.documentElement, { attributes: true, attributeFilter: ["class", "data-theme"], subtree: true });
    onCleanup(() => {
      query?.removeEventListener("change", bump);
      observer.disconnect();
    });
    bump();
  });
  return () => {
    version();
    for (let node: Element | null = canvas() ?? null; node; node = node.parentElement) {
      const theme = node.getAttribute("data-theme");
      if (theme === "dark" || theme === "light") return theme;
      if (node.classList.contains("dark")) return "dark";
      if (node.classList.contains("light")) return "light";
    }
    if (typeof window === "undefined" || typeof window.matchMedia !== "function") return "dark";
    return window.matchMedia("(prefers-color-scheme: dark)").matches ? "dark" : "light";
  };
}

export function ThinkingOrb(props: ThinkingOrbProps): JSX.Element {
  const [local, rest] = splitProps(props, ["state", "size", "theme", "speed", "paused", "style", "aria-label"]);
  const [canvas, setCanvas] = createSignal<HTMLCanvasElement>();
  const [inView, setInView] = createSignal(true);
  const [pageVisible, setPageVisible] = createSignal(typeof document === "undefined" || !document.hidden);
  const autoTheme = createAutoTheme(canvas, () => local.theme !== "dark" && local.theme !== "light");
  const state = () => local.state ?? "working";
  const size = () => local.size ?? 64;
  const theme = () => (local.theme === "dark" || local.theme === "light" ? local.theme : autoTheme());

  onMount(() => {
    const element = canvas()!;
    const onVisibility = () => setPageVisible(!document.hidden);
    document.addEventListener("visibilitychange", onVisibility);
    onCleanup(() => document.removeEventListener("visibilitychange", onVisibility));
    if (typeof IntersectionObserver !== "undefined") {
      const observer = new IntersectionObserver((entries) => setInView(entries.some((entry) => entry.isIntersecting)));
      observer.observe(element);
      onCleanup(() => observer.disconnect());
    }
  });

  createEffect(() => {
    const element = canvas();
    if (!element) return;
    const context = element.getContext("2d");
    if (!context) return;
    const cssSize = size();
    const dark = theme() === "dark";
    const ratio = Math.min(2, window.devicePixelRatio || 1);
    element.width = Math.round(cssSize * ratio);
    element.height = Math.round(cssSize * ratio);
    const preset = resolvePreset(state(), cssSize);
    const rate = preset.speed * (local.speed ?? 1);
    const draw = MODE_DRAWS[preset.mode];
    const paint = (seconds: number) => {
      context.setTransform(ratio, 0, 0, ratio, 0, 0);
      context.clearRect(0, 0, cssSize, cssSize);
      draw(context, cssSize, seconds, dark, preset.opts);
    };
    if (prefersReducedMotion()) {
      paint(STILL_FRAME_SECONDS);
      return;
    }
    const now = () => (performance.now() / 1000) * rate;
    paint(now());
    if (local.paused || !inView() || !pageVisible()) return;
    let frame = requestAnimationFrame(function loop() {
      paint(now());
      frame = requestAnimationFrame(loop);
    });
    onCleanup(() => cancelAnimationFrame(frame));
  });

  return (
    <canvas
      {...rest}
      ref={setCanvas}
      role="img"
      aria-label={local["aria-label"] ?? ORB_LABELS[state()]}
      style={{ width: `${size()}px`, height: `${size()}px`, display: "block", ...local.style }}
    />
  );
}

export function ThinkingIndicator(props: { phase?: string; small?: boolean; class?: string }): JSX.Element {
  return (
    <ThinkingOrb
      state={describeTurnPhase(props.phase).orbState}
      size={20}
      theme={resolvedAppearance()}
      paused={prefersReducedMotion()}
      aria-hidden="true"
      class={cn("thinking-orb", props.small && "thinking-orb--sm", props.class)}
    />
  );
}

/** The empty states' orb: decoration, so it also holds its frame while decorative motion rests. */
export function HeroOrb(props: { state?: OrbState; class?: string }): JSX.Element {
  return (
    <ThinkingOrb
      state={props.state ?? "breathing"}
      size={64}
      theme={resolvedAppearance()}
      paused={prefersReducedMotion() || decorativeMotionResting()}
      aria-hidden="true"
      class={cn("thinking-orb-hero", props.class)}
    />
  );
}
