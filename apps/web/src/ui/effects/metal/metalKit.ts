// Our WebGL2 liquid-metal ring kit: a ring shader drawn into each host canvas on one shared animation loop, a CSS glow
// layer that follows the ring's bend, an optional inner rim and a shared pointer light. Loaded lazily: it registers
// document listeners the moment it is in use.
import { watchDecorativeMotionRest } from "../decorativeMotion.ts";

export type MetalKind = "pill" | "circle";
export type MetalPreset = "chromatic" | "silver" | "gold";
export type MetalTheme = "dark" | "light";

export interface MetalDeform {
  /** Bend of the ring in 0..1 and the angle (radians) of its brightest point. */
  readonly amount: number;
  readonly angle: number;
}

export interface MetalInstance {
  deform: MetalDeform;
  cssWidth: number;
  cssHeight: number;
  ringCssPx: number;
}

export interface CreateInstanceOptions {
  readonly hostCanvas: HTMLCanvasElement;
  readonly cssWidth: number;
  readonly cssHeight: number;
  readonly cornerRadius: number;
  readonly kind: MetalKind;
  readonly paused: boolean;
  readonly shaderScale?: number | undefined;
  readonly ringCssPx?: number | undefined;
  readonly scale: number;
  readonly mask: null;
  readonly onComposite?: (() => void) | undefined;
  readonly onFirstCopy?: (() => void) | undefined;
}

export interface InstancePatch {
  readonly cssWidth?: number | undefined;
  readonly cssHeight?: number | undefined;
  readonly cornerRadius?: number | undefined;
  readonly paused?: boolean | undefined;
  readonly scale?: number | undefined;
  readonly shaderScale?: number | undefined;
  readonly ringCssPx?: number | undefined;
  readonly opacityMul?: number | undefined;
  readonly glowGain?: number | undefined;
}

export interface GlowHandles {
  readonly element: HTMLDivElement;
  deform: MetalDeform;
}

export interface RimOptions {
  readonly width: number;
  readonly opacity: number;
  readonly blur: number;
}
export const RIM_DEFAULTS: RimOptions = { width: 1, opacity: 0.35, blur: 1.5 };

export interface RimHandle {
  readonly element: HTMLDivElement;
}

const PRESET_COLORS: Record<MetalPreset, Record<MetalTheme, [number, number, number][]>> = {
  chromatic: {
    dark: [
      [0.95, 0.45, 0.7],
      [0.45, 0.75, 1],
      [0.6, 1, 0.75],
      [1, 0.9, 0.55],
    ],
    light: [
      [0.75, 0.3, 0.55],
      [0.3, 0.5, 0.9],
      [0.3, 0.7, 0.5],
      [0.8, 0.6, 0.25],
    ],
  },
  silver: {
    dark: [
      [0.95, 0.96, 1],
      [0.55, 0.58, 0.64],
      [0.85, 0.87, 0.9],
      [0.4, 0.42, 0.46],
    ],
    light: [
      [0.6, 0.62, 0.66],
      [0.3, 0.32, 0.36],
      [0.55, 0.57, 0.6],
      [0.25, 0.27, 0.3],
    ],
  },
  gold: {
    dark: [
      [1, 0.86, 0.5],
      [0.7, 0.5, 0.2],
      [1, 0.95, 0.75],
      [0.55, 0.38, 0.12],
    ],
    light: [
      [0.8, 0.6, 0.2],
      [0.5, 0.35, 0.1],
      [0.85, 0.7, 0.35],
      [0.45, 0.3, 0.08],
    ],
  },
};

let supported: boolean | undefined;
export function isMetalFxSupported(): boolean {
  if (supported === undefined) {
    try {
      supported = typeof document !== "undefined" && document.createElement("canvas").getContext("webgl2") !== null;
    } catch {
      supported = false;
    }
  }
  return supported;
}

let shared: { preset: MetalPreset; theme: MetalTheme } = { preset: "chromatic", theme: "dark" };
export function setSharedPreset(preset: MetalPreset, theme: MetalTheme): void {
  shared = { preset, theme };
}

const VERTEX = `#version 300 es
in vec2 position;
out vec2 uv;
void main() { uv = position * 0.5 + 0.5; gl_Position = vec4(position, 0.0, 1.0); }`;

const FRAGMENT = `#version 300 es
precision highp float;
in vec2 uv;
out vec4 color;
uniform vec2 size;
uniform float radius;
uniform float ring;
uniform float time;
uniform float opacity;
uniform vec3 tint[4];
float box(vec2 p, vec2 half_size, float r) {
  vec2 q = abs(p) - half_size + r;
  return length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - r;
}
void main() {
  vec2 p = (uv - 0.5) * size;
  float d = box(p, size * 0.5, radius);
  float band = 1.0 - smoothstep(ring - 0.75, ring + 0.75, abs(d + ring * 0.5));
  float a = atan(p.y, p.x);
  float flow = 0.5 + 0.5 * sin(a * 2.0 + time * 1.3 + sin(a * 3.0 - time * 0.7));
  float f = fract(flow * 3.0 + time * 0.05);
  int i = int(floor(f * 4.0)) % 4;
  vec3 c = mix(tint[i], tint[(i + 1) % 4], fract(f * 4.0));
  color = vec4(c * band, band) * opacity;
}`;

interface InstanceState extends MetalInstance {
  readonly canvas: HTMLCanvasElement;
  readonly gl: WebGL2RenderingContext;
  readonly program: WebGLProgram;
  cornerRadius: number;
  kind: MetalKind;
  paused: boolean;
  scale: number;
  shaderScale: number;
  opacityMul: number;
  glowGain: number;
  visible: boolean;
  dpr: number;
  copied: boolean;
  time: number;
  readonly onComposite?: (() => void) | undefined;
  readonly onFirstCopy?: (() => void) | undefined;
}

const instances = new Set<InstanceState>();
let loop: number | undefined;
let lastFrame = 0;
let lastDraw = 0;

// Without a graphics processor (a virtual machine, a remote desktop) the browser runs WebGL in software: a ring then
// costs several milliseconds of processor time a frame, while its flow moves a fraction of a pixel per frame at 60 Hz.
// The rings draw at most 30 frames a second; the small allowance keeps every second frame of a 60 Hz display.
const DRAW_INTERVAL_MS = 1000 / 30 - 4;

// The ring is endless decoration: like the other endless motion it holds its frame while the window rests (idle,
// unfocused or hidden) and flows again at the first input.
let motionResting = false;
if (typeof document !== "undefined") {
  watchDecorativeMotionRest((resting) => {
    motionResting = resting;
    if (!resting && [...instances].some(isLive)) ensureLoop();
  });
}

const compile = (gl: WebGL2RenderingContext): WebGLProgram => {
  const program = gl.createProgram()!;
  for (const [type, source] of [
    [gl.VERTEX_SHADER, VERTEX],
    [gl.FRAGMENT_SHADER, FRAGMENT],
  ] as const) {
    const shader = gl.createShader(type)!;
    gl.shaderSource(shader, source);
    gl.compileShader(shader);
    if (!gl.getShaderParameter(shader, gl.COMPILE_STATUS)) throw new Error(`metal shader: ${gl.getShaderInfoLog(shader)}`);
    gl.attachShader(program, shader);
  }
  gl.linkProgram(program);
  if (!gl.getProgramParameter(program, gl.LINK_STATUS)) throw new Error(`metal program: ${gl.getProgramInfoLog(program)}`);
  const buffer = gl.createBuffer();
  gl.bindBuffer(gl.ARRAY_BUFFER, buffer);
  gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1, 1, 1]), gl.STATIC_DRAW);
  const position = gl.getAttribLocation(program, "position");
  gl.enableVertexAttribArray(position);
  gl.vertexAttribPointer(position, 2, gl.FLOAT, false, 0, 0);
  return program;
};

const resize = (state: InstanceState) => {
  const ratio = Math.min(2, window.devicePixelRatio || 1) * state.shaderScale;
  state.dpr = window.devicePixelRatio || 1;
  state.canvas.width = Math.max(1, Math.round(state.cssWidth * state.scale * ratio));
  state.canvas.height = Math.max(1, Math.round(state.cssHeight * state.scale * ratio));
};

const draw = (state: InstanceState) => {
  const { gl, program, canvas } = state;
  gl.viewport(0, 0, canvas.width, canvas.height);
  gl.clearColor(0, 0, 0, 0);
  gl.clear(gl.COLOR_BUFFER_BIT);
  gl.useProgram(program);
  const ratio = canvas.width / Math.max(1, state.cssWidth);
  gl.uniform2f(gl.getUniformLocation(program, "size"), canvas.width, canvas.height);
  gl.uniform1f(gl.getUniformLocation(program, "radius"), state.cornerRadius * ratio);
  gl.uniform1f(gl.getUniformLocation(program, "ring"), state.ringCssPx * ratio);
  gl.uniform1f(gl.getUniformLocation(program, "time"), state.time);
  gl.uniform1f(gl.getUniformLocation(program, "opacity"), state.opacityMul);
  gl.uniform3fv(gl.getUniformLocation(program, "tint"), PRESET_COLORS[shared.preset][shared.theme].flat());
  gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
  state.deform = { amount: 0.5 + 0.5 * Math.sin(state.time * 0.9), angle: (state.time * 0.6) % (Math.PI * 2) };
  if (!state.copied) {
    state.copied = true;
    state.onFirstCopy?.();
  }
  state.onComposite?.();
};

// A ring only animates while it can be seen and the window is in use: visible, not paused, not faded out and not
// resting. The loop runs only while one does, so a page whose rings are all idle (an empty composer's send button)
// draws no frames for them.
function isLive(state: InstanceState): boolean {
  return state.visible && !state.paused && state.opacityMul > 0 && !motionResting;
}

function tick(now: number): void {
  const dt = lastFrame === 0 ? 0 : Math.min(0.1, (now - lastFrame) / 1000);
  lastFrame = now;
  const due = lastDraw === 0 || now - lastDraw >= DRAW_INTERVAL_MS;
  let live = false;
  for (const state of instances) {
    if (!state.visible) continue;
    if (isLive(state)) {
      live = true;
      state.time += dt;
      if (due) draw(state);
    } else if (!state.copied) draw(state);
  }
  if (due) {
    lastDraw = now;
    compositeGlows();
  }
  loop = live ? requestAnimationFrame(tick) : undefined;
}
function ensureLoop(): void {
  if (loop === undefined) {
    lastFrame = 0;
    lastDraw = 0;
    loop = requestAnimationFrame(tick);
  }
}

export function createInstance(options: CreateInstanceOptions): MetalInstance {
  const gl = options.hostCanvas.getContext("webgl2", { premultipliedAlpha: true, alpha: true });
  if (!gl) throw new Error("WebGL2 is unavailable.");
  const state: InstanceState = {
    canvas: options.hostCanvas,
    gl,
    program: compile(gl),
    cssWidth: options.cssWidth,
    cssHeight: options.cssHeight,
    cornerRadius: options.cornerRadius,
    kind: options.kind,
    paused: options.paused,
    scale: options.scale,
    shaderScale: options.shaderScale ?? 1,
    ringCssPx: options.ringCssPx ?? (options.kind === "circle" ? 2 : 1),
    opacityMul: 1,
    glowGain: 1,
    visible: true,
    dpr: 1,
    copied: false,
    time: 0,
    deform: { amount: 0, angle: 0 },
    onComposite: options.onComposite,
    onFirstCopy: options.onFirstCopy,
  };
  resize(state);
  instances.add(state);
  ensureLoop();
  return state;
}

export function updateInstance(instance: MetalInstance, patch: InstancePatch): void {
  const state = instance as InstanceState;
  const sized = patch.cssWidth !== undefined || patch.cssHeight !== undefined || patch.scale !== undefined || patch.shaderScale !== undefined;
  Object.assign(state, Object.fromEntries(Object.entries(patch).filter(([, value]) => value !== undefined)));
  if (sized) resize(state);
  if (isLive(state)) ensureLoop();
  else {
    // an idle ring still shows its current frame in the new size, strength and theme
    draw(state);
    compositeGlows();
  }
}

export function destroyInstance(instance: MetalInstance): void {
  const state = instance as InstanceState;
  instances.delete(state);
  state.gl.getExtension("WEBGL_lose_context")?.loseContext();
}

export function setInstanceVisible(instance: MetalInstance, visible: boolean): void {
  const state = instance as InstanceState;
  state.visible = visible;
  if (isLive(state)) ensureLoop();
}

export function syncInstanceDpr(instance: MetalInstance): boolean {
  const state = instance as InstanceState;
  if (state.dpr === (window.devicePixelRatio || 1)) return false;
  resize(state);
  return true;
}

// Glow: a soft shadow layer inside the host that follows the ring's bend; the compositor reads the theme each frame.
export const glowRegistry = new Map<MetalInstance, { handles: GlowHandles; themeRef: { current: MetalTheme } }>();
const glowQueue = new Set<MetalInstance>();
const glowListeners = new Set<(markupChanged: boolean) => void>();
const glowWritten = new WeakMap<HTMLElement, string>();

export function buildGlow(host: HTMLElement, geometry: { width: number; height: number; cornerRadius: number; kind: MetalKind; scale: number }): GlowHandles {
  const element = document.createElement("div");
  element.className = "metal-fx-glow";
  Object.assign(element.style, {
    position: "absolute",
    inset: "0",
    borderRadius: `${geometry.cornerRadius}px`,
    pointerEvents: "none",
  });
  host.appendChild(element);
  return { element, deform: { amount: 0, angle: 0 } };
}

export function carryGlowState(previous: GlowHandles | undefined, next: GlowHandles): void {
  if (previous) next.deform = previous.deform;
}

export function setGlowDeform(handles: GlowHandles, deform: MetalDeform): void {
  handles.deform = deform;
}

export function enqueueGlow(instance: MetalInstance): void {
  glowQueue.add(instance);
}
export function dequeueGlow(instance: MetalInstance): void {
  glowQueue.delete(instance);
}

function compositeGlows(): void {
  for (const instance of glowQueue) {
    const entry = glowRegistry.get(instance);
    if (!entry) continue;
    const state = instance as InstanceState;
    const { deform, element } = entry.handles;
    const [r, g, b] = PRESET_COLORS[shared.preset][entry.themeRef.current][Math.floor((deform.angle / (Math.PI * 2)) * 4) % 4]!;
    const alpha = (0.25 + 0.2 * deform.amount) * state.opacityMul * state.glowGain;
    const x = Math.cos(deform.angle) * 2;
    const y = Math.sin(deform.angle) * 2;
    const shadow = `${x.toFixed(1)}px ${y.toFixed(1)}px 10px rgba(${Math.round(r * 255)}, ${Math.round(g * 255)}, ${Math.round(b * 255)}, ${alpha.toFixed(3)})`;
    // an unchanged shadow is not written again: each write costs the page a style pass
    if (glowWritten.get(element) !== shadow) {
      glowWritten.set(element, shadow);
      element.style.boxShadow = shadow;
    }
  }
}

/** The glow markup never changes on its own here; listeners hear of it if it ever does. */
export function subscribeGlowConfig(callback: (markupChanged: boolean) => void): () => void {
  glowListeners.add(callback);
  return () => glowListeners.delete(callback);
}

export function buildRim(host: HTMLElement, geometry: { width: number; height: number; cornerRadius: number; kind: MetalKind; ring: number }, options: RimOptions): RimHandle {
  const element = document.createElement("div");
  element.className = "metal-fx-rim";
  Object.assign(element.style, {
    position: "absolute",
    inset: `${geometry.ring}px`,
    borderRadius: `${Math.max(0, geometry.cornerRadius - geometry.ring)}px`,
    pointerEvents: "none",
    boxShadow: `inset 0 0 ${options.blur}px ${options.width}px rgba(255, 255, 255, ${options.opacity})`,
  });
  host.appendChild(element);
  return { element };
}

export function redrawRim(rim: RimHandle, deform: MetalDeform): void {
  rim.element.style.opacity = (0.7 + 0.3 * deform.amount).toFixed(3);
}

export function removeRim(rim: RimHandle | undefined): void {
  rim?.element.remove();
}

// The pointer light: one document listener for every ring, counted.
let lightUsers = 0;
const onPointer = (event: PointerEvent) => {
  document.documentElement.style.setProperty("--mfx-light-x", `${event.clientX}px`);
  document.documentElement.style.setProperty("--mfx-light-y", `${event.clientY}px`);
};
export function retainCursorLight(): void {
  if (lightUsers++ === 0) document.addEventListener("pointermove", onPointer, { passive: true });
}
export function releaseCursorLight(): void {
  if (lightUsers > 0 && --lightUsers === 0) document.removeEventListener("pointermove", onPointer);
}

/** Puts the glow state where the developer tools can read it. */
export function exposeGlowDebug(): void {
  (globalThis as { __metalGlow?: unknown }).__metalGlow = glowRegistry;
}
