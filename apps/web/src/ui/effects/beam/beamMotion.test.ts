import { describe, expect, test } from "vitest";
import { BEAM_WRITE_INTERVAL_MS, beamFrame, createBeamTicker, pulseInnerMotionConfig, restBeamsWhileScrolling } from "./beamMotion.ts";
import { PULSE_INNER_THEME, pulseInnerStyles, pulseInnerTone } from "./beamStyles.ts";

/** A frame scheduler the test drives by hand. */
const manualFrames = () => {
  const pending = new Map<number, (time: number) => void>();
  let next = 1;
  return {
    request: (callback: (time: number) => void) => {
      pending.set(next, callback);
      return next++;
    },
    cancel: (handle: number) => pending.delete(handle),
    run: (time: number) => {
      const callbacks = [...pending.values()];
      pending.clear();
      for (const callback of callbacks) callback(time);
    },
    get pending() {
      return pending.size;
    },
  };
};

const element = () => {
  const writes: Array<[string, string]> = [];
  return { writes, style: { setProperty: (name: string, value: string) => writes.push([name, value]) } } as unknown as HTMLElement & {
    writes: Array<[string, string]>;
  };
};

describe("beam motion", () => {
  test("oscillators are raised cosines: from at phase 0, to at phase ½, lengths in px with two decimals", () => {
    const motion = pulseInnerMotionConfig("bb0", "dark", 2.3, false);
    const at = (seconds: number) => new Map(beamFrame(motion, seconds));
    const bx1 = motion.oscillators.find((o) => o.property === "--bx1-bb0")!;
    expect(at(0).get("--bx1-bb0")).toBe("-33.00px");
    expect(at(bx1.period / 2).get("--bx1-bb0")).toBe("29.70px");
    expect(at(0).get("--bw1-bb0")).toBe("0.7200");
    // the delayed corner starts its period later
    const tr = motion.oscillators.find((o) => o.property === "--bop-tr-bb0")!;
    expect(at(tr.delay).get("--bop-tr-bb0")).toBe("0.5200");
  });

  test("a longer duration slows breathing and drift in proportion; the hue period stays 16 s", () => {
    const base = pulseInnerMotionConfig("bb1", "light", 2.3, false);
    const slow = pulseInnerMotionConfig("bb1", "light", 4.6, false);
    base.oscillators.forEach((oscillator, index) => expect(slow.oscillators[index]!.period).toBeCloseTo(oscillator.period * 2));
    for (const motion of [base, slow]) {
      expect(new Map(beamFrame(motion, 4)).get("--beam-hue-bb1")).toBe("90.00deg");
      expect(new Map(beamFrame(motion, 16)).get("--beam-hue-bb1")).toBe("0.00deg");
    }
  });

  test("static colours write no hue", () => {
    const motion = pulseInnerMotionConfig("bb2", "dark", 2.3, true);
    expect(beamFrame(motion, 3).some(([name]) => name.startsWith("--beam-hue"))).toBe(false);
    expect(pulseInnerStyles({ id: "bb2", radius: 16, colorVariant: "mono", staticColors: true })).not.toContain("hue-rotate");
  });

  const tone = (theme: "dark" | "light", colorVariant: "colorful" | "mono" = "colorful") => {
    const values = PULSE_INNER_THEME[theme];
    return pulseInnerTone({
      duration: 2.3,
      strokeOpacity: values.stroke,
      innerOpacity: values.inner,
      bloomOpacity: values.bloom,
      colorVariant,
      brightness: values.brightness,
      saturation: values.saturation,
      theme,
    });
  };

  test("light and dark differ only in the host's tone properties, each of which the stylesheet reads", () => {
    const css = pulseInnerStyles({ id: "bb5", radius: 16, colorVariant: "colorful", staticColors: false });
    const dark = tone("dark");
    const light = tone("light");
    expect(Object.keys(light)).toEqual(Object.keys(dark));
    for (const name of Object.keys(dark)) expect(css).toContain(`var(${name})`);
    expect(css).not.toMatch(/brightness\(\d|255, 255, 255|0, 0, 0,/);
    expect(dark).toEqual({
      "--beam-tone-stroke": "1.54",
      "--beam-tone-inner": "0.44",
      "--beam-tone-bloom": "0.66",
      "--beam-tone-bloom-alpha": "0.76",
      "--beam-tone-corner": "255, 255, 255",
      "--beam-tone-corner-alpha": "0.18",
      "--beam-tone-filter": "brightness(0.75) saturate(1.20)",
    });
    expect(light).toMatchObject({ "--beam-tone-bloom-alpha": "0.775", "--beam-tone-corner": "0, 0, 0", "--beam-tone-filter": "brightness(1.30) saturate(0.75)" });
    // a mono beam draws its layers at half strength
    expect(tone("dark", "mono")).toMatchObject({ "--beam-tone-stroke": "0.77", "--beam-tone-inner": "0.22", "--beam-tone-bloom": "0.33" });
  });

  test("two beams share one ticker that writes at most every (1000/30 − 2) ms; removing both stops it", () => {
    const frames = manualFrames();
    const ticker = createBeamTicker(frames.request, frames.cancel);
    const first = element();
    const second = element();
    const stopFirst = ticker.subscribe(first, pulseInnerMotionConfig("bb3", "dark", 2.3, false));
    const stopSecond = ticker.subscribe(second, pulseInnerMotionConfig("bb4", "dark", 2.3, false));
    expect(frames.pending).toBe(1);
    let time = 1_000;
    const writesAt: number[] = [];
    for (let frame = 0; frame < 60; frame += 1) {
      const before = first.writes.length;
      frames.run((time += 1000 / 120));
      if (first.writes.length > before) writesAt.push(time);
      expect(frames.pending).toBe(1);
    }
    expect(second.writes.length).toBe(first.writes.length);
    for (let index = 1; index < writesAt.length; index += 1) expect(writesAt[index]! - writesAt[index - 1]!).toBeGreaterThanOrEqual(BEAM_WRITE_INTERVAL_MS);
    // 0.5 s at 120 frames a second: about 15 writes, not 60
    expect(writesAt.length).toBeGreaterThanOrEqual(14);
    expect(writesAt.length).toBeLessThanOrEqual(16);
    stopFirst();
    expect(ticker.running()).toBe(true);
    stopSecond();
    expect(ticker.running()).toBe(false);
    expect(frames.pending).toBe(0);
  });

  test("a rest skips the next frames' writes, even when due, and the motion resumes after them; a stopped ticker ignores it", () => {
    const frames = manualFrames();
    const ticker = createBeamTicker(frames.request, frames.cancel);
    const beam = element();
    ticker.rest(5); // nothing runs yet: the first frame after subscribing writes
    const stop = ticker.subscribe(beam, pulseInnerMotionConfig("bb6", "dark", 2.3, false));
    frames.run(1_000);
    const perWrite = beam.writes.length;
    expect(perWrite).toBeGreaterThan(0);
    ticker.rest(2);
    frames.run(1_100);
    frames.run(1_200);
    expect(beam.writes.length).toBe(perWrite);
    expect(frames.pending).toBe(1);
    frames.run(1_300);
    expect(beam.writes.length).toBe(2 * perWrite);
    expect(new Map(beam.writes.slice(perWrite))).toEqual(new Map(beamFrame(pulseInnerMotionConfig("bb6", "dark", 2.3, false), 1.3)));
    stop();
  });

  test("a hold writes nothing until each hold taken is released, then the motion goes on from the frame's time", () => {
    const frames = manualFrames();
    const ticker = createBeamTicker(frames.request, frames.cancel);
    const beam = element();
    const stop = ticker.subscribe(beam, pulseInnerMotionConfig("bb7", "dark", 2.3, false));
    frames.run(1_000);
    const perWrite = beam.writes.length;
    const releaseFirst = ticker.hold();
    const releaseSecond = ticker.hold();
    for (let time = 1_100; time <= 1_500; time += 100) frames.run(time);
    expect(beam.writes.length).toBe(perWrite);
    releaseFirst();
    releaseFirst(); // a second call of one release does not free the other hold
    frames.run(1_600);
    expect(beam.writes.length).toBe(perWrite);
    expect(frames.pending).toBe(1);
    releaseSecond();
    frames.run(1_700);
    expect(beam.writes.slice(perWrite)).toEqual(beamFrame(pulseInnerMotionConfig("bb7", "dark", 2.3, false), 1.7));
    stop();
  });

  test("a scroll anywhere inside a watched element rests the beams after it; let go, scrolls no longer do", () => {
    const frames = manualFrames();
    const ticker = createBeamTicker(frames.request, frames.cancel);
    const beam = element();
    const stop = ticker.subscribe(beam, pulseInnerMotionConfig("bb10", "dark", 2.3, false));
    frames.run(1_000);
    const perWrite = beam.writes.length;
    const column = document.createElement("div");
    const list = column.appendChild(document.createElement("div"));
    document.body.append(column);
    const release = restBeamsWhileScrolling(column, 3, (count) => ticker.rest(count));
    // a list's scroll event does not bubble to the column
    list.dispatchEvent(new Event("scroll"));
    for (const time of [1_100, 1_200, 1_300]) frames.run(time);
    expect(beam.writes.length).toBe(perWrite);
    frames.run(1_400);
    expect(beam.writes.slice(perWrite)).toEqual(beamFrame(pulseInnerMotionConfig("bb10", "dark", 2.3, false), 1.4));
    release();
    list.dispatchEvent(new Event("scroll"));
    frames.run(1_500);
    expect(beam.writes.length).toBe(3 * perWrite);
    column.remove();
    stop();
  });

  test("while decorative motion rests the loop stops and the glow stays as it was; waking resumes it from the clock", () => {
    const frames = manualFrames();
    let report: ((resting: boolean) => void) | undefined;
    let watching = 0;
    const watch = (onChange: (resting: boolean) => void) => {
      report = onChange;
      watching += 1;
      onChange(false);
      return () => (watching -= 1);
    };
    const ticker = createBeamTicker(frames.request, frames.cancel, watch);
    const beam = element();
    const motion = pulseInnerMotionConfig("bb8", "dark", 2.3, false);
    const stop = ticker.subscribe(beam, motion);
    frames.run(1_000);
    const perWrite = beam.writes.length;
    report!(true);
    expect(ticker.running()).toBe(false);
    expect(frames.pending).toBe(0);
    // a beam shown while the window rests does not start the loop either
    const other = element();
    const stopOther = ticker.subscribe(other, pulseInnerMotionConfig("bb9", "dark", 2.3, false));
    expect(frames.pending).toBe(0);
    report!(true);
    expect(frames.pending).toBe(0);
    report!(false);
    expect(frames.pending).toBe(1);
    frames.run(9_000);
    expect(beam.writes.slice(perWrite)).toEqual(beamFrame(motion, 9));
    expect(other.writes.length).toBe(perWrite);
    stopOther();
    stop();
    // the last beam gone, the rest is no longer watched
    expect(watching).toBe(0);
    expect(frames.pending).toBe(0);
  });
});
