import { describe, expect, test } from "vitest";
import {
  decodeProjectFileScripts,
  liveNumberFrameValue,
  liveNumberShouldAnimate,
  resolveThreadSyncPhase,
  terminalToggleTooltip,
  threadSyncLabel,
} from "./threadViewParts.logic.ts";
import { expandedImageCaptionSuffix, expandedImageIndex } from "../imageViewer/expandedImagePreview.logic.ts";

describe("thread view parts", () => {
  test.each([
    { detailExists: true, shellExists: true, status: "cached", expected: "Syncing messages..." },
    { detailExists: false, shellExists: true, status: "synchronizing", expected: "Loading messages..." },
    { detailExists: true, shellExists: true, status: "live", expected: null },
    { detailExists: true, shellExists: true, status: "deleted", expected: null },
    { detailExists: true, shellExists: false, status: "cached", expected: null },
  ] as const)("sync pill for $status (detail $detailExists) → $expected", ({ expected, ...input }) => {
    const phase = resolveThreadSyncPhase(input);
    expect(phase === null ? null : threadSyncLabel(phase)).toBe(expected);
  });

  test("the scoreboard counts 172,900 up to 173,400 through the values between, and snaps down", () => {
    expect(liveNumberShouldAnimate(172_900, 173_400, false)).toBe(true);
    const frames = [0, 100, 300, 600, 5_000].map((ms) => Math.round(liveNumberFrameValue(172_900, 173_400, ms)));
    expect(frames[0]).toBe(172_900);
    expect(frames.at(-1)).toBe(173_400);
    for (let i = 1; i < frames.length; i++) expect(frames[i]!).toBeGreaterThanOrEqual(frames[i - 1]!);
    expect(frames.some((value) => value > 172_900 && value < 173_400)).toBe(true);
    expect(liveNumberShouldAnimate(173_400, 12, false)).toBe(false);
    expect(liveNumberShouldAnimate(1, 2, true)).toBe(false);
  });

  test("image paging wraps both ways and the caption counts from 1", () => {
    expect(expandedImageIndex(2, 1, 3)).toBe(0);
    expect(expandedImageIndex(0, -1, 3)).toBe(2);
    expect(expandedImageCaptionSuffix(0, 3)).toBe(" (1/3)");
    expect(expandedImageCaptionSuffix(0, 1)).toBe("");
    expect(terminalToggleTooltip(true, "Ctrl+J")).toBe("Toggle terminal drawer (Ctrl+J)");
    expect(terminalToggleTooltip(false, "Ctrl+J")).toBe("Terminal drawer is unavailable");
  });
});

describe("project file scripts", () => {
  const file = '{ // scripts\n "scripts": [{ "name": "Dev", "command": "npm run dev" }] }';
  test.each([
    { name: "a whole file", input: { contents: file, truncated: false }, count: 1 },
    { name: "a truncated file", input: { contents: file, truncated: true }, count: 0 },
    { name: "invalid JSON", input: { contents: "{ nope", truncated: false }, count: 0 },
    { name: "no scripts", input: { contents: "{}", truncated: false }, count: 0 },
    { name: "no file", input: null, count: 0 },
  ])("$name → $count", ({ input, count }) => {
    expect(decodeProjectFileScripts(input)).toHaveLength(count);
  });
});
