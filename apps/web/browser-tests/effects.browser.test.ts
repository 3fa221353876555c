import { expect, inject, test } from "vitest";
import { join } from "node:path";
import { SCREENSHOT_ROOT, usePlayground } from "./harness.ts";

const playground = usePlayground("effects");

const beamWrites = () => playground.page.$eval("#beam", (element) => (element as HTMLElement).style.getPropertyValue("--bw1-bb0"));

test("deactivating a beam fades it for 0.5 s, then calls onDeactivate once", async () => {
  const page = await playground.open("effects");
  await page.waitForFunction(() => window.effects.log.includes("activate"));
  await expect.poll(beamWrites).not.toBe("");
  // read in the same task, so a slow machine cannot let the fade end first
  const [started, fading] = await page.evaluate(() => {
    window.effects.setBeamActive(false);
    return [performance.now(), document.querySelector("#beam")!.hasAttribute("data-fading")] as const;
  });
  expect(fading).toBe(true);
  const ended = await page.evaluate(
    () =>
      new Promise<number>((resolve) => {
        const check = () => (window.effects.log.includes("deactivate") ? resolve(performance.now()) : requestAnimationFrame(check));
        check();
      }),
  );
  expect(ended - started).toBeGreaterThanOrEqual(450);
  await page.waitForTimeout(300);
  expect(await page.evaluate(() => window.effects.log)).toEqual(["activate", "deactivate"]);
  expect(await page.$eval("#beam", (element) => [element.hasAttribute("data-active"), element.hasAttribute("data-fading")])).toEqual([false, false]);
});

test("at rest a beam's fades end at once, each with its callback, and the glow is drawn at its end opacity", async () => {
  const page = await playground.open("effects");
  await page.waitForFunction(() => window.effects.log.includes("activate"));
  await page.evaluate(() => document.documentElement.setAttribute("data-motion-rest", ""));
  try {
    const cases = [
      { active: false, opacity: "0", logged: ["activate", "deactivate"] },
      { active: true, opacity: "1", logged: ["activate", "deactivate", "activate"] },
    ];
    for (const { active, opacity, logged } of cases) {
      // the beam's state and its fade read in the same task as the change
      const seen = await page.evaluate((next) => {
        window.effects.setBeamActive(next);
        const host = document.querySelector<HTMLElement>("#beam")!;
        const value = getComputedStyle(host).getPropertyValue("--beam-opacity-bb0").trim();
        return { opacity: value, running: host.getAnimations().filter((animation) => animation.playState === "running").length };
      }, active);
      expect(seen).toEqual({ opacity, running: 0 });
      await expect.poll(() => page.evaluate(() => [...window.effects.log])).toEqual(logged);
    }
    expect(await page.$eval("#beam", (element) => [element.hasAttribute("data-active"), element.hasAttribute("data-fading")])).toEqual([true, false]);
  } finally {
    await page.evaluate(() => document.documentElement.removeAttribute("data-motion-rest"));
  }
});

test("a beam turned from dark to light keeps its stylesheet and draws its layers in the light tone", async () => {
  const page = await playground.open("effects");
  await page.waitForFunction(() => window.effects.log.includes("activate"));
  const read = () =>
    page.$eval("#beam", (element) => {
      const after = getComputedStyle(element, "::after");
      const before = getComputedStyle(element, "::before");
      return { sheet: element.previousElementSibling?.textContent ?? "", filter: after.filter, opacity: Number(after.opacity), inner: before.backgroundImage };
    });
  const dark = await read();
  await page.locator("#beam").screenshot({ path: join(SCREENSHOT_ROOT, "effects", "beam-dark.png") });
  await page.evaluate(() => window.effects.setBeamTheme("light"));
  const light = await read();
  await page.locator("#beam").screenshot({ path: join(SCREENSHOT_ROOT, "effects", "beam-light.png") });
  // a rewritten stylesheet would restyle the whole page on every theme swap
  expect(light.sheet).toBe(dark.sheet);
  expect(dark.filter).toMatch(/brightness\(0\.75\) saturate\(1\.2\)$/);
  expect(light.filter).toMatch(/brightness\(1\.3\) saturate\(0\.75\)$/);
  // the corner glow is white on dark and black on light
  expect(dark.inner).toContain("rgba(255, 255, 255,");
  expect(light.inner).toContain("rgba(0, 0, 0,");
  expect(light.inner).not.toContain("rgba(255, 255, 255,");
  // the stroke at full strength once faded in: 1.54 (drawn as 1) on dark, 0.32 on light
  expect(dark.opacity).toBe(1);
  expect(light.opacity).toBeCloseTo(0.32, 2);
});

test("the same status text twice never hides it; two changes within 50 ms leave only the newest", async () => {
  const page = await playground.open("effects");
  const lines = () =>
    page.$$eval("#status .t-think-text", (spans) => spans.map((span) => `${span.className.includes("is-exit") ? "exit" : "live"}:${span.textContent}`));
  await page.evaluate(() => window.effects.setStatus("Thinking…"));
  expect(await lines()).toEqual(["live:Thinking…"]);
  // the live line shimmers as the kit's shimmering text does, with its moving layer over the text
  expect(await page.$eval("#status .is-live", (span) => [span.classList.contains("t-shimmer"), getComputedStyle(span, "::after").content])).toEqual([
    true,
    '"Thinking…"',
  ]);
  await page.locator("#status").screenshot({ path: join(SCREENSHOT_ROOT, "effects", "status-line.png") });
  await page.evaluate(() => {
    window.effects.setStatus("Reading files");
    window.effects.setStatus("Reading files");
  });
  // the swap's timers run on the page's clock, which a loaded machine delays past any fixed wait of ours: wait for
  // the line to settle, then check that it settled visible (a spurious swap used to leave it hidden for good)
  await expect.poll(lines).toEqual(["live:Reading files"]);
  await expect.poll(() => page.$eval("#status .is-live", (span) => getComputedStyle(span).opacity)).toBe("1");
  // read in the same task as the second change, so a slow machine cannot let the swap finish first
  const atOnce = await page.evaluate(async () => {
    window.effects.setStatus("Editing");
    await new Promise((resolve) => setTimeout(resolve, 20));
    window.effects.setStatus("Running tests");
    return [...document.querySelectorAll("#status .t-think-text")].map(
      (span) => `${span.className.includes("is-exit") ? "exit" : "live"}:${span.textContent}`,
    );
  });
  expect(atOnce).toEqual(["exit:Editing", "live:Running tests"]);
  await expect.poll(lines).toEqual(["live:Running tests"]);
});

test("a confetti burst draws, clears itself when every flake is gone, and sits above everything when anchored", async () => {
  const page = await playground.open("effects");
  await page.evaluate(() => window.effects.burst());
  const painted = () =>
    page.$eval("#confetti-frame canvas", (canvas) => {
      const c = canvas as HTMLCanvasElement;
      const data = c.getContext("2d")!.getImageData(0, 0, c.width, c.height).data;
      let count = 0;
      for (let i = 3; i < data.length; i += 4) if (data[i]! > 0) count += 1;
      return count;
    });
  await expect.poll(painted, { timeout: 5_000 }).toBeGreaterThan(0);
  // the flakes fall for a few seconds; a loaded machine draws fewer frames per second
  await expect.poll(painted, { timeout: 30_000, interval: 200 }).toBe(0);
  // the anchored burst sits in the body, above everything
  expect(
    await page.$eval("canvas.anchored-confetti", (canvas) => [
      getComputedStyle(canvas.parentElement!).position,
      getComputedStyle(canvas.parentElement!).zIndex,
      canvas.parentElement!.parentElement!.parentElement === document.body,
    ]),
  ).toEqual(["fixed", "80", true]);
});

test("under reduced motion no beam properties are written, orbs hold one frame and no confetti is drawn", async () => {
  const page = await playground.isolate({ reducedMotion: "reduce" });
  await page.goto(`${inject("playgroundUrl")}?page=effects`, { timeout: 60_000 });
  await page.waitForSelector("body[data-ready]");
  const frame = () => page.$eval("#orb", (canvas) => (canvas as HTMLCanvasElement).toDataURL());
  const first = await frame();
  await page.evaluate(() => window.effects.burst());
  await page.waitForTimeout(400);
  expect(await frame()).toBe(first);
  expect(await page.$eval("#beam", (element) => (element as HTMLElement).style.getPropertyValue("--bw1-bb0"))).toBe("");
  const painted = await page.$$eval("#confetti-frame canvas, canvas.anchored-confetti", (canvases) =>
    canvases.map((canvas) => {
      const c = canvas as HTMLCanvasElement;
      return c.getContext("2d")!.getImageData(0, 0, c.width, c.height).data.some((value) => value !== 0);
    }),
  );
  expect(painted).toEqual([false, false]);
  expect(await page.$eval(".t-success-check", (element) => element.getAttribute("data-state"))).toBe("settled");
  // the send button is the plain element: the ring's kit is never used
  expect(await page.$$eval(".metal-fx-root", (roots) => roots.length)).toBe(0);
  expect(await page.textContent("span.inline-flex > button")).toBe("Send");
});

test("without reduced motion the orb keeps moving", async () => {
  const page = await playground.open("effects");
  const frame = () => page.$eval("#orb", (canvas) => (canvas as HTMLCanvasElement).toDataURL());
  const first = await frame();
  await page.waitForTimeout(200);
  expect(await frame()).not.toBe(first);
});

test("the metal ring stays hidden until its first frame is copied, then fades in over 0.15 s; a resize under 0.5 px keeps its glow", async () => {
  const page = await playground.open("metal-fx");
  const style = () => page.$eval("#ring", (element) => ({ opacity: (element as HTMLElement).style.opacity, visibility: (element as HTMLElement).style.visibility, transition: (element as HTMLElement).style.transition }));
  await page.waitForFunction(() => window.metal.calls.length >= 2);
  expect(await style()).toEqual({ opacity: "0", visibility: "hidden", transition: "none" });
  await page.evaluate(() => window.metal.copyFirstFrame());
  expect(await style()).toEqual({ opacity: "1", visibility: "visible", transition: "opacity 0.15s ease-out" });
  expect(await page.evaluate(() => window.metal.calls)).toEqual(["create 120x36 r12", "glow 120"]);
  await page.evaluate(() => window.metal.setWidth(120.3));
  await page.waitForTimeout(100);
  expect(await page.evaluate(() => window.metal.calls)).toEqual(["create 120x36 r12", "glow 120"]);
  await page.evaluate(() => window.metal.setWidth(140));
  await page.waitForFunction(() => window.metal.calls.length > 2);
  expect(await page.evaluate(() => window.metal.calls.slice(2))).toEqual(["resize 140", "glow 140"]);
});
