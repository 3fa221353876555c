import { Either, Schema } from "effect";
import type { EnvironmentId } from "./baseSchemas.ts";
import { describe, expect, it } from "vitest";
import {
  PreviewError,
  PreviewRenderedViewportSize,
  PreviewSessionSnapshot,
  PreviewViewportSetting,
  previewSessionViewport,
  resolvePreviewUrl,
  shouldApplyPreviewEvent,
  shouldApplyPreviewList,
} from "./preview.ts";

const accepts = (schema: Schema.Schema<any, any, never>, input: unknown) =>
  Either.isRight(Schema.decodeUnknownEither(schema)(input));

describe("viewports", () => {
  it.each([
    [{ _tag: "freeform", width: 3840, height: 2160 }, true],
    [{ _tag: "freeform", width: 3840, height: 2161 }, false],
    [{ _tag: "freeform", width: 239, height: 500 }, false],
    [{ _tag: "freeform", width: 800.5, height: 600 }, false],
    [{ _tag: "preset", width: 412, height: 915, presetId: "pixel-8" }, true],
    [{ _tag: "preset", width: 412, height: 915, presetId: "pixel-9" }, false],
    [{ _tag: "fill" }, true],
  ])("%o is a valid setting: %s", (setting, ok) => {
    expect(accepts(PreviewViewportSetting, setting)).toBe(ok);
  });

  it("names the area limit in the refusal", () => {
    const decoded = Schema.decodeUnknownEither(PreviewViewportSetting)({ _tag: "freeform", width: 3840, height: 2161 });
    expect(Either.isLeft(decoded) && String(decoded.left)).toContain("Viewport area must not exceed 8294400 pixels.");
  });

  it("accepts a measured viewport below the selectable minimum", () => {
    expect(accepts(PreviewRenderedViewportSize, { width: 200, height: 100 })).toBe(true);
    expect(accepts(PreviewRenderedViewportSize, { width: 0, height: 100 })).toBe(false);
  });
});

describe("sessions", () => {
  const snapshot = {
    threadId: "t1",
    tabId: "tab-1",
    navStatus: { _tag: "Loading", url: "http://localhost:3000", title: "" },
    canGoBack: false,
    canGoForward: false,
    updatedAt: "2024-01-31T12:00:00.000Z",
  };

  it("treats a snapshot without a viewport as fill", () => {
    expect(previewSessionViewport(Schema.decodeUnknownSync(PreviewSessionSnapshot)(snapshot))).toEqual({ _tag: "fill" });
  });

  it.each([
    ["a page URL of 2049 units", { ...snapshot, navStatus: { _tag: "Success", url: "x".repeat(2049), title: "" } }, false],
    ["a title of 513 units", { ...snapshot, navStatus: { _tag: "Success", url: "u", title: "x".repeat(513) } }, false],
    ["LoadFailed without code", { ...snapshot, navStatus: { _tag: "LoadFailed", url: "u", title: "", description: "" } }, false],
    ["a tab id of 129 units", { ...snapshot, tabId: "x".repeat(129) }, false],
  ])("refuses %s", (_name, input, ok) => {
    expect(accepts(PreviewSessionSnapshot, input)).toBe(ok);
  });

  it.each([
    [undefined, { serverEpoch: "a", revision: 0 }, true],
    [{ serverEpoch: "a", revision: 5 }, { serverEpoch: "a", revision: 4 }, false],
    [{ serverEpoch: "a", revision: 5 }, { serverEpoch: "a", revision: 5 }, true],
    [{ serverEpoch: "a", revision: 5 }, { serverEpoch: "b", revision: 0 }, true],
  ])("a list answer after %o at %o applies: %s", (current, incoming, ok) => {
    expect(shouldApplyPreviewList(current, incoming)).toBe(ok);
  });

  it.each([
    [{ serverEpoch: "a", revision: 4 }, false],
    [{ serverEpoch: "a", revision: 6 }, true],
    [{ serverEpoch: "b", revision: 9 }, false],
  ])("an event %o after revision 5 applies: %s", (incoming, ok) => {
    expect(shouldApplyPreviewEvent({ serverEpoch: "a", revision: 5 }, incoming)).toBe(ok);
  });
});

describe("preview errors", () => {
  it.each([
    [{ _tag: "PreviewSessionLookupError", threadId: "t1", tabId: "tab-1" }, "Unknown preview session: thread=t1, tab=tab-1"],
    [
      { _tag: "PreviewInvalidUrlError", inputLength: 12, reason: "parse", cause: null },
      "Invalid preview URL (parse; input length 12).",
    ],
    [
      { _tag: "PreviewInvalidUrlError", inputLength: 9, reason: "unsupported-protocol", protocol: "ftp:", cause: null },
      "Invalid preview URL (unsupported-protocol: ftp:; input length 9).",
    ],
    [
      { _tag: "PreviewTabLimitError", threadId: "t1", limit: 8, scope: "thread" },
      "This thread already has 8 browser tabs open, the most it allows; close one to open another.",
    ],
    [
      { _tag: "PreviewTabLimitError", threadId: "t1", limit: 24, scope: "server" },
      "The server already has 24 browser tabs open, the most it allows; close one to open another.",
    ],
    [
      { _tag: "PreviewTabLimitError", threadId: "t1", limit: 16, scope: "pairedClients" },
      "The server's paired clients already have 16 browser tabs open, the most they may; close one to open another.",
    ],
  ])("%o reads %s", (json, message) => {
    expect(Schema.decodeUnknownSync(PreviewError)(json).message).toBe(message);
  });
});

describe("resolvePreviewUrl", () => {
  const env = "env-1" as EnvironmentId;

  it.each([
    ["localhost:3000", "http://localhost:3000/", "direct"],
    ["127.0.0.1:8080/x", "http://127.0.0.1:8080/x", "direct"],
    ["192.168.1.20:5173", "http://192.168.1.20:5173/", "direct-private-network"],
    ["example.com/docs", "https://example.com/docs", "direct"],
    [" https://example.com ", "https://example.com/", "direct"],
    ["http://10.0.0.5", "http://10.0.0.5/", "direct-private-network"],
  ])("%s opens %s (%s)", (input, resolvedUrl, resolutionKind) => {
    const result = resolvePreviewUrl(input, env);
    expect(result).toEqual(Either.right({ requestedUrl: input, resolvedUrl, resolutionKind, environmentId: env }));
  });

  it.each([
    ["", "Invalid preview URL (empty; input length 0)."],
    ["   ", "Invalid preview URL (empty; input length 3)."],
    ["javascript:alert(1)", "Invalid preview URL (unsupported-protocol: javascript:; input length 19)."],
    ["file:///etc/passwd", "Invalid preview URL (unsupported-protocol: file:; input length 18)."],
    ["http://exa mple.com", "Invalid preview URL (parse; input length 19)."],
  ])("refuses %o without echoing it", (input, message) => {
    const result = resolvePreviewUrl(input, env);
    expect(Either.isLeft(result) && result.left.message).toBe(message);
  });
});
