import { describe, expect, test } from "vitest";
import { usePlayground } from "./harness.ts";

const playground = usePlayground("status-marks");

describe("status marks", () => {
  test("a reconnecting dot has a warning halo on a 2 s cycle, a connected one none", async () => {
    const page = await playground.open("status-marks");
    const halo = page.locator('#dot-reconnecting [data-slot="connection-dot-ping"]');
    const style = await halo.evaluate((element) => {
      const computed = getComputedStyle(element);
      return { name: computed.animationName, duration: computed.animationDuration, count: computed.animationIterationCount };
    });
    expect(style).toEqual({ name: "status-ping", duration: "2s", count: "infinite" });
    expect(await halo.getAttribute("class")).toContain("bg-warning/60");
    expect(await page.locator('#dot-connected [data-slot="connection-dot-ping"]').count()).toBe(0);
  });

  test("a dot with tooltip text is a named button, one with empty text is not focusable", async () => {
    const page = await playground.open("status-marks");
    expect(await page.locator("#dot-connected button").getAttribute("aria-label")).toBe("Connected to the local server");
    await page.focus("#before-dots");
    await page.keyboard.press("Tab");
    expect(await page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe(
      "Connected to the local server",
    );
    const tip = page.locator('[data-slot="tooltip-positioner"]');
    await tip.waitFor();
    expect(await tip.getAttribute("data-side")).toBe("top");
    expect(await tip.textContent()).toBe("Connected to the local server");
    await page.keyboard.press("Tab");
    expect(await page.evaluate(() => document.activeElement?.id)).toBe("after-dots");
    expect(await page.locator("#dot-error button").count()).toBe(0);
    expect(await page.locator("#dot-error [tabindex], #dot-error button").count()).toBe(0);
  });

  test("loaders: names, hidden ones, animated dots and sizes", async () => {
    const page = await playground.open("status-marks");
    expect(await page.getByRole("status", { name: "Loading" }).count()).toBe(5);
    const hidden = page.locator("#hidden");
    expect(await hidden.getAttribute("aria-hidden")).toBe("true");
    expect(await hidden.getAttribute("role")).toBeNull();
    const animated = (id: string) =>
      page.locator(`#${id} > i`).evaluateAll((dots) => dots.filter((dot) => getComputedStyle(dot).animationName !== "none" && getComputedStyle(dot).visibility !== "hidden").length);
    expect(await animated("orbit")).toBe(8);
    expect(await animated("rounded-scan")).toBe(12);
    const size = (id: string) => page.locator(`#${id}`).evaluate((element) => element.getBoundingClientRect().width);
    expect(await size("spinner")).toBe(16);
    expect(await size("spinner-12")).toBe(12);
    expect(await size("bare")).toBe(14);
  });

  test("under reduced motion loaders are static at 60 % and skeletons do not pulse", async () => {
    const page = await playground.isolate({ reducedMotion: "reduce" });
    await playground.open("status-marks");
    const dot = await page.locator("#bare > i").first().evaluate((element) => {
      const computed = getComputedStyle(element);
      return { name: computed.animationName, opacity: computed.opacity };
    });
    expect(dot).toEqual({ name: "none", opacity: "0.6" });
    expect(await page.locator("#skeleton").evaluate((element) => getComputedStyle(element).animationName)).toBe("none");
    expect(await page.locator("#dot-reconnecting [data-slot=connection-dot-ping]").count()).toBe(1);
  });
});
