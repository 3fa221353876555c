import { Either } from "effect";
import { describe, expect, it } from "vitest";
import {
  PREVIEW_VIEWPORT_PRESETS,
  getProjectFaviconCacheKey,
  isPreviewableUrl,
  isProjectFaviconFallbackUrl,
  isWorkspaceImagePreviewPath,
  normalizePreviewUrl,
  resolvePreviewViewport,
} from "./preview.ts";

describe("preview addresses", () => {
  it.each([
    ["localhost:5173", "http://localhost:5173/"],
    ["[::1]:3000/app", "http://[::1]:3000/app"],
    ["example.com/docs", "https://example.com/docs"],
    ["http://127.0.0.1:8080", "http://127.0.0.1:8080/"],
  ])("%j becomes %j", (input, expected) => {
    expect(normalizePreviewUrl(input)).toEqual(Either.right(expected));
  });

  it.each([
    ["ftp://host/x", { reason: "unsupported-protocol", protocol: "ftp:", inputLength: 12 }, "Invalid preview URL (unsupported-protocol: ftp:; input length 12)."],
    ["   ", { reason: "empty", inputLength: 3 }, "Invalid preview URL (empty; input length 3)."],
    ["http://[bad", { reason: "parse", protocol: "http:" }, undefined],
  ])("refuses %j", (input, fields, message) => {
    const result = normalizePreviewUrl(input);
    expect(Either.isLeft(result) && result.left).toMatchObject(fields);
    if (message && Either.isLeft(result)) expect(result.left.message).toBe(message);
  });

  it.each([
    ["http://127.0.0.1:3000/", true],
    ["https://example.com/", false],
    ["not a url", false],
  ])("%j is previewable: %s", (url, expected) => {
    expect(isPreviewableUrl(url)).toBe(expected);
  });
});

describe("viewports", () => {
  it("lists every preset id once with its size as detail", () => {
    expect(PREVIEW_VIEWPORT_PRESETS).toHaveLength(17);
    expect(PREVIEW_VIEWPORT_PRESETS[0]).toEqual({
      id: "iphone-se",
      label: "iPhone SE",
      category: "Phone",
      detail: "375 × 667",
      width: 375,
      height: 667,
    });
  });

  it.each([
    [{ mode: "preset", preset: "ipad-pro", orientation: "landscape" }, { _tag: "preset", width: 1366, height: 1024, presetId: "ipad-pro" }],
    [{ mode: "preset", preset: "nest-hub", orientation: "portrait" }, { _tag: "preset", width: 600, height: 1024, presetId: "nest-hub" }],
    [{ mode: "preset", preset: "nest-hub" }, { _tag: "preset", width: 1024, height: 600, presetId: "nest-hub" }],
    [{ mode: "preset", width: 500, height: 400 }, { _tag: "freeform", width: 500, height: 400 }],
    [{ mode: "fill", width: 1 }, { _tag: "fill" }],
  ] as const)("resolves %o", (request, expected) => {
    expect(resolvePreviewViewport(request)).toEqual(Either.right(expected));
  });

  it.each([
    [{ mode: "freeform", width: 500 }, "Custom preview viewport requires width and height"],
    [{ mode: "preset", preset: "nokia-3310" }, "Unknown preview viewport preset: nokia-3310"],
  ] as const)("refuses %o", (request, message) => {
    const result = resolvePreviewViewport(request);
    expect(Either.isLeft(result) && result.left.message).toBe(message);
  });
});

describe("workspace previews", () => {
  it("recognises image paths and favicon addresses", () => {
    expect(isWorkspaceImagePreviewPath("assets/photo.PNG?version=2")).toBe(true);
    expect(isWorkspaceImagePreviewPath("readme.md")).toBe(false);
    expect(getProjectFaviconCacheKey("e", "/w", "/api/favicon/a/rev-1")).toBe(getProjectFaviconCacheKey("e", "/w", "https://h/b/rev-1"));
    expect(getProjectFaviconCacheKey("e", "/w", "/x/rev-1")).toBe('["e","/w","rev-1"]');
    expect(isProjectFaviconFallbackUrl("/api/project-favicon-missing")).toBe(true);
    expect(isProjectFaviconFallbackUrl("")).toBe(false);
  });
});
