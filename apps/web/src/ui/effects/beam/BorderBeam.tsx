// A breathing, colour-shifting glow along the inside of an element's rounded border. It fades in when it becomes
// active and breathes out when it stops instead of cutting off.
import { createEffect, createMemo, createSignal, type JSX, onCleanup, onMount, splitProps } from "solid-js";
import { prefersReducedMotion } from "../preferences.ts";
import { type BeamTheme, PULSE_INNER_DEFAULT_DURATION, pulseInnerMotionConfig, subscribeBeamMotion } from "./beamMotion.ts";
import { type BorderBeamColorVariant, PULSE_INNER_DEFAULT_RADIUS, PULSE_INNER_THEME, pulseInnerStyles, pulseInnerTone } from "./beamStyles.ts";

export type { BorderBeamColorVariant } from "./beamStyles.ts";

let beams = 0;

export interface BorderBeamProps extends Omit<JSX.HTMLAttributes<HTMLDivElement>, "style" | "onAnimationEnd"> {
  readonly size?: "pulse-inner" | undefined;
  readonly colorVariant?: BorderBeamColorVariant | undefined;
  readonly theme?: "dark" | "light" | "auto" | undefined;
  readonly staticColors?: boolean | undefined;
  /** Breathing period in seconds. */
  readonly duration?: number | undefined;
  readonly active?: boolean | undefined;
  readonly borderRadius?: number | undefined;
  readonly brightness?: number | undefined;
  readonly saturation?: number | undefined;
  /** Accepted for callers' sake: the hue always turns the full circle. */
  readonly hueRange?: number | undefined;
  /** 0 to 1: scales the beam layers, not the children. */
  readonly strength?: number | undefined;
  readonly style?: JSX.CSSProperties | undefined;
  readonly onActivate?: (() => void) | undefined;
  readonly onDeactivate?: (() => void) | undefined;
  readonly onAnimationEnd?: ((event: AnimationEvent) => void) | undefined;
}

/** "auto" follows the system colour scheme, live. */
function createSystemTheme(): () => BeamTheme {
  const query = typeof window !== "undefined" && typeof window.matchMedia === "function" ? window.matchMedia("(prefers-color-scheme: dark)") : undefined;
  const [dark, setDark] = createSignal(query?.matches ?? true);
  const onChange = (event: MediaQueryListEvent) => setDark(event.matches);
  query?.addEventListener("change", onChange);
  onCleanup(() => query?.removeEventListener("change", onChange));
  return () => (dark() ? "dark" : "light");
}

export function BorderBeam(props: BorderBeamProps): JSX.Element {
  const [local, rest] = splitProps(props, [
    "children",
    "size",
    "colorVariant",
    "theme",
    "staticColors",
    "duration",
    "active",
    "borderRadius",
    "brightness",
    "saturation",
    "hueRange",
    "strength",
    "style",
    "class",
    "onActivate",
    "onDeactivate",
    "onAnimationEnd",
  ]);
  const id = `bb${beams++}`;
  let host!: HTMLDivElement;
  const active = () => local.active ?? true;
  const [shown, setShown] = createSignal(active());
  const [fading, setFading] = createSignal(false);
  const [inView, setInView] = createSignal(true);
  const [childRadius, setChildRadius] = createSignal<number>();
  const systemTheme = createSystemTheme();
  const theme = (): BeamTheme => (local.theme === "light" ? "light" : local.theme === "auto" ? systemTheme() : "dark");
  const variant = () => local.colorVariant ?? "colorful";
  const staticColors = () => local.staticColors === true || variant() === "mono";
  const duration = () => local.duration ?? PULSE_INNER_DEFAULT_DURATION;

  createEffect(() => {
    const on = active();
    if (on && !shown() && !fading()) setShown(true);
    else if (!on && shown() && !fading()) setFading(true);
  });

  onMount(() => {
    const readRadius = () => {
      const first = host.firstElementChild;
      if (!first || first.hasAttribute("data-beam-bloom")) return;
      const radius = Number.parseFloat(getComputedStyle(first).borderTopLeftRadius);
      setChildRadius(Number.isFinite(radius) && radius > 0 ? radius : undefined);
    };
    readRadius();
    const children = new MutationObserver(readRadius);
    children.observe(host, { childList: true });
    // animation starts a little before the beam scrolls into view
    const view = typeof IntersectionObserver === "undefined" ? undefined : new IntersectionObserver((entries) => setInView(entries.some((e) => e.isIntersecting)), { rootMargin: "256px" });
    view?.observe(host);
    onCleanup(() => {
      children.disconnect();
      view?.disconnect();
    });
  });

  const radius = () => local.borderRadius ?? childRadius() ?? PULSE_INNER_DEFAULT_RADIUS;
  // Only the shape is in the stylesheet; the light or dark tone is the host's own style (see pulseInnerTone).
  const stylesheet = createMemo(() => pulseInnerStyles({ id, radius: radius(), colorVariant: variant(), staticColors: staticColors() }));
  const tone = createMemo(() => {
    const values = PULSE_INNER_THEME[theme()];
    return pulseInnerTone({
      duration: duration(),
      strokeOpacity: values.stroke,
      innerOpacity: values.inner,
      bloomOpacity: values.bloom,
      colorVariant: variant(),
      brightness: local.brightness ?? values.brightness,
      saturation: local.saturation ?? values.saturation,
      theme: theme(),
    });
  });
  const motion = createMemo(() => pulseInnerMotionConfig(id, theme(), duration(), staticColors()));

  createEffect(() => {
    if (!(shown() || fading()) || !inView() || prefersReducedMotion()) return;
    onCleanup(subscribeBeamMotion(host, motion()));
  });

  const onAnimationEnd = (event: AnimationEvent) => {
    if (event.target === host) {
      if (event.animationName.includes("fade-out")) {
        setShown(false);
        setFading(false);
        local.onDeactivate?.();
      } else if (event.animationName.includes("fade-in")) {
        local.onActivate?.();
      }
    }
    local.onAnimationEnd?.(event);
  };

  const strength = () => Math.min(1, Math.max(0, local.strength ?? 1));
  return (
    <>
      <style>{stylesheet()}</style>
      <div
        {...rest}
        ref={host}
        data-beam={id}
        data-active={shown() && !fading() ? "" : undefined}
        data-fading={fading() ? "" : undefined}
        data-paused={shown() && !fading() && !inView() ? "" : undefined}
        class={local.class}
        style={{ ...local.style, ...tone(), "--beam-strength": String(strength()) }}
        onAnimationEnd={onAnimationEnd}
      >
        {local.children}
        <div data-beam-bloom="true" />
      </div>
    </>
  );
}
