// The border beam's moving parts: raised-cosine oscillators written as custom properties by one shared ticker
// about 30 times a second, for every beam on the page, while the window is in use (decorativeMotion.ts).
import { watchDecorativeMotionRest } from "../decorativeMotion.ts";

export type BeamTheme = "dark" | "light";

export interface BeamOscillator {
  readonly property: string;
  readonly from: number;
  readonly to: number;
  /** Seconds. */
  readonly period: number;
  readonly delay: number;
  readonly unit: "number" | "px";
}

export interface BeamMotion {
  readonly oscillators: ReadonlyArray<BeamOscillator>;
  readonly hue: { readonly property: string } | undefined;
}

export const PULSE_INNER_DEFAULT_DURATION = 2.3;
export const BEAM_HUE_PERIOD_S = 16;
export const BEAM_WRITE_INTERVAL_MS = 1000 / 30 - 2;

export function pulseInnerMotion(theme: BeamTheme, duration: number) {
  const tempo = duration / PULSE_INNER_DEFAULT_DURATION;
  const dark = theme === "dark";
  return {
    spread: 0.28,
    drift: dark ? 33 : 40,
    opacityDip: dark ? 0.48 : 0.45,
    glowSwing: dark ? 0.34 : 0.22,
    breath: (dark ? 1.9 : 2.6) * tempo,
    shape: (dark ? 2.6 : 4.6) * tempo,
    glowHeight: (dark ? 2.4 : 5.5) * tempo,
  };
}

export function pulseInnerMotionConfig(id: string, theme: BeamTheme, duration: number, staticColors: boolean): BeamMotion {
  const { spread: s, drift: d, opacityDip: o, glowSwing: g, breath: B, shape: S, glowHeight: G } = pulseInnerMotion(theme, duration);
  const rows: Array<[string, number, number, number, number, "number" | "px"]> = [
    ["bw1", 1 - s, 1 + 1.1 * s, 0.9 * S, 0, "number"],
    ["bh1", 1 + 0.9 * s, 1 - 0.85 * s, 1.26 * S, 0, "number"],
    ["bx1", -d, 0.9 * d, 1.6 * B, 0, "px"],
    ["by1", 0.55 * d, -0.7 * d, 1.6 * B, 0, "px"],
    ["bw2", 1 + s, 1 - 0.85 * s, 1.1 * S, 0, "number"],
    ["bh2", 1 - 0.8 * s, 1 + 1.05 * s, 0.81 * S, 0, "number"],
    ["bx2", 0.8 * d, -0.9 * d, 1.88 * B, 0, "px"],
    ["by2", -d, 0.65 * d, 1.88 * B, 0, "px"],
    ["bw3", 1 - 0.6 * s, 1 + 1.15 * s, 0.98 * S, 0, "number"],
    ["bh3", 1 + 0.75 * s, 1 - s, 1.4 * S, 0, "number"],
    ["bx3", -0.6 * d, d, 1.45 * B, 0, "px"],
    ["by3", -0.85 * d, 0.45 * d, 1.45 * B, 0, "px"],
    ["bgh", 1 - g, 1 + g, G, 0, "number"],
    ["bop-tl", 1 - o, 1, B, 0, "number"],
    ["bop-tr", 1 - o, 1, 1.32 * B, 0.28 * B, "number"],
    ["bop-bl", 1 - o, 1, 0.84 * B, 0.55 * B, "number"],
    ["bop-br", 1 - o, 1, 1.58 * B, 0.83 * B, "number"],
  ];
  return {
    oscillators: rows.map(([name, from, to, period, delay, unit]) => ({ property: `--${name}-${id}`, from, to, period, delay, unit })),
    hue: staticColors ? undefined : { property: `--beam-hue-${id}` },
  };
}

/** The custom properties of a beam at `seconds`: a raised cosine per oscillator (from at phase 0, to at ½). */
export function beamFrame(motion: BeamMotion, seconds: number): Array<[string, string]> {
  const values: Array<[string, string]> = motion.oscillators.map((oscillator) => {
    const phase = (seconds - oscillator.delay) / oscillator.period;
    const value = oscillator.from + (oscillator.to - oscillator.from) * ((1 - Math.cos(2 * Math.PI * phase)) / 2);
    return [oscillator.property, oscillator.unit === "px" ? `${value.toFixed(2)}px` : value.toFixed(4)];
  });
  if (motion.hue) {
    const turn = (((seconds / BEAM_HUE_PERIOD_S) % 1) + 1) % 1;
    values.push([motion.hue.property, `${(turn * 360).toFixed(2)}deg`]);
  }
  return values;
}

export interface BeamTicker {
  subscribe(element: HTMLElement, motion: BeamMotion): () => void;
  /** Writes nothing in the next `frames` animation frames (when running); the motion catches up after them. */
  rest(frames: number): void;
  /** Writes nothing until every hold taken has been released (each release counts once); the motion catches up after. */
  hold(): () => void;
  readonly running: () => boolean;
}

/**
 * One animation-frame loop for every subscribed beam, running only while at least one is subscribed and decorative
 * motion is awake: at rest (an idle, unfocused or hidden window) the loop stops, and the beams keep the glow they had.
 */
export function createBeamTicker(
  requestFrame: (callback: (time: number) => void) => number = (callback) => requestAnimationFrame(callback),
  cancelFrame: (handle: number) => void = (handle) => cancelAnimationFrame(handle),
  watchRest: (onChange: (resting: boolean) => void) => () => void = watchDecorativeMotionRest,
): BeamTicker {
  const subscribers = new Map<HTMLElement, BeamMotion>();
  let frame: number | undefined;
  let lastWrite = 0;
  let resting = 0;
  let holds = 0;
  let idle = false;
  let unwatch: (() => void) | undefined;
  const start = () => {
    if (frame !== undefined || idle || subscribers.size === 0) return;
    lastWrite = 0;
    frame = requestFrame(loop);
  };
  const stop = () => {
    if (frame !== undefined) cancelFrame(frame);
    frame = undefined;
  };
  const onRest = (rests: boolean) => {
    idle = rests;
    if (rests) stop();
    else start();
  };
  const loop = (time: number) => {
    if (holds > 0) {
      // held still: no writes, and no frames counted off a rest
    } else if (resting > 0) resting -= 1;
    else if (time - lastWrite >= BEAM_WRITE_INTERVAL_MS) {
      lastWrite = time;
      for (const [element, motion] of subscribers) {
        for (const [property, value] of beamFrame(motion, time / 1000)) element.style.setProperty(property, value);
      }
    }
    frame = requestFrame(loop);
  };
  return {
    subscribe(element, motion) {
      subscribers.set(element, motion);
      unwatch ??= watchRest(onRest);
      start();
      return () => {
        if (subscribers.get(element) === motion) subscribers.delete(element);
        if (subscribers.size > 0) return;
        stop();
        unwatch?.();
        unwatch = undefined;
        idle = false;
      };
    },
    rest(frames) {
      if (frame !== undefined) resting = Math.max(resting, frames);
    },
    hold() {
      holds += 1;
      let released = false;
      return () => {
        if (released) return;
        released = true;
        holds -= 1;
      };
    },
    running: () => frame !== undefined,
  };
}

let pageTicker: BeamTicker | undefined;
export const beamTicker = (): BeamTicker => (pageTicker ??= createBeamTicker());

/**
 * Holds every beam on the page still for the next `frames` frames: a frame that already carries a heavy change of the
 * view (a thread switch) is not made longer by the beams' restyle and repaint. A pause of a frame or two in a
 * breathing glow does not show.
 */
export function restBeamMotion(frames: number): void {
  pageTicker?.rest(frames);
}

/**
 * Holds every beam on the page still until the returned function is called: a route transition's frames, which a
 * compositor without a graphics processor draws in software, are not joined by the beams' restyle, repaint and raster
 * (in software, tens of milliseconds a step). The glow breathes on from where the clock stands once released.
 */
export function holdBeamMotion(): () => void {
  return beamTicker().hold();
}

/**
 * Holds every beam on the page still while anything inside `element` scrolls, for `frames` frames after each scroll
 * event, until the returned function is called: a beam's step is a restyle, repaint and raster of its own (in
 * software tens of milliseconds), and beside a scroll step's new rows it makes that frame late. Scroll events do not
 * bubble: `element` hears them on their way down.
 */
export function restBeamsWhileScrolling(element: HTMLElement, frames: number, rest: (frames: number) => void = restBeamMotion): () => void {
  const onScroll = () => rest(frames);
  element.addEventListener("scroll", onScroll, { capture: true, passive: true });
  return () => element.removeEventListener("scroll", onScroll, { capture: true });
}

/** Drives the element's beam properties until the returned function is called. */
export function subscribeBeamMotion(element: HTMLElement, motion: BeamMotion): () => void {
  return beamTicker().subscribe(element, motion);
}
