// The narrow screen's collapsed composer: with a pending approval, the approval and its answers; with a pending
// question, the question, a "Write custom answer" row that expands the composer and, for a multi-choice question,
// the compact answer actions; otherwise one prompt row with a send button. Taps on its buttons keep focus where it
// was (pointer-down does not move it), so the composer expands only when asked.
import type { ProviderApprovalDecision } from "@kavri/contracts";
import ArrowUpIcon from "lucide-solid/icons/arrow-up";
import { Show, type JSX } from "solid-js";
import { Button } from "../../ui/controls/button.tsx";
import type { PendingApproval } from "../timeline/index.ts";
import { ComposerPendingApprovalActions, ComposerPendingApprovalPanel, ComposerPendingUserInputPanel, type ComposerPendingUserInputPanelProps } from "./ComposerPendingPanels.tsx";

const keepFocus = (event: PointerEvent) => event.preventDefault();

/** The band the pending controls of a collapsed composer sit in; focus inside it does not expand the composer. */
function CollapsedControlsBand(props: { readonly children: JSX.Element }): JSX.Element {
  return (
    <div data-chat-composer-collapsed-controls="true" class="flex flex-col">
      {props.children}
    </div>
  );
}

export function ComposerCollapsedApproval(props: {
  readonly approval: PendingApproval;
  readonly pendingCount: number;
  readonly isResponding: boolean;
  readonly onRespondToApproval: (requestId: string, decision: ProviderApprovalDecision) => Promise<unknown> | void;
}): JSX.Element {
  return (
    <CollapsedControlsBand>
      <ComposerPendingApprovalPanel approval={props.approval} pendingCount={props.pendingCount} />
      <div class="flex justify-end px-2.5 pb-2.5">
        <ComposerPendingApprovalActions requestId={props.approval.requestId} isResponding={props.isResponding} onRespondToApproval={props.onRespondToApproval} />
      </div>
    </CollapsedControlsBand>
  );
}

export function ComposerCollapsedQuestion(props: {
  readonly panel: Omit<ComposerPendingUserInputPanelProps, "showMultiSelectCommit">;
  readonly customAnswer: string;
  readonly multiSelect: boolean;
  readonly compactActions: () => JSX.Element;
  readonly onExpand: () => void;
}): JSX.Element {
  return (
    <CollapsedControlsBand>
      <ComposerPendingUserInputPanel {...props.panel} showMultiSelectCommit={false} />
      <div data-chat-composer-mobile-pending-compact="true" class="flex items-center gap-2 px-3 pb-3">
        <button
          type="button"
          aria-label="Write custom answer"
          class="min-w-0 flex-1 truncate rounded-lg border border-dashed px-3 py-2 text-left text-sm text-muted-foreground"
          onPointerDown={keepFocus}
          onClick={() => props.onExpand()}
        >
          <Show when={props.customAnswer.trim()} fallback="Write custom answer">
            {(answer) => <span class="text-foreground">{answer()}</span>}
          </Show>
        </button>
        <Show when={props.multiSelect}>{props.compactActions()}</Show>
      </div>
    </CollapsedControlsBand>
  );
}

export function ComposerCollapsedPromptRow(props: {
  readonly prompt: string;
  readonly providerAvailable: boolean;
  readonly sendDisabled: boolean;
  readonly onExpand: () => void;
  readonly onSend: (event: MouseEvent) => void;
}): JSX.Element {
  return (
    <div class="flex items-center gap-2 p-2">
      <button type="button" aria-label="Expand composer" class="min-w-0 flex-1 truncate px-2 text-left text-sm" onPointerDown={keepFocus} onClick={() => props.onExpand()}>
        <Show when={props.providerAvailable} fallback={"Enable a provider in Settings"}>
          <Show when={props.prompt.trim()} fallback={<span class="text-placeholder">Ask anything...</span>}>
            {(text) => text()}
          </Show>
        </Show>
      </button>
      <Button
        type="button"
        size="icon"
        class="rounded-full"
        aria-label="Send message"
        disabled={props.sendDisabled}
        onPointerDown={keepFocus}
        onClick={(event: MouseEvent) => {
          event.stopPropagation();
          props.onSend(event);
        }}
      >
        <ArrowUpIcon />
      </Button>
    </div>
  );
}
