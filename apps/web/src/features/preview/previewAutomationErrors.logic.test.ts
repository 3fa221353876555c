import { describe, expect, it } from "vitest";
import {
  PreviewAutomationNavigationTimeoutError,
  PreviewAutomationOverlayTimeoutError,
  PreviewAutomationTargetUnavailableError,
  PreviewAutomationViewportTimeoutError,
  serializePreviewAutomationError,
  type PreviewAutomationScope,
} from "./previewAutomationErrors.logic.ts";

const scope: PreviewAutomationScope = { requestId: "req-1", operation: "type", environmentId: "env", threadId: "thread-1", tabId: "tab-1" };

describe("answered errors", () => {
  it("a click with no tab names the tab unassigned", () => {
    const error = new PreviewAutomationTargetUnavailableError({ ...scope, operation: "click", tabId: null, bridgeAvailable: true });
    expect(serializePreviewAutomationError(scope, error)).toEqual({
      _tag: "PreviewAutomationTabNotFoundError",
      message: "Preview automation target for click request req-1 is unavailable on environment env thread thread-1 (tab unassigned, bridge available).",
      detail: { requestId: "req-1", operation: "click", environmentId: "env", threadId: "thread-1", tabId: null, bridgeAvailable: true },
    });
  });

  it.each([
    [new PreviewAutomationOverlayTimeoutError({ requestId: "r", environmentId: "e", threadId: "t", timeoutMs: 500 }), "Preview webview for request r on environment e thread t did not register within 500ms."],
    [
      new PreviewAutomationNavigationTimeoutError({ requestId: "r", environmentId: "e", threadId: "t", tabId: "b", readiness: "load", timeoutMs: 9 }),
      "Preview navigation for request r on environment e thread t tab b did not reach load readiness within 9ms.",
    ],
    [new PreviewAutomationViewportTimeoutError({ requestId: "r", environmentId: "e", threadId: "t", tabId: "b", timeoutMs: 9 }), "Preview viewport for request r on environment e thread t tab b was not rendered within 9ms."],
  ])("timeouts answer as PreviewAutomationTimeoutError: %s", (error, message) => {
    const answer = serializePreviewAutomationError(scope, error);
    expect(answer._tag).toBe("PreviewAutomationTimeoutError");
    expect(answer.message).toBe(message);
  });

  it.each([
    ["in the detail", { _tag: "PreviewAutomationTargetNotEditableError", message: "x", detail: { selectorKind: "locator", selectorLength: 12 } }, { selectorKind: "locator", selectorLength: 12 }],
    ["on the error", { _tag: "PreviewAutomationTargetNotEditableError", message: "x", selectorKind: "focused-element", selectorLength: 0 }, { selectorKind: "focused-element", selectorLength: 0 }],
    ["unknown kind, negative length", { _tag: "PreviewAutomationTargetNotEditableError", message: "x", detail: { selectorKind: "xpath", selectorLength: -1 } }, {}],
  ])("a target that is not editable keeps its selector facts %s", (_name, cause, facts) => {
    expect(serializePreviewAutomationError(scope, cause)).toEqual({
      _tag: "PreviewAutomationTargetNotEditableError",
      message: "Preview automation type request req-1 requires an editable target in tab tab-1.",
      detail: { ...scope, ...facts },
    });
  });

  it.each([
    ["the page's missed wait", { _tag: "PreviewAutomationTimeoutError", message: "Conditions did not match before the timeout." }, ": Conditions did not match before the timeout."],
    ["the desktop's own timeout", { _tag: "PreviewAutomationTimeoutError", message: "The page did not answer within 2500ms." }, ": The page did not answer within 2500ms."],
    ["a refused selector", { _tag: "PreviewAutomationInvalidSelectorError", message: "Invalid selector: a[", detail: { selectorLength: 2 } }, ": Invalid selector: a["],
    ["a plain error", new Error("boom"), ": boom"],
    ["an unknown tag", { _tag: "SomethingElse", message: "no" }, ": no"],
    ["a string", "refused", ": refused"],
    ["nothing to say", { _tag: "SomethingElse" }, "."],
    ["an empty message", new Error(""), "."],
  ])("%s becomes an execution error with the host's message and its own reason", (_name, cause, ending) => {
    expect(serializePreviewAutomationError(scope, cause)).toEqual({
      _tag: "PreviewAutomationExecutionError",
      message: `Preview automation type request req-1 failed on environment env thread thread-1 (tab tab-1)${ending}`,
      detail: scope,
    });
  });
});
