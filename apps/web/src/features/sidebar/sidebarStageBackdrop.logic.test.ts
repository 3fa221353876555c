import { describe, expect, it } from "vitest";
import { resolveEnvironmentStageLabel, resolveStageIdentification } from "./sidebarStageBackdrop.logic";

describe("stage label", () => {
  it.each([
    ["0.1.103-nightly.20250101.3", "Alpha", "Nightly"],
    ["0.1.103-nightly.20250101.3", "Latest", "Nightly"],
    ["0.1.103-nightly.2025.3", "Alpha", "Alpha"],
    ["0.1.103-nightly.20250101", "Dev", "Dev"],
    ["0.1.103", "Latest", "Latest"],
    [null, "Dev", "Dev"],
  ])("server %s with app stage %s gives %s", (version, app, expected) => {
    expect(resolveEnvironmentStageLabel(version, app)).toBe(expected);
  });
});

describe("header identification", () => {
  it.each([
    ["artwork", " Latest ", "stable", null],
    ["artwork", "stable", "stable", null],
    ["artwork", "Nightly", "nightly", null],
    ["artwork", "dev", "dev", null],
    ["artwork", "Alpha", null, null],
    ["pill", "Dev", null, "Dev"],
    ["pill", " nightly", null, "Nightly"],
    ["pill", "Latest", null, null],
    ["none", "Dev", null, null],
  ] as const)("mode %s, stage %j: art %s, pill %s", (mode, stage, backdrop, pill) => {
    expect(resolveStageIdentification(mode, stage)).toEqual({ backdrop, pill });
  });
});
