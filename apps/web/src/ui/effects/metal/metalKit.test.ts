import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { buildGlow, createInstance, destroyInstance, enqueueGlow, glowRegistry, setInstanceVisible, updateInstance, type MetalInstance } from "./metalKit.ts";

// A WebGL context that only counts draws: the shader itself is not what these tests look at.
function fakeCanvas() {
  const counts = { draws: 0 };
  const gl = new Proxy(
    {},
    {
      get: (_, name) => {
        if (name === "drawArrays") return () => void counts.draws++;
        if (name === "getShaderParameter" || name === "getProgramParameter") return () => true;
        if (name === "getExtension") return () => null;
        if (typeof name === "string" && /^[A-Z_0-9]+$/.test(name)) return 0;
        return () => ({});
      },
    },
  );
  const canvas = { width: 0, height: 0, getContext: () => gl } as unknown as HTMLCanvasElement;
  return { canvas, counts };
}

let frames: FrameRequestCallback[] = [];
let now = 0;
const runFrame = () => {
  const due = frames;
  frames = [];
  now += 16;
  for (const callback of due) callback(now);
};

describe("the ring's animation loop", () => {
  const created: MetalInstance[] = [];
  const make = (paused = false) => {
    const { canvas, counts } = fakeCanvas();
    const instance = createInstance({ hostCanvas: canvas, cssWidth: 40, cssHeight: 40, cornerRadius: 20, kind: "circle", paused, scale: 1, mask: null });
    created.push(instance);
    return { instance, counts };
  };
  beforeEach(() => {
    frames = [];
    vi.stubGlobal("requestAnimationFrame", (callback: FrameRequestCallback) => frames.push(callback));
  });
  afterEach(() => {
    for (const instance of created.splice(0)) destroyInstance(instance);
    runFrame();
    vi.unstubAllGlobals();
  });

  it("animates a shown ring on every second frame of a 60 Hz display and stops asking for frames once it is faded out", () => {
    const { instance, counts } = make();
    for (let frame = 0; frame < 6; frame++) runFrame();
    expect(counts.draws).toBe(3);
    expect(frames).toHaveLength(1);

    updateInstance(instance, { opacityMul: 0 });
    expect(counts.draws).toBe(4); // the faded frame replaces the last shown one at once
    runFrame();
    expect(frames).toHaveLength(0);
    expect(counts.draws).toBe(4);

    updateInstance(instance, { opacityMul: 1 });
    expect(frames).toHaveLength(1);
    runFrame();
    expect(counts.draws).toBe(5); // the first frame after a pause draws at once
  });

  it("draws at most 30 frames a second whatever the display's rate, and moves by the whole time between them", () => {
    const { instance, counts } = make();
    const step = (ms: number) => {
      const due = frames;
      frames = [];
      now += ms;
      for (const callback of due) callback(now);
    };
    for (let frame = 0; frame < 24; frame++) step(1000 / 120);
    expect(counts.draws).toBe(6);
    const before = instance.deform.angle;
    for (let frame = 0; frame < 4; frame++) step(1000 / 120);
    // one draw for four frames, its ring moved on by all four
    expect(counts.draws).toBe(7);
    expect(instance.deform.angle - before).toBeCloseTo(0.6 * (4 / 120), 5);
  });

  it("holds its frame while the window rests and flows again when it is used", async () => {
    const { counts } = make();
    runFrame();
    expect(counts.draws).toBe(1);
    document.documentElement.setAttribute("data-motion-rest", "");
    await Promise.resolve();
    runFrame();
    runFrame();
    expect(frames).toHaveLength(0);
    expect(counts.draws).toBe(1);

    document.documentElement.removeAttribute("data-motion-rest");
    await Promise.resolve();
    expect(frames).toHaveLength(1);
    runFrame();
    expect(counts.draws).toBe(2);
  });

  it("draws a faded-out or paused ring once, and a hidden one not at all, until it animates again", () => {
    const faded = make();
    updateInstance(faded.instance, { opacityMul: 0 });
    const paused = make(true);
    runFrame();
    expect(paused.counts.draws).toBe(1);
    expect(frames).toHaveLength(0);

    const shown = make();
    setInstanceVisible(shown.instance, false);
    runFrame();
    expect(shown.counts.draws).toBe(0);
    expect(frames).toHaveLength(0);

    setInstanceVisible(shown.instance, true);
    runFrame();
    runFrame();
    runFrame();
    expect(shown.counts.draws).toBe(2);
    expect(faded.counts.draws).toBe(1);
    expect(paused.counts.draws).toBe(1);
  });

  it("writes the glow's shadow only when it changes", () => {
    const { instance } = make();
    const host = document.createElement("div");
    const handles = buildGlow(host, { width: 40, height: 40, cornerRadius: 20, kind: "circle", scale: 1 });
    glowRegistry.set(instance, { handles, themeRef: { current: "dark" } });
    enqueueGlow(instance);
    const writes = vi.fn();
    let shadow = "";
    Object.defineProperty(handles.element.style, "boxShadow", {
      get: () => shadow,
      set: (value: string) => {
        shadow = value;
        writes(value);
      },
    });
    updateInstance(instance, { opacityMul: 0 });
    const afterFade = writes.mock.calls.length;
    expect(afterFade).toBe(1);
    expect(shadow).toMatch(/0\.000\)$/);
    runFrame();
    updateInstance(instance, { cornerRadius: 18 });
    expect(writes.mock.calls.length).toBe(afterFade);
    glowRegistry.delete(instance);
  });
});
