// The dotted "thinking" orb: a sphere of dots drawn on a 2D canvas, each state its own motion.
export type OrbState = "working" | "searching" | "solving" | "listening" | "connecting" | "weaving" | "composing" | "breathing" | "shaping";
export type OrbSize = 64 | 20;

export const ORB_LABELS: Record<OrbState, string> = {
  working: "Working…",
  searching: "Searching…",
  solving: "Solving…",
  listening: "Listening…",
  connecting: "Connecting…",
  weaving: "Weaving…",
  composing: "Composing…",
  breathing: "Thinking…",
  shaping: "Shaping…",
};

export type OrbMode = "spin" | "pulse" | "orbit" | "wave";

export interface OrbOptions {
  /** Dots on the sphere. */
  readonly dots: number;
  /** Largest dot radius in CSS pixels. */
  readonly dotRadius: number;
  /** Tilt of the spin axis in radians. */
  readonly tilt: number;
}

const PRESETS: Record<OrbState, { mode: OrbMode; speed: number }> = {
  working: { mode: "spin", speed: 1 },
  searching: { mode: "orbit", speed: 1.4 },
  solving: { mode: "spin", speed: 1.6 },
  listening: { mode: "wave", speed: 0.8 },
  connecting: { mode: "orbit", speed: 0.9 },
  weaving: { mode: "wave", speed: 1.3 },
  composing: { mode: "pulse", speed: 1.2 },
  breathing: { mode: "pulse", speed: 0.6 },
  shaping: { mode: "wave", speed: 1 },
};

export function resolvePreset(state: OrbState, size: number): { mode: OrbMode; speed: number; opts: OrbOptions } {
  const preset = PRESETS[state] ?? PRESETS.working;
  const small = size <= 24;
  return { ...preset, opts: { dots: small ? 28 : 120, dotRadius: small ? 1.3 : 1.9, tilt: 0.45 } };
}

type Draw = (context: CanvasRenderingContext2D, size: number, time: number, dark: boolean, opts: OrbOptions) => void;

/** Points of a Fibonacci lattice on the unit sphere. */
const lattice = (count: number): Array<[number, number, number]> =>
  Array.from({ length: count }, (_, index) => {
    const y = 1 - ((index + 0.5) / count) * 2;
    const radius = Math.sqrt(1 - y * y);
    const angle = index * Math.PI * (3 - Math.sqrt(5));
    return [Math.cos(angle) * radius, y, Math.sin(angle) * radius];
  });
const lattices = new Map<number, Array<[number, number, number]>>();

const drawSphere = (
  context: CanvasRenderingContext2D,
  size: number,
  dark: boolean,
  opts: OrbOptions,
  spin: number,
  scaleAt: (point: [number, number, number], index: number) => number,
) => {
  let points = lattices.get(opts.dots);
  if (!points) lattices.set(opts.dots, (points = lattice(opts.dots)));
  const centre = size / 2;
  const radius = size / 2 - opts.dotRadius - 0.5;
  const cosSpin = Math.cos(spin);
  const sinSpin = Math.sin(spin);
  const cosTilt = Math.cos(opts.tilt);
  const sinTilt = Math.sin(opts.tilt);
  const ink = dark ? "255, 255, 255" : "24, 24, 27";
  points.forEach((point, index) => {
    const [px, py, pz] = point;
    const x = px * cosSpin + pz * sinSpin;
    const z1 = -px * sinSpin + pz * cosSpin;
    const y = py * cosTilt - z1 * sinTilt;
    const z = py * sinTilt + z1 * cosTilt;
    const scale = scaleAt(point, index);
    const depth = (z + 1) / 2;
    context.fillStyle = `rgba(${ink}, ${(0.15 + 0.75 * depth).toFixed(3)})`;
    context.beginPath();
    context.arc(centre + x * radius * scale, centre + y * radius * scale, opts.dotRadius * (0.45 + 0.55 * depth), 0, Math.PI * 2);
    context.fill();
  });
};

export const MODE_DRAWS: Record<OrbMode, Draw> = {
  spin: (context, size, time, dark, opts) => drawSphere(context, size, dark, opts, time * 1.2, () => 1),
  pulse: (context, size, time, dark, opts) => drawSphere(context, size, dark, opts, time * 0.4, () => 0.82 + 0.12 * Math.sin(time * 2.4)),
  orbit: (context, size, time, dark, opts) =>
    drawSphere(context, size, dark, opts, time * 1.8, (point) => 0.9 + 0.1 * Math.sin(time * 3 + point[1] * 4)),
  wave: (context, size, time, dark, opts) =>
    drawSphere(context, size, dark, opts, time * 0.8, (point) => 0.86 + 0.12 * Math.sin(time * 2.2 + point[0] * 3 + point[2] * 2)),
};
