// The desktop's configuration for preview web views of an environment, loaded once and shared by every hosted view
// of that environment; reloaded every few minutes while read, dropped a while after its last reader.
import { Atom } from "@effect-atom/atom";
import type { DesktopPreviewBridge, DesktopPreviewWebviewConfig, EnvironmentId } from "@kavri/contracts";
import { Effect } from "effect";
import { previewBridge } from "./previewBridge.ts";

export const PREVIEW_WEBVIEW_CONFIG_FRESH_MS = 5 * 60_000;
export const PREVIEW_WEBVIEW_CONFIG_RETAIN_MS = 10 * 60_000;

export class PreviewWebviewBridgeUnavailableError extends Error {
  readonly _tag = "PreviewWebviewBridgeUnavailableError";
  constructor(readonly environmentId: string) {
    super(`Desktop preview configuration is unavailable for environment "${environmentId}".`);
    this.name = "PreviewWebviewBridgeUnavailableError";
  }
}

export class PreviewWebviewConfigLoadError extends Error {
  readonly _tag = "PreviewWebviewConfigLoadError";
  constructor(
    readonly environmentId: string,
    override readonly cause: unknown,
  ) {
    super(`Failed to load desktop preview configuration for environment "${environmentId}".`);
    this.name = "PreviewWebviewConfigLoadError";
  }
}

export function loadPreviewWebviewConfig(
  environmentId: string,
  bridge: DesktopPreviewBridge | null = previewBridge(),
): Effect.Effect<DesktopPreviewWebviewConfig, PreviewWebviewBridgeUnavailableError | PreviewWebviewConfigLoadError> {
  if (!bridge) return Effect.fail(new PreviewWebviewBridgeUnavailableError(environmentId));
  return Effect.tryPromise({
    try: () => bridge.getPreviewConfig(environmentId as EnvironmentId),
    catch: (cause) => new PreviewWebviewConfigLoadError(environmentId, cause),
  });
}

export const previewWebviewConfigAtom = Atom.family((environmentId: string) =>
  Atom.make((get: Atom.Context) => {
    const timer = setTimeout(() => get.refreshSelf(), PREVIEW_WEBVIEW_CONFIG_FRESH_MS);
    get.addFinalizer(() => clearTimeout(timer));
    return loadPreviewWebviewConfig(environmentId);
  }).pipe(Atom.setIdleTTL(PREVIEW_WEBVIEW_CONFIG_RETAIN_MS), Atom.withLabel(`preview:webview-config:${environmentId}`)),
);
