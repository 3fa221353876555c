import { describe, expect, it } from "vitest";
import { costBarsMarkup } from "./costBars.logic.ts";
import type { QlixHistoryDay } from "./home.logic.ts";

const day = (date: string, costUsd: number, requests = 3): QlixHistoryDay => ({
  day: date,
  requests,
  inputTokens: 0,
  outputTokens: 0,
  cacheWriteTokens: 0,
  cacheReadTokens: 0,
  costUsd,
  seconds: 0,
});

const parse = (markup: string) =>
  new DOMParser().parseFromString(`<svg xmlns="http://www.w3.org/2000/svg">${markup}</svg>`, "image/svg+xml").documentElement;

describe("daily cost row markup", () => {
  it("gives each day its labelled slot and bar, hiding a day without spend", () => {
    const svg = parse(costBarsMarkup([day("2026-12-15", 4), day("2026-12-16", 0), day("2026-12-17", 0.004, 1)]));
    const slots = [...svg.querySelectorAll("g[role='img']")];
    expect(slots.map((slot) => slot.getAttribute("aria-label"))).toEqual(["Dec 15, $4.00", "Dec 16, $0.00", "Dec 17, <$0.01"]);
    expect(slots.map((slot) => slot.querySelector("title")?.textContent)).toEqual([
      "Dec 15: $4.00 · 3 requests",
      "Dec 16: $0.00 · 3 requests",
      "Dec 17: <$0.01 · 1 requests",
    ]);
    const bars = [...svg.querySelectorAll("[data-slot='qlix-cost-bar']")];
    expect(bars.map((bar) => [bar.getAttribute("height"), bar.getAttribute("visibility")])).toEqual([
      ["100", "visible"],
      ["0", "hidden"],
      ["2", "visible"],
    ]);
  });

  it("keeps a day text from the server as text", () => {
    const svg = parse(costBarsMarkup([day('"><script>x</script>', 1)]));
    expect(svg.querySelectorAll("script")).toHaveLength(0);
    expect(svg.querySelectorAll("g")).toHaveLength(1);
    expect(svg.querySelector("title")?.textContent).toContain("<script>x</script>");
  });

  it("draws nothing for no days", () => expect(costBarsMarkup([])).toBe(""));
});
