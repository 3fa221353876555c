import { createSignal } from "solid-js";
import type { MetalInstance } from "../../src/ui/effects/metal/metalKit.ts";
import * as kit from "../../src/ui/effects/metal/metalKit.ts";
import { MetalFx, setMetalKit } from "../../src/ui/effects/metal/MetalFx.tsx";

declare global {
  interface Window {
    metal: { calls: string[]; copyFirstFrame: () => void; setWidth: (width: number) => void };
  }
}

// A kit that records what the ring asks of it and copies its first frame when told, so the ring's own rules can be
// checked in a browser without WebGL2.
const calls: string[] = [];
let firstCopy: (() => void) | undefined;
setMetalKit({
  ...kit,
  isMetalFxSupported: () => true,
  createInstance: (options) => {
    calls.push(`create ${options.cssWidth}x${options.cssHeight} r${options.cornerRadius}`);
    firstCopy = options.onFirstCopy;
    return { deform: { amount: 0, angle: 0 }, cssWidth: options.cssWidth, cssHeight: options.cssHeight, ringCssPx: 1 } satisfies MetalInstance;
  },
  updateInstance: (instance, patch) => {
    if (patch.cssWidth !== undefined) {
      instance.cssWidth = patch.cssWidth;
      calls.push(`resize ${patch.cssWidth}`);
    }
  },
  destroyInstance: () => calls.push("destroy"),
  buildGlow: (host, geometry) => {
    calls.push(`glow ${geometry.width}`);
    return kit.buildGlow(host, geometry);
  },
  retainCursorLight: () => undefined,
  releaseCursorLight: () => undefined,
});

export default function MetalFxPage() {
  const [width, setWidth] = createSignal(120);
  window.metal = { calls, copyFirstFrame: () => firstCopy?.(), setWidth };
  return (
    <div class="p-10">
      <MetalFx id="ring" theme="dark" borderRadius={12}>
        <button type="button" class="h-9 rounded-xl bg-primary text-primary-foreground" style={{ width: `${width()}px` }}>
          Send
        </button>
      </MetalFx>
    </div>
  );
}
