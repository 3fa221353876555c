// The border beam's scoped stylesheet: a 1 px coloured stroke, a soft inner glow along the edges and a blurred bloom,
// each a stack of radial-gradient blobs moved by the beam's custom properties.
import { DECORATIVE_MOTION_REST_ATTRIBUTE } from "../decorativeMotion.ts";
import { type BeamTheme, pulseInnerMotion } from "./beamMotion.ts";

export type BorderBeamColorVariant = "colorful" | "mono" | "ocean" | "sunset";
type Corner = "tl" | "tr" | "bl" | "br";

export const PULSE_INNER_DEFAULT_RADIUS = 16;
export const PULSE_INNER_THEME: Record<BeamTheme, { stroke: number; inner: number; bloom: number; saturation: number; brightness: number }> = {
  dark: { stroke: 1.54, inner: 0.44, bloom: 0.66, saturation: 1.2, brightness: 0.75 },
  light: { stroke: 0.32, inner: 0.4, bloom: 0.8, saturation: 0.75, brightness: 1.3 },
};

interface Blob {
  readonly region: 1 | 2 | 3;
  readonly corner: Corner;
  readonly x: string;
  readonly y: string;
  readonly stroke: readonly [number, number];
  readonly inner: readonly [number, number];
  readonly bloom: readonly [number, number] | undefined;
}

const BLOBS: ReadonlyArray<Blob> = [
  { region: 1, corner: "tl", x: "33%", y: "-7.4%", stroke: [70, 40], inner: [65, 35], bloom: [84, 48] },
  { region: 2, corner: "tl", x: "12%", y: "-5%", stroke: [60, 35], inner: [55, 30], bloom: [72, 42] },
  { region: 3, corner: "bl", x: "2.1%", y: "68.3%", stroke: [40, 70], inner: [35, 65], bloom: [48, 84] },
  { region: 1, corner: "bl", x: "2.1%", y: "68.3%", stroke: [20, 35], inner: [15, 30], bloom: undefined },
  { region: 2, corner: "br", x: "74.4%", y: "100%", stroke: [180, 32], inner: [173, 28], bloom: [216, 38] },
  { region: 3, corner: "br", x: "55%", y: "100%", stroke: [85, 26], inner: [80, 22], bloom: [102, 31] },
  { region: 1, corner: "tr", x: "93.9%", y: "0%", stroke: [74, 32], inner: [69, 28], bloom: [89, 38] },
  { region: 2, corner: "tr", x: "100%", y: "27.1%", stroke: [26, 42], inner: [22, 38], bloom: undefined },
  { region: 3, corner: "tr", x: "100%", y: "27.1%", stroke: [52, 48], inner: [47, 44], bloom: [62, 58] },
];

const PALETTES: Record<BorderBeamColorVariant, ReadonlyArray<string>> = {
  colorful: ["255, 50, 100", "40, 140, 255", "50, 200, 80", "30, 185, 170", "100, 70, 255", "40, 140, 255", "255, 120, 40", "240, 50, 180", "180, 40, 240"],
  mono: ["180, 180, 180", "140, 140, 140", "160, 160, 160", "130, 130, 130", "170, 170, 170", "150, 150, 150", "190, 190, 190", "145, 145, 145", "165, 165, 165"],
  ocean: ["100, 80, 220", "60, 120, 255", "80, 100, 200", "50, 140, 220", "120, 80, 255", "70, 130, 255", "140, 100, 240", "90, 110, 230", "130, 70, 255"],
  sunset: ["255, 80, 50", "255, 160, 40", "255, 120, 60", "255, 200, 50", "255, 100, 80", "255, 180, 60", "255, 60, 60", "255, 140, 50", "255, 90, 70"],
};

const NUMBER_PROPERTIES = ["bw1", "bh1", "bw2", "bh2", "bw3", "bh3", "bgh", "bop-tl", "bop-tr", "bop-bl", "bop-br"];
const LENGTH_PROPERTIES = ["bx1", "by1", "bx2", "by2", "bx3", "by3"];

export interface PulseInnerStyleOptions {
  readonly id: string;
  readonly radius: number;
  readonly colorVariant: BorderBeamColorVariant;
  readonly staticColors: boolean;
}

export interface PulseInnerToneOptions {
  readonly duration: number;
  readonly strokeOpacity: number;
  readonly innerOpacity: number;
  readonly bloomOpacity: number;
  readonly colorVariant: BorderBeamColorVariant;
  readonly brightness: number;
  readonly saturation: number;
  readonly theme: BeamTheme;
}

/**
 * What differs between a light and a dark beam, as custom properties for the host's own style. A theme swap then
 * restyles the beam alone: rewriting its stylesheet would make the browser restyle the whole page once more.
 */
export function pulseInnerTone(options: PulseInnerToneOptions): Record<string, string> {
  const mono = options.colorVariant === "mono";
  const opacity = (value: number) => (mono ? value / 2 : value).toFixed(2);
  const dip = pulseInnerMotion(options.theme, options.duration).opacityDip;
  const dark = options.theme === "dark";
  return {
    "--beam-tone-stroke": opacity(options.strokeOpacity),
    "--beam-tone-inner": opacity(options.innerOpacity),
    "--beam-tone-bloom": opacity(options.bloomOpacity),
    "--beam-tone-bloom-alpha": String(Math.round((1 - 0.5 * dip) * 1000) / 1000),
    "--beam-tone-corner": dark ? "255, 255, 255" : "0, 0, 0",
    "--beam-tone-corner-alpha": dark ? "0.18" : "0.08",
    "--beam-tone-filter": `brightness(${options.brightness.toFixed(2)}) saturate(${options.saturation.toFixed(2)})`,
  };
}

export function pulseInnerStyles(options: PulseInnerStyleOptions): string {
  const { id } = options;
  const v = (name: string) => `var(--${name}-${id})`;
  const host = `[data-beam="${id}"]`;
  const shown = `${host}:is([data-active], [data-fading])`;
  const colors = PALETTES[options.colorVariant];
  const moving = (layer: "stroke" | "inner") =>
    BLOBS.map((blob, index) => {
      const [w, h] = blob[layer];
      const r = blob.region;
      const width = `calc(${w / 2}px * ${v(`bw${r}`)} * var(--pulse-glow-sx, 1) * var(--pulse-glow-boost, 1))`;
      const height = `calc(${h / 2}px * ${v(`bh${r}`)} * ${v("bgh")} * var(--pulse-glow-sy, 1) * var(--pulse-glow-boost, 1))`;
      const at = `calc(${blob.x} + ${v(`bx${r}`)}) calc(${blob.y} + ${v(`by${r}`)})`;
      return `radial-gradient(${width} ${height} at ${at}, rgba(${colors[index]}, ${v(`bop-${blob.corner}`)}), transparent)`;
    });
  const bloom = BLOBS.flatMap((blob, index) =>
    blob.bloom ? [`radial-gradient(${blob.bloom[0] / 2}px ${blob.bloom[1] / 2}px at ${blob.x} ${blob.y}, rgba(${colors[index]}, var(--beam-tone-bloom-alpha)), transparent)`] : [],
  );
  const corners = (
    [
      ["tl", "0 0"],
      ["tr", "100% 0"],
      ["bl", "0 100%"],
      ["br", "100% 100%"],
    ] as const
  ).map(([corner, at]) => `radial-gradient(30px 30px at ${at}, rgba(var(--beam-tone-corner), calc(var(--beam-tone-corner-alpha) * ${v(`bop-${corner}`)})), transparent 70%)`);
  const hue = options.staticColors ? "" : `hue-rotate(calc(var(--beam-hue-base, 0deg) + ${v("beam-hue")})) `;
  const tone = "var(--beam-tone-filter)";
  const ring = "linear-gradient(#000 0 0) content-box exclude, linear-gradient(#000 0 0)";
  const layerOpacity = (value: string, custom: string) => `calc(${v("beam-opacity")} * ${value} * var(${custom}, 1) * var(--beam-strength, 1))`;
  return [
    ...NUMBER_PROPERTIES.map((name) => `@property --${name}-${id} { syntax: "<number>"; inherits: true; initial-value: 1; }`),
    ...LENGTH_PROPERTIES.map((name) => `@property --${name}-${id} { syntax: "<length>"; inherits: true; initial-value: 0px; }`),
    `@property --beam-opacity-${id} { syntax: "<number>"; inherits: true; initial-value: 0; }`,
    `@property --beam-hue-${id} { syntax: "<angle>"; inherits: true; initial-value: 0deg; }`,
    `@keyframes beam-fade-in-${id} { to { --beam-opacity-${id}: 1; } }`,
    `@keyframes beam-fade-out-${id} { from { --beam-opacity-${id}: 1; } to { --beam-opacity-${id}: 0; } }`,
    `${host} { position: relative; border-radius: ${options.radius}px; overflow: hidden; isolation: isolate; }`,
    `${host}[data-active] { animation: beam-fade-in-${id} 0.6s ease forwards; }`,
    `${host}[data-fading] { animation: beam-fade-out-${id} 0.5s ease forwards; }`,
    // At rest the fades end at once (their end events still come): the fading opacity is a custom property, so each
    // of its frames restyled and repainted the glow's gradients on the page's thread, most of what a thread opened
    // and left alone cost in its first second.
    `html[${DECORATIVE_MOTION_REST_ATTRIBUTE}] ${shown} { animation-duration: 0s; }`,
    `${shown}::after { content: ""; position: absolute; inset: 0; border-radius: inherit; padding: 1px; box-sizing: border-box; overflow: hidden; ` +
      `background: ${moving("stroke").join(", ")}; mask: ${ring}; -webkit-mask: ${ring}; pointer-events: none; z-index: 2; ` +
      `opacity: ${layerOpacity("var(--beam-tone-stroke)", "--beam-stroke-opacity")}; filter: ${hue}${tone}; }`,
    `${shown}::before { content: ""; position: absolute; inset: 0; border-radius: inherit; padding: 28px; box-sizing: border-box; overflow: hidden; ` +
      `background: ${[...moving("inner"), ...corners].join(", ")}; mask: ${ring}; -webkit-mask: ${ring}; pointer-events: none; z-index: 1; ` +
      `opacity: ${layerOpacity("var(--beam-tone-inner)", "--beam-inner-opacity")}; filter: ${hue}${tone}; }`,
    `${host} > [data-beam-bloom] { display: none; }`,
    `${shown} > [data-beam-bloom] { display: block; position: absolute; inset: 0; border-radius: inherit; padding: 1px; box-sizing: border-box; overflow: hidden; ` +
      `background: ${bloom.join(", ")}; mask: ${ring}; -webkit-mask: ${ring}; pointer-events: none; z-index: 3; ` +
      `opacity: ${layerOpacity("var(--beam-tone-bloom)", "--beam-bloom-opacity")}; filter: blur(8px) ${hue}${tone}; }`,
    `${host}[data-paused], ${host}[data-paused]::before, ${host}[data-paused]::after, ${host}[data-paused] > [data-beam-bloom] { animation-play-state: paused; }`,
    `@media (prefers-reduced-motion: reduce) { ${host}, ${host}::before, ${host}::after, ${host} > [data-beam-bloom] { animation: none; } }`,
  ].join("\n");
}
