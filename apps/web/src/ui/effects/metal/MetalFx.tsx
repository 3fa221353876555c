// Wraps one host element in the liquid-metal ring of the kit: sizes, corner radius, theme and strength follow the
// element; the root stays invisible until the kit has copied its first frame, then fades in.
import "./metal.css";
import { createEffect, createRenderEffect, createSignal, type JSX, on, onCleanup, onMount, Show, splitProps, untrack } from "solid-js";
import { cn } from "../../../lib/cn.ts";
import * as realKit from "./metalKit.ts";
import type { MetalInstance, MetalPreset, MetalTheme, RimOptions } from "./metalKit.ts";

export type MetalKit = Pick<
  typeof realKit,
  | "isMetalFxSupported"
  | "createInstance"
  | "updateInstance"
  | "destroyInstance"
  | "setInstanceVisible"
  | "syncInstanceDpr"
  | "setSharedPreset"
  | "buildGlow"
  | "carryGlowState"
  | "setGlowDeform"
  | "glowRegistry"
  | "enqueueGlow"
  | "dequeueGlow"
  | "subscribeGlowConfig"
  | "buildRim"
  | "redrawRim"
  | "removeRim"
  | "RIM_DEFAULTS"
  | "retainCursorLight"
  | "releaseCursorLight"
  | "exposeGlowDebug"
>;

let kit: MetalKit = realKit;
/** Puts another kit in place (a recording one in tests); `undefined` restores ours. */
export function setMetalKit(next: MetalKit | undefined): void {
  kit = next ?? realKit;
}
export const isMetalFxSupported = (): boolean => kit.isMetalFxSupported();

export interface MetalFxProps extends Omit<JSX.HTMLAttributes<HTMLDivElement>, "style" | "children"> {
  readonly children: JSX.Element;
  readonly variant?: "button" | "circle" | undefined;
  readonly preset?: MetalPreset | undefined;
  readonly theme?: MetalTheme | "auto" | undefined;
  readonly strength?: number | undefined;
  readonly glowGain?: number | undefined;
  readonly paused?: boolean | undefined;
  readonly borderRadius?: number | undefined;
  readonly normalizeHostStyles?: boolean | undefined;
  readonly disableGlow?: boolean | undefined;
  readonly innerShadow?: boolean | Partial<RimOptions> | undefined;
  readonly shaderScale?: number | undefined;
  readonly ringCssPx?: number | undefined;
  readonly scale?: number | undefined;
  readonly style?: JSX.CSSProperties | undefined;
}

const clamp01 = (value: number) => Math.min(1, Math.max(0, value));

function createSystemTheme(): () => MetalTheme {
  const query = typeof window.matchMedia === "function" ? window.matchMedia("(prefers-color-scheme: dark)") : undefined;
  const [dark, setDark] = createSignal(query?.matches ?? true);
  const onChange = (event: MediaQueryListEvent) => setDark(event.matches);
  query?.addEventListener("change", onChange);
  onCleanup(() => query?.removeEventListener("change", onChange));
  return () => (dark() ? "dark" : "light");
}

export function MetalFx(props: MetalFxProps): JSX.Element {
  const [local, rest] = splitProps(props, [
    "children",
    "variant",
    "preset",
    "theme",
    "strength",
    "glowGain",
    "paused",
    "borderRadius",
    "normalizeHostStyles",
    "disableGlow",
    "innerShadow",
    "shaderScale",
    "ringCssPx",
    "scale",
    "class",
    "style",
  ]);
  const activeKit = kit;
  const supported = activeKit.isMetalFxSupported();
  const systemTheme = createSystemTheme();
  const theme = (): MetalTheme => (local.theme === "dark" || local.theme === "light" ? local.theme : systemTheme());
  const shape = () => (local.variant === "circle" ? "circle" : "pill");
  const [copied, setCopied] = createSignal(false);
  const [instance, setInstance] = createSignal<MetalInstance>();
  const themeRef = { current: untrack(theme) };
  // the theme box the glow compositor reads every frame, current before other effects run
  createRenderEffect(() => {
    themeRef.current = theme();
  });

  let root!: HTMLDivElement;
  let canvas!: HTMLCanvasElement;
  let glowLayer: HTMLDivElement | undefined;
  let rimLayer: HTMLDivElement | undefined;
  let rootRadius = 0;

  const radiusFor = (width: number, height: number) => {
    const half = Math.min(width, height) / 2;
    if (shape() === "circle") return half;
    let radius = local.borderRadius;
    if (radius === undefined) {
      const first = root.querySelector(".metal-fx-content")?.firstElementChild;
      const read = first ? Number.parseFloat(getComputedStyle(first).borderTopLeftRadius) : Number.NaN;
      radius = Number.isFinite(read) && read > 0 ? read : rootRadius;
    }
    return Math.min(radius, half);
  };
  const applyRadius = (radius: number) => {
    root.style.setProperty("--mfx-radius", `${radius}px`);
    root.style.borderRadius = `${radius}px`;
  };
  const rimOptions = (): RimOptions | undefined => {
    const inner = local.innerShadow;
    if (!inner) return undefined;
    return inner === true ? activeKit.RIM_DEFAULTS : { ...activeKit.RIM_DEFAULTS, ...inner };
  };

  if (supported) {
    createEffect(() => activeKit.setSharedPreset(local.preset ?? "chromatic", theme()));

    onMount(() => {
      createEffect(
        on(shape, (kind) => {
          const read = Number.parseFloat(getComputedStyle(root).borderTopLeftRadius);
          rootRadius = Number.isFinite(read) ? read : 0;
          const rect = root.getBoundingClientRect();
          let size = { width: Math.max(1, Math.round(rect.width)), height: Math.max(1, Math.round(rect.height)) };
          let radius = radiusFor(size.width, size.height);
          let glow: ReturnType<MetalKit["buildGlow"]> | undefined;
          let rim: ReturnType<MetalKit["buildRim"]> | undefined;
          const created = activeKit.createInstance({
            hostCanvas: canvas,
            cssWidth: size.width,
            cssHeight: size.height,
            cornerRadius: radius,
            kind,
            paused: untrack(() => local.paused) ?? false,
            shaderScale: untrack(() => local.shaderScale),
            ringCssPx: untrack(() => local.ringCssPx),
            scale: untrack(() => local.scale) ?? 1,
            mask: null,
            onComposite: () => {
              if (glow) activeKit.setGlowDeform(glow, created.deform);
              if (rim) activeKit.redrawRim(rim, created.deform);
            },
            onFirstCopy: () => setCopied(true),
          });
          applyRadius(radius);
          const buildGlow = () => {
            if (!glowLayer) return;
            const previous = glow;
            glowLayer.replaceChildren();
            glow = activeKit.buildGlow(glowLayer, { width: size.width, height: size.height, cornerRadius: radius, kind, scale: untrack(() => local.scale) ?? 1 });
            activeKit.carryGlowState(previous, glow);
            activeKit.glowRegistry.set(created, { handles: glow, themeRef });
          };
          const buildRim = () => {
            const options = untrack(rimOptions);
            if (!options || !rimLayer) return;
            activeKit.removeRim(rim);
            rim = activeKit.buildRim(rimLayer, { width: size.width, height: size.height, cornerRadius: radius, kind, ring: created.ringCssPx }, options);
          };
          buildGlow();
          buildRim();

          let pending: number | undefined;
          const resize = new ResizeObserver(() => {
            if (pending !== undefined) return;
            pending = requestAnimationFrame(() => {
              pending = undefined;
              const box = root.getBoundingClientRect();
              const width = Math.max(1, Math.round(box.width));
              const height = Math.max(1, Math.round(box.height));
              const nextRadius = radiusFor(width, height);
              if (Math.abs(width - size.width) < 0.5 && Math.abs(height - size.height) < 0.5 && Math.abs(nextRadius - radius) < 0.5) return;
              size = { width, height };
              radius = nextRadius;
              activeKit.updateInstance(created, { cssWidth: width, cssHeight: height, cornerRadius: radius });
              applyRadius(radius);
              buildGlow();
              buildRim();
            });
          });
          resize.observe(root);

          let ratioQuery: MediaQueryList | undefined;
          const watchRatio = () => {
            ratioQuery?.removeEventListener("change", onRatio);
            ratioQuery = window.matchMedia(`(resolution: ${window.devicePixelRatio || 1}dppx)`);
            ratioQuery.addEventListener("change", onRatio);
          };
          function onRatio() {
            if (activeKit.syncInstanceDpr(created)) {
              buildGlow();
              buildRim();
            }
            watchRatio();
          }
          if (typeof window.matchMedia === "function") watchRatio();

          const unsubscribeGlow = activeKit.subscribeGlowConfig((markupChanged) => {
            if (markupChanged) buildGlow();
          });
          const view =
            typeof IntersectionObserver === "undefined"
              ? undefined
              : new IntersectionObserver((entries) => activeKit.setInstanceVisible(created, entries.some((entry) => entry.isIntersecting)), {
                  rootMargin: "64px",
                });
          view?.observe(root);
          if (glow) {
            activeKit.glowRegistry.set(created, { handles: glow, themeRef });
            activeKit.enqueueGlow(created);
          }
          activeKit.retainCursorLight();
          activeKit.exposeGlowDebug();
          setInstance(created);

          onCleanup(() => {
            setInstance(undefined);
            activeKit.releaseCursorLight();
            activeKit.removeRim(rim);
            resize.disconnect();
            view?.disconnect();
            ratioQuery?.removeEventListener("change", onRatio);
            unsubscribeGlow();
            if (pending !== undefined) cancelAnimationFrame(pending);
            activeKit.glowRegistry.delete(created);
            activeKit.dequeueGlow(created);
            activeKit.destroyInstance(created);
            glowLayer?.replaceChildren();
          });
        }),
      );
    });

    createEffect(
      on([instance, () => local.paused], ([current, paused]) => {
        if (current) activeKit.updateInstance(current, { paused: paused ?? false });
      }, { defer: true }),
    );
    createEffect(
      on([instance, () => local.scale, () => local.shaderScale, () => local.ringCssPx], ([current, scale, shaderScale, ringCssPx]) => {
        if (!current) return;
        activeKit.updateInstance(current, {
          scale: scale ?? 1,
          ...(shaderScale !== undefined ? { shaderScale } : {}),
          ...(ringCssPx !== undefined ? { ringCssPx } : {}),
        });
      }, { defer: true }),
    );
    createEffect(() => {
      const current = instance();
      void shape();
      if (current) activeKit.updateInstance(current, { opacityMul: clamp01(local.strength ?? 1), glowGain: Math.max(0, local.glowGain ?? 1) });
    });
    createEffect(() => {
      const current = instance();
      void local.borderRadius;
      void theme();
      void shape();
      if (!current) return;
      const radius = untrack(() => radiusFor(current.cssWidth, current.cssHeight));
      activeKit.updateInstance(current, { cornerRadius: radius });
      applyRadius(radius);
    });
  }

  return (
    <Show
      when={supported}
      fallback={
        <div {...rest} class={cn("metal-fx-fallback", local.class)} data-metal-fx-unsupported="" style={{ display: "inline-flex" }}>
          {local.children}
        </div>
      }
    >
      <div
        {...rest}
        ref={root}
        class={cn("metal-fx-root", local.class)}
        data-variant={local.variant ?? "button"}
        data-shape={shape()}
        data-theme={theme()}
        data-paused={local.paused ? "true" : undefined}
        data-normalize={local.normalizeHostStyles === false ? "false" : "true"}
        style={{
          position: "relative",
          display: "inline-flex",
          ...local.style,
          "--mfx-strength": String(clamp01(local.strength ?? 1)),
          ...(copied()
            ? { opacity: 1, visibility: "visible", transition: "opacity 0.15s ease-out" }
            : { opacity: 0, visibility: "hidden", transition: "none" }),
        }}
      >
        <canvas ref={canvas} class="metal-fx-canvas" style={{ position: "absolute", inset: "0", width: "100%", height: "100%", "pointer-events": "none" }} />
        <div class="metal-fx-inner" aria-hidden="true" style={{ position: "absolute", inset: "3px", visibility: "hidden" }} />
        <div
          ref={glowLayer}
          aria-hidden="true"
          style={{
            position: "absolute",
            inset: "0",
            "pointer-events": "none",
            "z-index": 3,
            "border-radius": "inherit",
            display: local.disableGlow ? "none" : undefined,
          }}
        />
        <Show when={local.innerShadow}>
          <div ref={rimLayer} aria-hidden="true" style={{ position: "absolute", inset: "0", "pointer-events": "none", "z-index": 4 }} />
        </Show>
        <div class="metal-fx-content" style={{ position: "relative" }}>
          {local.children}
        </div>
      </div>
    </Show>
  );
}
