import { Either, ParseResult, Schema } from "effect";
import { describe, expect, it } from "vitest";
import {
  PreviewAutomationClickInput,
  PreviewAutomationError,
  PreviewAutomationEvaluateInput,
  PreviewAutomationNavigateInput,
  PreviewAutomationOpenInput,
  PreviewAutomationPressInput,
  PreviewAutomationResizeInput,
  PreviewAutomationScrollInput,
  PreviewAutomationTypeInput,
  PreviewAutomationWaitForInput,
  previewAutomationDetailKind,
  previewAutomationHostSupports,
  previewAutomationOpenReveals,
  previewViewportSettingFromResize,
} from "./previewAutomation.ts";

type AnySchema = Schema.Schema<any, any, never>;

/** "ok", or the first refusal's message. */
const outcome = (schema: AnySchema, input: unknown): string => {
  const decoded = Schema.decodeUnknownEither(schema)(input);
  if (Either.isRight(decoded)) return "ok";
  return ParseResult.ArrayFormatter.formatErrorSync(decoded.left)[0]?.message ?? "refused";
};

describe("automation input checks", () => {
  it.each<[string, AnySchema, unknown, string]>([
    ["clean fill", PreviewAutomationResizeInput, { mode: "fill" }, "ok"],
    [
      "fill with orientation",
      PreviewAutomationResizeInput,
      { mode: "fill", orientation: "portrait" },
      "Fill mode does not accept a preset, dimensions, or orientation.",
    ],
    ["preset with orientation", PreviewAutomationResizeInput, { mode: "preset", preset: "pixel-7", orientation: "landscape" }, "ok"],
    [
      "freeform with width only",
      PreviewAutomationResizeInput,
      { mode: "freeform", width: 800 },
      "Custom dimensions require both width and height.",
    ],
    [
      "freeform with a preset",
      PreviewAutomationResizeInput,
      { mode: "freeform", width: 800, height: 600, preset: "pixel-7" },
      "Freeform mode requires width and height and does not accept a preset or orientation.",
    ],
    [
      "preset without a preset",
      PreviewAutomationResizeInput,
      { mode: "preset" },
      "Preset mode requires a preset and does not accept custom dimensions.",
    ],
    [
      "freeform above the area limit",
      PreviewAutomationResizeInput,
      { mode: "freeform", width: 3840, height: 2161 },
      "Custom viewport area must not exceed 8294400 pixels.",
    ],
    ["freeform at the area limit", PreviewAutomationResizeInput, { mode: "freeform", width: 3840, height: 2160 }, "ok"],
    [
      "click with selector and coordinates",
      PreviewAutomationClickInput,
      { selector: "#a", x: 1, y: 2 },
      "Provide exactly one click target.",
    ],
    ["click with nothing", PreviewAutomationClickInput, {}, "Provide exactly one click target."],
    ["click with x alone", PreviewAutomationClickInput, { x: 1 }, "Coordinates require both x and y."],
    ["click at a point", PreviewAutomationClickInput, { x: 1, y: 2 }, "ok"],
    ["type into the focused element", PreviewAutomationTypeInput, { text: "hi" }, "ok"],
    [
      "type with selector and locator",
      PreviewAutomationTypeInput,
      { text: "hi", selector: "#a", locator: "text=A" },
      "Provide at most one of selector or locator.",
    ],
    ["scroll by zero", PreviewAutomationScrollInput, { deltaY: 0 }, "ok"],
    ["scroll by nothing", PreviewAutomationScrollInput, {}, "Provide deltaX or deltaY."],
    ["wait for nothing", PreviewAutomationWaitForInput, {}, "Provide at least one wait condition."],
    ["wait for text", PreviewAutomationWaitForInput, { text: "Done" }, "ok"],
    [
      "navigate with url and target",
      PreviewAutomationNavigateInput,
      { url: "http://a", target: { kind: "environment-port", port: 3000 } },
      "Provide exactly one of url or target.",
    ],
    ["navigate with neither", PreviewAutomationNavigateInput, {}, "Provide exactly one of url or target."],
    [
      "open a named tab without reuse",
      PreviewAutomationOpenInput,
      { tabId: "tab-1", reuseExistingTab: false },
      "tabId cannot be combined with reuseExistingTab=false.",
    ],
    ["open a named tab with reuse", PreviewAutomationOpenInput, { tabId: "tab-1", reuseExistingTab: true }, "ok"],
  ])("%s", (_name, schema, input, expected) => {
    expect(outcome(schema, input)).toBe(expected);
  });

  it.each<[string, AnySchema, unknown, boolean]>([
    ["a key of one space", PreviewAutomationPressInput, { key: " " }, false],
    ["a single-character key", PreviewAutomationPressInput, { key: "a" }, true],
    ["an expression of 64000 units", PreviewAutomationEvaluateInput, { expression: "1".repeat(64000) }, true],
    ["an expression of 64001 units", PreviewAutomationEvaluateInput, { expression: "1".repeat(64001) }, false],
    ["a URL with surrounding spaces", PreviewAutomationNavigateInput, { url: " http://a " }, false],
    ["a resize with an earlier preset id", PreviewAutomationResizeInput, { mode: "preset", preset: "pixel-8" }, false],
    ["a timeout above 60000", PreviewAutomationClickInput, { x: 1, y: 1, timeoutMs: 60001 }, false],
  ])("%s decodes: %s", (_name, schema, input, ok) => {
    expect(outcome(schema, input) === "ok").toBe(ok);
  });

  it("trims a locator and fills the defaults", () => {
    expect(Schema.decodeUnknownSync(PreviewAutomationClickInput)({ locator: " text=Send " })).toEqual({ locator: "text=Send" });
    expect(Schema.decodeUnknownSync(PreviewAutomationEvaluateInput)({ expression: "1" })).toEqual({
      expression: "1",
      awaitPromise: true,
      returnByValue: true,
    });
    const target = Schema.decodeUnknownSync(PreviewAutomationNavigateInput)({ target: { kind: "environment-port", port: 5173 } });
    expect(target).toEqual({ target: { kind: "environment-port", port: 5173, protocol: "http" }, readiness: "load" });
  });

  it.each([
    [{}, true],
    [{ show: false }, false],
    [{ open: true, show: false }, true],
  ])("open %o reveals the preview: %s", (input, reveals) => {
    expect(previewAutomationOpenReveals(input)).toBe(reveals);
  });
});

describe("hosts", () => {
  it("treats a host without a list as offering the V1 operations only", () => {
    expect(previewAutomationHostSupports({}, "click")).toBe(true);
    expect(previewAutomationHostSupports({}, "resize")).toBe(false);
    expect(previewAutomationHostSupports({}, "setColorScheme")).toBe(false);
    expect(previewAutomationHostSupports({ supportedOperations: ["resize"] }, "resize")).toBe(true);
  });

  it.each([
    [null, "null"],
    [[1], "array"],
    [{ a: 1 }, "object"],
    ["x", "string"],
    [1, "number"],
    [false, "boolean"],
  ])("describes a detail %o as %s", (detail, kind) => {
    expect(previewAutomationDetailKind(detail)).toBe(kind);
  });
});

describe("automation errors", () => {
  const scope = {
    operation: "click",
    environmentId: "env-1",
    threadId: "t1",
    providerSessionId: "s1",
    providerInstanceId: "codex",
  };
  const request = { ...scope, clientId: "c1", connectionId: "k1", requestId: "r1", timeoutMs: 15000 };
  const remote = { remoteTag: "Boom", remoteMessageLength: 4, cause: null };

  it.each([
    [{ _tag: "PreviewAutomationUnavailableError", ...scope, capability: "preview" }, "MCP credential does not grant the preview capability."],
    [{ _tag: "PreviewAutomationNoAvailableHostError", ...scope }, "No preview automation host is available for click in environment env-1."],
    [{ _tag: "PreviewAutomationUnsupportedClientError", ...request, ...remote }, "Preview automation client c1 does not support click."],
    [{ _tag: "PreviewAutomationTabNotFoundError", ...request, ...remote }, "No active preview tab was found for click."],
    [{ _tag: "PreviewAutomationTabNotFoundError", ...request, ...remote, tabId: "tab-2" }, "Preview tab tab-2 was not found for click."],
    [{ _tag: "PreviewAutomationTimeoutError", ...request }, "Preview automation click timed out after 15000ms."],
    [{ _tag: "PreviewAutomationControlInterruptedError", ...request, ...remote }, "Preview automation click was interrupted on client c1."],
    [{ _tag: "PreviewAutomationExecutionError", ...request, ...remote }, "Preview automation click failed on client c1."],
    [
      { _tag: "PreviewAutomationInvalidSelectorError", ...request, ...remote, selectorKind: "locator", selectorLength: 12 },
      "Preview automation click received an invalid locator (12 characters).",
    ],
    [{ _tag: "PreviewAutomationInvalidSelectorError", ...request, ...remote, selectorKind: "locator" }, "Preview automation click received an invalid selector."],
    [
      { _tag: "PreviewAutomationTargetNotEditableError", ...request, ...remote, selectorKind: "focused-element" },
      "Preview automation click requires an editable focused element.",
    ],
    [
      { _tag: "PreviewAutomationTargetNotEditableError", ...request, ...remote, selectorKind: "selector", selectorLength: 3 },
      "Preview automation click requires an editable selector (3 characters).",
    ],
    [{ _tag: "PreviewAutomationTargetNotEditableError", ...request, ...remote }, "Preview automation click requires an editable target."],
    [{ _tag: "PreviewAutomationResultTooLargeError", ...request, ...remote }, "Preview automation click produced a result that is too large."],
    [
      { _tag: "PreviewAutomationResultTooLargeError", ...request, ...remote, maximumBytes: 1024 },
      "Preview automation click produced a result larger than 1024 bytes.",
    ],
    [{ _tag: "PreviewAutomationClientDisconnectedError", ...request }, "Preview automation client c1 disconnected during click."],
    [{ _tag: "PreviewAutomationRequestQueueClosedError", ...request }, "Preview automation client c1 stopped accepting click requests."],
    [{ _tag: "PreviewAutomationRemoteUnavailableError", ...request, ...remote }, "Preview automation click is unavailable on client c1."],
    [
      { _tag: "PreviewAutomationMalformedResponseError", ...request },
      "Preview automation client c1 returned a malformed response for click.",
    ],
  ])("%o", (json, message) => {
    expect(Schema.decodeUnknownSync(PreviewAutomationError)(json).message).toBe(message);
  });

  it("needs the remote diagnostics where they are required", () => {
    const decoded = Schema.decodeUnknownEither(PreviewAutomationError)({ _tag: "PreviewAutomationExecutionError", ...request });
    expect(Either.isLeft(decoded)).toBe(true);
  });
});

describe("previewViewportSettingFromResize", () => {
  const sizes = { "pixel-7": { width: 412, height: 915 }, "nest-hub": { width: 1024, height: 600 } } as const;
  const presetSize = (id: string) => sizes[id as keyof typeof sizes];
  const apply = (input: unknown) =>
    previewViewportSettingFromResize(Schema.decodeUnknownSync(PreviewAutomationResizeInput)(input), presetSize);

  it.each([
    [{ mode: "fill" }, { _tag: "fill" }],
    [{ mode: "freeform", width: 800, height: 600 }, { _tag: "freeform", width: 800, height: 600 }],
    [{ mode: "preset", preset: "pixel-7" }, { _tag: "preset", width: 412, height: 915, presetId: "pixel-7" }],
    [{ mode: "preset", preset: "pixel-7", orientation: "landscape" }, { _tag: "preset", width: 915, height: 412, presetId: "pixel-7" }],
    [{ mode: "preset", preset: "nest-hub", orientation: "landscape" }, { _tag: "preset", width: 1024, height: 600, presetId: "nest-hub" }],
    [{ mode: "preset", preset: "nest-hub", orientation: "portrait" }, { _tag: "preset", width: 600, height: 1024, presetId: "nest-hub" }],
  ])("%o applies %o", (input, setting) => {
    expect(apply(input)).toEqual(setting);
  });
});
