// The composer as a region that may fail on its own. Its failure note keeps what ends or answers the turn: the
// answers of the pending approval and, while the turn runs, Stop. Retry mounts the composer again, and so does a
// change of what it failed on (another thread, another request), so answering from the note brings it back.
import type { ProviderApprovalDecision } from "@kavri/contracts";
import { createEffect, ErrorBoundary, on, Show, type JSX } from "solid-js";
import { boundaryServices, StaleChunkError } from "../../ui/boundary/boundaryServices.ts";
import { SafeBoundaryFallback, StaleChunkFallback } from "../../ui/boundary/SafeBoundary.tsx";
import type { PendingApproval } from "../timeline/index.ts";
import { ComposerPendingApprovalActions } from "./ComposerPendingPanels.tsx";
import { ComposerPrimaryActions } from "./ComposerPrimaryActions.tsx";

const COMPOSER_FAILED_MESSAGE = "Couldn't render the composer.";

/** What the note needs to end or answer the turn without the composer. */
export interface ComposerTurnControls {
  /** The thread (or draft) the composer shows; a new one mounts the composer again. */
  readonly key: () => string;
  readonly activePendingApproval: () => PendingApproval | null;
  readonly respondingRequestIds: () => ReadonlyArray<string>;
  readonly onRespondToApproval: (requestId: string, decision: ProviderApprovalDecision) => Promise<unknown> | void;
  readonly isRunning: () => boolean;
  readonly isConnecting: () => boolean;
  readonly onInterrupt: () => void;
  readonly onStopSession: () => void;
}

function ComposerFailed(props: { readonly error: unknown; readonly reset: () => void; readonly controls: ComposerTurnControls }): JSX.Element {
  const services = boundaryServices();
  services.reportRenderError("Composer", props.error);
  // What the note failed on: once it changes, the composer gets another go by itself.
  createEffect(on([props.controls.key, () => props.controls.activePendingApproval()?.requestId ?? null], () => props.reset(), { defer: true }));
  if (services.isChunkLoadError(props.error)) {
    return <StaleChunkFallback name="Composer" buildChanged={props.error instanceof StaleChunkError ? props.error.buildChanged : null} />;
  }
  return (
    <div class="rounded-[20px] border bg-card shadow-xs" data-composer-failed="">
      <SafeBoundaryFallback name="Composer" message={COMPOSER_FAILED_MESSAGE} onRetry={props.reset} />
      <Show when={props.controls.activePendingApproval()}>
        {(approval) => (
          <div class="px-2.5 pb-2.5">
            <ComposerPendingApprovalActions
              requestId={approval().requestId}
              isResponding={props.controls.respondingRequestIds().includes(approval().requestId)}
              onRespondToApproval={props.controls.onRespondToApproval}
            />
          </div>
        )}
      </Show>
      <Show when={!props.controls.activePendingApproval() && (props.controls.isRunning() || props.controls.isConnecting())}>
        <div class="flex justify-end px-2.5 pb-2.5">
          <ComposerPrimaryActions
            compact={false}
            pendingAction={null}
            isRunning={props.controls.isRunning()}
            isSendBusy={false}
            sendDisabledReason={null}
            isConnecting={props.controls.isConnecting()}
            isEnvironmentUnavailable={false}
            isPreparingWorktree={false}
            hasSendableContent={false}
            onPreviousPendingQuestion={() => undefined}
            onInterrupt={props.controls.onInterrupt}
            onStopSession={props.controls.onStopSession}
          />
        </div>
      </Show>
    </div>
  );
}

export function ComposerBoundary(props: { readonly controls: ComposerTurnControls; readonly children: JSX.Element }): JSX.Element {
  return <ErrorBoundary fallback={(error, reset) => <ComposerFailed error={error} reset={reset} controls={props.controls} />}>{props.children}</ErrorBoundary>;
}
