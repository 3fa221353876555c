// The automation host's own failures, and how any failure of a request becomes the error value the server hands to
// the agent: host errors as they are, a target that is not editable with its selector facts, anything else (the
// desktop's and the page's own failures included) as an execution error with the host's message, to which the
// failure's own reason is added: "The page did not answer…" or "Conditions did not match…" is what the agent can act on.
import type { PreviewAutomationOperation } from "@kavri/contracts";

const tab = (tabId: string | null) => tabId ?? "unassigned";

export abstract class PreviewAutomationHostError extends Error {
  abstract readonly _tag: string;
  /** The contract's tag the server and the agent see. */
  abstract readonly answerTag: string;
  /** The record's own fields, sent as the error's detail. */
  abstract readonly fields: object;
}

export class PreviewAutomationOverlayTimeoutError extends PreviewAutomationHostError {
  readonly _tag = "PreviewAutomationOverlayTimeoutError";
  readonly answerTag = "PreviewAutomationTimeoutError";
  constructor(readonly fields: { readonly requestId: string; readonly environmentId: string; readonly threadId: string; readonly timeoutMs: number }) {
    super(`Preview webview for request ${fields.requestId} on environment ${fields.environmentId} thread ${fields.threadId} did not register within ${fields.timeoutMs}ms.`);
  }
}

export class PreviewAutomationNavigationTimeoutError extends PreviewAutomationHostError {
  readonly _tag = "PreviewAutomationNavigationTimeoutError";
  readonly answerTag = "PreviewAutomationTimeoutError";
  constructor(
    readonly fields: {
      readonly requestId: string;
      readonly environmentId: string;
      readonly threadId: string;
      readonly tabId: string;
      readonly readiness: "domContentLoaded" | "load";
      readonly timeoutMs: number;
    },
  ) {
    super(
      `Preview navigation for request ${fields.requestId} on environment ${fields.environmentId} thread ${fields.threadId} tab ${fields.tabId} did not reach ${fields.readiness} readiness within ${fields.timeoutMs}ms.`,
    );
  }
}

export class PreviewAutomationViewportTimeoutError extends PreviewAutomationHostError {
  readonly _tag = "PreviewAutomationViewportTimeoutError";
  readonly answerTag = "PreviewAutomationTimeoutError";
  constructor(readonly fields: { readonly requestId: string; readonly environmentId: string; readonly threadId: string; readonly tabId: string; readonly timeoutMs: number }) {
    super(`Preview viewport for request ${fields.requestId} on environment ${fields.environmentId} thread ${fields.threadId} tab ${fields.tabId} was not rendered within ${fields.timeoutMs}ms.`);
  }
}

export class PreviewAutomationTargetUnavailableError extends PreviewAutomationHostError {
  readonly _tag = "PreviewAutomationTargetUnavailableError";
  readonly answerTag = "PreviewAutomationTabNotFoundError";
  constructor(
    readonly fields: {
      readonly requestId: string;
      readonly operation: PreviewAutomationOperation;
      readonly environmentId: string;
      readonly threadId: string;
      readonly tabId: string | null;
      readonly bridgeAvailable: boolean;
    },
  ) {
    super(
      `Preview automation target for ${fields.operation} request ${fields.requestId} is unavailable on environment ${fields.environmentId} thread ${fields.threadId} (tab ${tab(fields.tabId)}, bridge ${fields.bridgeAvailable ? "available" : "unavailable"}).`,
    );
  }
}

export type SelectorKind = "focused-element" | "locator" | "selector";

export class PreviewAutomationTargetNotEditableHostError extends PreviewAutomationHostError {
  readonly _tag = "PreviewAutomationTargetNotEditableHostError";
  readonly answerTag = "PreviewAutomationTargetNotEditableError";
  constructor(
    readonly fields: {
      readonly requestId: string;
      readonly operation: PreviewAutomationOperation;
      readonly environmentId: string;
      readonly threadId: string;
      readonly tabId: string | null;
      readonly selectorKind?: SelectorKind;
      readonly selectorLength?: number;
    },
  ) {
    super(`Preview automation ${fields.operation} request ${fields.requestId} requires an editable target in tab ${tab(fields.tabId)}.`);
  }
}

export interface PreviewAutomationScope {
  readonly requestId: string;
  readonly operation: PreviewAutomationOperation;
  readonly environmentId: string;
  readonly threadId: string;
  readonly tabId: string | null;
}

/** The text a failure gives for itself: an Error's or a tagged error value's message, a bare string. */
const reasonOf = (cause: unknown): string | null => {
  const text =
    typeof cause === "string"
      ? cause
      : typeof cause === "object" && cause !== null && typeof (cause as { message?: unknown }).message === "string"
        ? (cause as { message: string }).message
        : null;
  return text !== null && text.trim() !== "" ? text.trim() : null;
};

export class PreviewAutomationOperationError extends PreviewAutomationHostError {
  readonly _tag = "PreviewAutomationOperationError";
  readonly answerTag = "PreviewAutomationExecutionError";
  constructor(
    readonly fields: PreviewAutomationScope,
    override readonly cause?: unknown,
  ) {
    const where = `Preview automation ${fields.operation} request ${fields.requestId} failed on environment ${fields.environmentId} thread ${fields.threadId} (tab ${tab(fields.tabId)})`;
    const reason = reasonOf(cause);
    super(reason === null ? `${where}.` : `${where}: ${reason}`);
  }

  static fromCause(scope: PreviewAutomationScope, cause: unknown): PreviewAutomationHostError {
    if (cause instanceof PreviewAutomationHostError) return cause;
    const record = typeof cause === "object" && cause !== null ? (cause as Record<string, unknown>) : null;
    if (record?.["_tag"] === "PreviewAutomationTargetNotEditableError") {
      // The page reports what it looked for inside the error's detail; older builds put it on the error itself.
      const detail = typeof record["detail"] === "object" && record["detail"] !== null ? (record["detail"] as Record<string, unknown>) : {};
      const pick = (key: string) => record[key] ?? detail[key];
      const kind = pick("selectorKind");
      const length = pick("selectorLength");
      return new PreviewAutomationTargetNotEditableHostError({
        ...scope,
        ...(kind === "focused-element" || kind === "locator" || kind === "selector" ? { selectorKind: kind } : {}),
        ...(typeof length === "number" && Number.isInteger(length) && length >= 0 ? { selectorLength: length } : {}),
      });
    }
    return new PreviewAutomationOperationError(scope, cause);
  }
}

export interface SerializedAutomationError {
  readonly _tag: string;
  readonly message: string;
  readonly detail?: unknown;
}

export function serializePreviewAutomationHostError(error: PreviewAutomationHostError): SerializedAutomationError {
  const detail: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(error.fields)) {
    if (key === "_tag" || key === "cause" || key === "name" || key === "message" || key === "stack") continue;
    if (value !== undefined) detail[key] = value;
  }
  return { _tag: error.answerTag, message: error.message, ...(Object.keys(detail).length > 0 ? { detail } : {}) };
}

export const serializePreviewAutomationError = (scope: PreviewAutomationScope, cause: unknown): SerializedAutomationError =>
  serializePreviewAutomationHostError(PreviewAutomationOperationError.fromCause(scope, cause));
