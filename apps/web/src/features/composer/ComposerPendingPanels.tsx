// What the composer shows while the agent waits for the user: an approval request with its four answers, or the
// questions of a user-input request, one at a time.
import type { ProviderApprovalDecision } from "@kavri/contracts";
import CheckIcon from "lucide-solid/icons/check";
import { createEffect, createMemo, createSignal, For, onCleanup, Show, type JSX } from "solid-js";
import { Button } from "../../ui/controls/button.tsx";
import { cn } from "../../lib/cn.ts";
import { SafeBoundary } from "../../ui/boundary/SafeBoundary.tsx";
import { ToolOutputBody, type PendingApproval, type PendingUserInput } from "../timeline/index.ts";
import {
  derivePendingUserInputProgress,
  isAutoAdvanceStillValid,
  shouldAdvanceOnOptionSelection,
  type PendingUserInputDrafts,
  type UserInputQuestion,
} from "./pendingUserInput.logic.ts";
import { describePendingApproval, multiSelectCommitText, pendingOptionKeyTarget, type PendingChangeDetail } from "./composerPending.logic.ts";

export const SINGLE_SELECT_AUTO_ADVANCE_MS = 200;

export interface ComposerPendingApprovalPanelProps {
  readonly approval: PendingApproval;
  readonly pendingCount: number;
  /** The folder the agent works in: paths read relative to it. */
  readonly workspaceRoot?: string | null;
}

// A request that cannot be shown fails alone: the answers beside the panel stay.
export function ComposerPendingApprovalPanel(props: ComposerPendingApprovalPanelProps): JSX.Element {
  return (
    <SafeBoundary name="Pending approval" message="Couldn't show this request." fallbackClass="mx-2 my-1">
      <PendingApprovalBody {...props} />
    </SafeBoundary>
  );
}

function PendingApprovalBody(props: ComposerPendingApprovalPanelProps): JSX.Element {
  const view = createMemo(() => describePendingApproval(props.approval, props.workspaceRoot ?? null));
  return (
    <div class="px-4 py-3.5 sm:px-5 sm:py-4" data-testid="pending-approval">
      <div class="flex flex-wrap items-center gap-x-2 gap-y-1">
        <span class="text-[10px] font-semibold uppercase tracking-[0.2em] text-muted-foreground">PENDING APPROVAL</span>
        <span class="min-w-0 text-sm font-medium [overflow-wrap:anywhere]" data-testid="pending-approval-summary">
          {view().summary}
        </span>
        <Show when={props.pendingCount > 1}>
          <span class="text-xs text-muted-foreground" data-testid="pending-approval-count">
            1/{props.pendingCount}
          </span>
        </Show>
      </div>
      <Show when={view().detail}>
        {(detail) => (
          <div class="mt-3 min-w-0 rounded-lg border border-border/65 bg-background/70 p-3">
            <div class="text-xs text-muted-foreground">{view().detailLabel}</div>
            <Show
              when={detail().kind === "change" && detail()}
              fallback={
                // `anywhere` also lets a long unbroken command wrap inside the box rather than widen the panel.
                <pre
                  class="mt-1 max-h-40 overflow-y-auto whitespace-pre-wrap font-mono text-xs [overflow-wrap:anywhere]"
                  aria-label={view().detailLabel}
                  data-approval-detail="complete"
                >
                  {detail().kind === "text" ? (detail() as { readonly text: string }).text : ""}
                </pre>
              }
            >
              {/* The change itself, as the work log's row shows it: the file, then its lines removed and added. */}
              <div class="mt-1 max-h-40 overflow-y-auto" aria-label={view().detailLabel} data-approval-detail="change">
                <ToolOutputBody workEntry={(detail() as PendingChangeDetail).entry} workspaceRoot={props.workspaceRoot ?? undefined} />
              </div>
            </Show>
          </div>
        )}
      </Show>
    </div>
  );
}

const APPROVAL_ACTIONS: ReadonlyArray<{
  readonly label: string;
  readonly variant: "ghost" | "destructive-outline" | "outline" | "default";
  readonly decision: ProviderApprovalDecision;
}> = [
  { label: "Cancel turn", variant: "ghost", decision: "cancel" },
  { label: "Decline", variant: "destructive-outline", decision: "decline" },
  { label: "Always allow this session", variant: "outline", decision: "acceptForSession" },
  { label: "Approve once", variant: "default", decision: "accept" },
];

export function ComposerPendingApprovalActions(props: {
  readonly requestId: string;
  readonly isResponding: boolean;
  readonly onRespondToApproval: (requestId: string, decision: ProviderApprovalDecision) => Promise<unknown> | void;
}): JSX.Element {
  return (
    <div class="flex flex-wrap items-center justify-end gap-2" data-testid="pending-approval-actions">
      <For each={APPROVAL_ACTIONS}>
        {(action) => (
          <Button
            type="button"
            size="sm"
            variant={action.variant}
            disabled={props.isResponding}
            onClick={() => void props.onRespondToApproval(props.requestId, action.decision)}
          >
            {action.label}
          </Button>
        )}
      </For>
    </div>
  );
}

export interface ComposerPendingUserInputPanelProps {
  readonly pendingUserInputs: ReadonlyArray<PendingUserInput>;
  readonly respondingRequestIds: ReadonlyArray<string>;
  readonly answers: PendingUserInputDrafts;
  readonly questionIndex: number;
  readonly showMultiSelectCommit?: boolean;
  readonly onToggleOption: (questionId: string, optionLabel: string) => void;
  readonly onAdvance: () => void;
}

export function ComposerPendingUserInputPanel(props: ComposerPendingUserInputPanelProps): JSX.Element {
  const active = () => props.pendingUserInputs[0] ?? null;
  const activeId = createMemo(() => active()?.requestId ?? null);
  // Keyed on the request id: a new request gets a fresh card, without an earlier card's pick or timer. A card that
  // fails leaves the composer's answer and stop actions.
  return (
    <Show when={activeId()} keyed>
      {(requestId) => (
        <SafeBoundary name="Pending question" message="Couldn't show this question." fallbackClass="mx-2 my-1">
          <ComposerPendingUserInputCard
            request={active()!}
            isResponding={props.respondingRequestIds.includes(requestId)}
            answers={props.answers}
            questionIndex={props.questionIndex}
            showMultiSelectCommit={props.showMultiSelectCommit ?? true}
            onToggleOption={props.onToggleOption}
            onAdvance={props.onAdvance}
          />
        </SafeBoundary>
      )}
    </Show>
  );
}

function ComposerPendingUserInputCard(props: {
  readonly request: PendingUserInput;
  readonly isResponding: boolean;
  readonly answers: PendingUserInputDrafts;
  readonly questionIndex: number;
  readonly showMultiSelectCommit: boolean;
  readonly onToggleOption: (questionId: string, optionLabel: string) => void;
  readonly onAdvance: () => void;
}): JSX.Element {
  const progress = createMemo(() => derivePendingUserInputProgress(props.request.questions, props.answers, props.questionIndex));
  const [optimistic, setOptimistic] = createSignal<{ questionId: string; label: string } | null>(null);
  let timer: ReturnType<typeof setTimeout> | undefined;
  const cancelTimer = () => {
    if (timer !== undefined) clearTimeout(timer);
    timer = undefined;
  };
  onCleanup(cancelTimer);

  createEffect(() => {
    const pick = optimistic();
    const question = progress().activeQuestion;
    if (!pick || !question || !shouldAdvanceOnOptionSelection(question)) return;
    const typedBlank = progress().customAnswer.trim() === "";
    if (pick.questionId !== question.id || (typedBlank && progress().selectedOptionLabels.includes(pick.label))) setOptimistic(null);
  });

  const handleOptionSelection = (questionId: string, label: string) => {
    props.onToggleOption(questionId, label);
    const question = progress().activeQuestion;
    if (!question || !shouldAdvanceOnOptionSelection(question)) return;
    setOptimistic({ questionId, label });
    cancelTimer();
    timer = setTimeout(() => {
      timer = undefined;
      if (isAutoAdvanceStillValid(props.request.questions, progress().questionIndex, questionId)) props.onAdvance();
    }, SINGLE_SELECT_AUTO_ADVANCE_MS);
  };

  createEffect(() => {
    const question = progress().activeQuestion;
    if (!question || props.isResponding) return;
    const onKeyDown = (event: KeyboardEvent) => {
      const index = pendingOptionKeyTarget(event, question.options.length);
      if (index === null) return;
      event.preventDefault();
      handleOptionSelection(question.id, question.options[index]!.label);
    };
    document.addEventListener("keydown", onKeyDown);
    onCleanup(() => document.removeEventListener("keydown", onKeyDown));
  });

  return (
    <Show when={progress().activeQuestion}>
      {(question) => (
        <QuestionBody
          question={question()}
          questionIndex={progress().questionIndex}
          questionCount={props.request.questions.length}
          isSelected={(label) => {
            const pick = optimistic();
            if (pick && pick.questionId === question().id && pick.label === label) return true;
            return progress().customAnswer.trim() === "" && progress().selectedOptionLabels.includes(label);
          }}
          isResponding={props.isResponding}
          onPick={(label) => handleOptionSelection(question().id, label)}
          commit={
            props.showMultiSelectCommit && !shouldAdvanceOnOptionSelection(question())
              ? {
                  text: multiSelectCommitText(progress().customAnswer, progress().selectedOptionLabels.length),
                  label: progress().isLastQuestion ? "Submit" : "Next question",
                  disabled: props.isResponding || (progress().isLastQuestion ? !progress().isComplete : !progress().canAdvance),
                  onCommit: props.onAdvance,
                }
              : null
          }
        />
      )}
    </Show>
  );
}

function QuestionBody(props: {
  readonly question: UserInputQuestion;
  readonly questionIndex: number;
  readonly questionCount: number;
  readonly isSelected: (label: string) => boolean;
  readonly isResponding: boolean;
  readonly onPick: (label: string) => void;
  readonly commit: { text: string; label: string; disabled: boolean; onCommit: () => void } | null;
}): JSX.Element {
  const single = () => shouldAdvanceOnOptionSelection(props.question);
  return (
    <div class="px-4 py-3.5 sm:px-5 sm:py-4" data-testid="pending-question">
      <div class="flex items-center gap-2">
        <span class="text-[11px] font-semibold uppercase tracking-[0.12em] text-secondary-label">{props.question.header}</span>
        <Show when={props.questionCount > 1}>
          <span class="rounded-full bg-muted px-1.5 text-[10px] text-muted-foreground" data-testid="question-counter">
            {props.questionIndex + 1}/{props.questionCount}
          </span>
        </Show>
      </div>
      <p class="mt-1 text-sm">{props.question.question}</p>
      <p class="mt-0.5 text-xs text-muted-foreground">{single() ? "Pick one option to continue." : "Pick any number of options, then continue."}</p>
      <div class="mt-2 flex flex-col gap-1" role={single() ? "radiogroup" : "group"} aria-label={props.question.header}>
        <For each={props.question.options}>
          {(option, index) => {
            const selected = () => props.isSelected(option.label);
            return (
              <button
                type="button"
                role={single() ? "radio" : "checkbox"}
                aria-checked={selected()}
                disabled={props.isResponding}
                class={cn(
                  "group flex w-full items-center gap-3 rounded-lg border px-3 py-2 text-left outline-none transition-all duration-150 focus-visible:border-primary/40 focus-visible:ring-1 focus-visible:ring-primary/25",
                  selected() ? "border-primary/30 bg-primary/8 text-foreground" : "border-transparent bg-muted/22 text-foreground/85 hover:border-border/45 hover:bg-muted/34",
                  props.isResponding ? "cursor-not-allowed opacity-50" : "cursor-pointer",
                )}
                onClick={() => props.onPick(option.label)}
              >
                <span
                  class={cn(
                    "flex size-4 shrink-0 items-center justify-center border",
                    single() ? "rounded-full" : "rounded-[5px]",
                    selected() ? "border-primary bg-primary text-primary-foreground" : "border-border",
                  )}
                  aria-hidden="true"
                >
                  <Show when={selected()}>
                    {single() ? <span class="size-1.5 rounded-full bg-primary-foreground" /> : <CheckIcon class="size-3" />}
                  </Show>
                </span>
                <span class="min-w-0 flex-1">
                  <span class="block text-sm">{option.label}</span>
                  <Show when={option.description && option.description !== option.label}>
                    <span class="block text-xs text-muted-foreground">{option.description}</span>
                  </Show>
                </span>
                <Show when={index() < 9}>
                  <kbd class="rounded border px-1 font-mono text-[10px] text-muted-foreground">{index() + 1}</kbd>
                </Show>
              </button>
            );
          }}
        </For>
      </div>
      <Show when={props.commit}>
        {(commit) => (
          <div class="mt-2 flex items-center justify-between gap-2">
            <span class="text-xs text-muted-foreground" data-testid="question-commit-text">
              {commit().text}
            </span>
            <Button type="button" size="sm" class="rounded-full" disabled={commit().disabled} onClick={() => commit().onCommit()}>
              {commit().label}
            </Button>
          </div>
        )}
      </Show>
    </div>
  );
}
