// A physics confetti burst on a 2D canvas: flakes launch up in a cone, fall under gravity, tumble, and fade once
// past the fade line so they never pile up on what they burst over.
export interface ConfettiOptions {
  readonly count?: number | undefined;
  /** Launch cone width in radians: 1.5 is a tight fountain, 2.6 a wide shower. */
  readonly spread?: number | undefined;
  /** Flake size and launch speed multiplier. */
  readonly scale?: number | undefined;
  /** Launch points spread evenly across the width. */
  readonly origins?: number | undefined;
  readonly anchored?: boolean | undefined;
  readonly padBottom?: number | undefined;
  readonly colors?: ReadonlyArray<string> | undefined;
}

export interface Flake {
  x: number;
  y: number;
  vx: number;
  vy: number;
  rotation: number;
  spin: number;
  width: number;
  height: number;
  color: string;
  life: number;
}

const GRAVITY = 560;
const DRAG = 0.988;
const FADE_RATE = 2.4;
export const CONFETTI_MAX_DT = 0.05;
const FALLBACK_COLORS = ["#c9d1dd", "#e3e8f0", "#ffffff", "#9aa0ab"];
const COLOR_PROPERTIES = ["--primary", "--message-action", "--foreground", "--muted-foreground"];

export function confettiAnchorRect(
  rect: { left: number; top: number; width: number; height: number },
  pads: { padX: number; padTop: number; padBottom: number },
): { left: number; top: number; width: number; height: number } {
  return { left: rect.left - pads.padX, top: rect.top - pads.padTop, width: rect.width + 2 * pads.padX, height: rect.height + pads.padTop + pads.padBottom };
}

/** The launch and fade lines: anchored, the anchor's top edge; otherwise fixed shares of the height. */
export function confettiLines(height: number, options: ConfettiOptions): { launch: number; fade: number } {
  if (options.anchored) {
    const padBottom = options.padBottom ?? 40;
    return { launch: height - padBottom - 8, fade: height - padBottom };
  }
  return { launch: height * 0.72, fade: height * 0.66 };
}

export function createFlakes(width: number, height: number, colors: ReadonlyArray<string>, options: ConfettiOptions, random: () => number = Math.random): Flake[] {
  const count = options.count ?? 26;
  const spread = options.spread ?? 1.5;
  const scale = options.scale ?? 1;
  const origins = options.origins ?? 1;
  const { launch } = confettiLines(height, options);
  const between = (low: number, high: number) => low + (high - low) * random();
  return Array.from({ length: count }, (_, index) => {
    const origin = origins <= 1 ? width / 2 : (width / origins) * ((index % origins) + 0.5);
    const angle = -Math.PI / 2 + between(-spread / 2, spread / 2);
    const speed = between(200, 460) * scale;
    return {
      x: origin + between(-12, 12),
      y: launch,
      vx: Math.cos(angle) * speed,
      vy: Math.sin(angle) * speed,
      rotation: between(0, Math.PI),
      spin: between(-8, 8),
      width: between(5, 11) * scale,
      height: between(3, 7) * scale,
      color: colors[Math.min(colors.length - 1, Math.floor(random() * colors.length))]!,
      life: 1,
    };
  });
}

/** Seconds since the last frame, capped so a stalled tab does not fling the flakes. */
export function frameDelta(now: number, last: number): number {
  return Math.min(CONFETTI_MAX_DT, Math.max(0, (now - last) / 1000));
}

/** Advances every living flake by dt; answers whether any still lives. */
export function stepFlakes(flakes: Flake[], dt: number, fadeLine: number): boolean {
  let alive = false;
  for (const flake of flakes) {
    if (flake.life <= 0) continue;
    flake.vy += GRAVITY * dt;
    flake.vx *= DRAG;
    flake.x += flake.vx * dt;
    flake.y += flake.vy * dt;
    flake.rotation += flake.spin * dt;
    if (flake.y > fadeLine) flake.life -= FADE_RATE * dt;
    if (flake.life > 0) alive = true;
  }
  return alive;
}

const canvasColors = (canvas: HTMLCanvasElement): string[] => {
  const style = getComputedStyle(canvas);
  return COLOR_PROPERTIES.map((property, index) => style.getPropertyValue(property).trim() || FALLBACK_COLORS[index]!);
};

export function startConfettiBurst(canvas: HTMLCanvasElement, options: ConfettiOptions = {}): () => void {
  const context = canvas.getContext("2d");
  if (!context) return () => undefined;
  const ratio = Math.min(2, window.devicePixelRatio || 1);
  const width = canvas.clientWidth;
  const height = canvas.clientHeight;
  canvas.width = Math.ceil(width * ratio);
  canvas.height = Math.ceil(height * ratio);
  const colors = options.colors && options.colors.length > 0 ? [...options.colors] : canvasColors(canvas);
  const flakes = createFlakes(width, height, colors, options);
  const { fade } = confettiLines(height, options);
  let frame = 0;
  let last = performance.now();
  const clear = () => {
    context.setTransform(1, 0, 0, 1, 0, 0);
    context.clearRect(0, 0, canvas.width, canvas.height);
  };
  const draw = (now: number) => {
    const alive = stepFlakes(flakes, frameDelta(now, last), fade);
    last = now;
    clear();
    if (!alive) {
      frame = 0;
      return;
    }
    for (const flake of flakes) {
      if (flake.life <= 0) continue;
      context.setTransform(ratio, 0, 0, ratio, 0, 0);
      context.globalAlpha = Math.min(1, Math.max(0, flake.life));
      context.translate(flake.x, flake.y);
      context.rotate(flake.rotation);
      // squashed as it turns, so it reads as tumbling
      const squash = Math.abs(Math.cos(flake.rotation * 1.7)) * 0.8 + 0.2;
      context.fillStyle = flake.color;
      context.fillRect(-flake.width / 2, (-flake.height * squash) / 2, flake.width, flake.height * squash);
    }
    context.globalAlpha = 1;
    frame = requestAnimationFrame(draw);
  };
  frame = requestAnimationFrame(draw);
  return () => {
    cancelAnimationFrame(frame);
    frame = 0;
    clear();
  };
}
