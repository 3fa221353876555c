// The work log's rows: one compact line per tool call that opens into its output, the spawn row that
// summarises a batch of agents, and the toggle that shows a group's earlier calls.
import type { JSX } from "solid-js";
import { createMemo, createSignal, For, Match, on, createEffect, Show, Switch, untrack } from "solid-js";
import { Dynamic } from "solid-js/web";
import BotIcon from "lucide-solid/icons/bot";
import CheckIcon from "lucide-solid/icons/check";
import ChevronRightIcon from "lucide-solid/icons/chevron-right";
import CircleAlertIcon from "lucide-solid/icons/circle-exclamation-point";
import EyeIcon from "lucide-solid/icons/eye";
import GlobeIcon from "lucide-solid/icons/globe";
import HammerIcon from "lucide-solid/icons/hammer";
import MessageCircleIcon from "lucide-solid/icons/message-circle";
import SquarePenIcon from "lucide-solid/icons/square-pen";
import TerminalIcon from "lucide-solid/icons/terminal";
import WrenchIcon from "lucide-solid/icons/wrench";
import XIcon from "lucide-solid/icons/x";
import ZapIcon from "lucide-solid/icons/zap";
import type { MessagesTimelineRow } from "./MessagesTimeline.logic.ts";
import {
  agentRoleLabel,
  agentStatusDotClass,
  agentTimelineHref,
  buildToolCallExpandedBody,
  summarizeAgentSpawn,
  summarizeWorkGroup,
  toolOutputSurface,
  workEntryHeadingAndPreview,
  workEntryHeadingTone,
  workEntryIconName,
  workEntryToneClass,
  workGroupToggleLabel,
  type WorkEntryIconName,
} from "./timelineRows.logic.ts";
import { isFreshRow } from "./userRow.logic.ts";
import { SafeBoundary } from "../../ui/boundary/SafeBoundary.tsx";
import { Button } from "../../ui/controls/button.tsx";
import { FAILED_START_RETRY_LABEL } from "./failedStart.logic.ts";
import { SuccessCheck } from "../../ui/effects/MotionText.tsx";
import { Tooltip, TooltipPopup, TooltipTrigger } from "../../ui/popups/tooltip.tsx";
import { cn } from "../../lib/cn.ts";
import {
  workEntryIndicatesToolFailure,
  workEntryIndicatesToolSuccess,
  type AgentSpawn,
  type WorkLogEntry,
} from "./activity/workLog.ts";
import { useTimelineRow } from "./timelineRowContext.tsx";
import { ReasoningStream, StreamingWords } from "./StreamingWords.tsx";
import { LiveTokenCount } from "./liveLabels.tsx";
import { ThinkingIndicator } from "../../ui/effects/ThinkingOrb.tsx";

/** A folded live reasoning row shows the tail of its text once the text is longer than the preview can hold. */
const LIVE_REASONING_TAIL_MIN_CHARS = 60;
import { ToolOutputBody } from "./ToolOutputBody.tsx";

const ICONS: Readonly<Record<WorkEntryIconName, (props: { class?: string }) => JSX.Element>> = {
  bot: BotIcon,
  check: CheckIcon,
  "circle-alert": CircleAlertIcon,
  eye: EyeIcon,
  globe: GlobeIcon,
  hammer: HammerIcon,
  "message-circle": MessageCircleIcon,
  "square-pen": SquarePenIcon,
  terminal: TerminalIcon,
  wrench: WrenchIcon,
  x: XIcon,
  zap: ZapIcon,
};

export function WorkGroupSection(props: { readonly groupedEntries: ReadonlyArray<WorkLogEntry> }): JSX.Element {
  const summary = createMemo(() => summarizeWorkGroup(props.groupedEntries));
  // keyed by entry id, so an entry that updates keeps its row and its open state
  const ids = createMemo(() => summary().entries.map((entry) => entry.id), [], {
    equals: (a, b) => a.length === b.length && a.every((id, i) => id === b[i]),
  });
  const last = new Map<string, WorkLogEntry>();
  const entryOf = (id: string) => {
    const found = summary().entries.find((entry) => entry.id === id);
    if (found) last.set(id, found);
    return found ?? last.get(id)!;
  };
  return (
    <Show when={summary().entries.length > 0}>
      <section aria-label={summary().label} class="flex flex-col gap-0.5">
        <Show when={summary().mixed}>
          <div class="text-[11px] uppercase tracking-wide text-muted-foreground/70">{summary().label}</div>
        </Show>
        <For each={ids()}>
          {(id) => {
            const entry = () => entryOf(id);
            return (
              <SafeBoundary name="Timeline work entry">
                <Show when={entry().agentSpawn} fallback={<WorkEntryRow entry={entry()} />}>
                  {(spawn) => <SpawnRow spawn={spawn()} />}
                </Show>
              </SafeBoundary>
            );
          }}
        </For>
      </section>
    </Show>
  );
}

export function WorkGroupToggleTimelineRow(props: { readonly row: Extract<MessagesTimelineRow, { kind: "work-toggle" }> }): JSX.Element {
  const context = useTimelineRow();
  return (
    <button
      type="button"
      data-scroll-anchor-ignore=""
      aria-expanded={props.row.expanded}
      class="flex items-center gap-1 py-0.5 text-xs text-muted-foreground hover:text-foreground"
      onClick={() => context.onToggleWorkGroup(props.row.groupId, props.row.id)}
    >
      <ChevronRightIcon class={cn("size-3.5 transition-transform", props.row.expanded && "rotate-90")} aria-hidden="true" />
      <span>{workGroupToggleLabel(props.row)}</span>
    </button>
  );
}

function StatusMark(props: { readonly entry: WorkLogEntry }): JSX.Element {
  const failed = () => workEntryIndicatesToolFailure(props.entry);
  const succeeded = () => !failed() && workEntryIndicatesToolSuccess(props.entry);
  // the check animates only when the row turns successful in front of the reader
  const [animate, setAnimate] = createSignal(false);
  createEffect(
    on(succeeded, (now, before) => {
      if (before === false && now) setAnimate(true);
    }),
  );
  return (
    <Switch>
      <Match when={failed()}>
        <Tooltip>
          <TooltipTrigger
            render={(p) => <span {...p} role="img" aria-label="Tool call failed" tabIndex={-1} data-status-mark="failed" class="text-destructive" />}
          >
            <XIcon class="size-3.5" aria-hidden="true" />
          </TooltipTrigger>
          <TooltipPopup>Failed</TooltipPopup>
        </Tooltip>
      </Match>
      <Match when={succeeded()}>
        <Tooltip>
          <TooltipTrigger render={(p) => <span {...p} data-status-mark="completed" class="text-success" />}>
            <SuccessCheck animate={animate()} class="size-3.5" />
          </TooltipTrigger>
          <TooltipPopup>Completed</TooltipPopup>
        </Tooltip>
      </Match>
    </Switch>
  );
}

function WorkEntryRow(props: { readonly entry: WorkLogEntry }): JSX.Element {
  const context = useTimelineRow();
  const [expanded, setExpanded] = createSignal(untrack(() => context.autoExpandToolDetails));
  const fresh = untrack(() => isFreshRow(props.entry.createdAt));
  const text = createMemo(() => workEntryHeadingAndPreview(props.entry, context.workspaceRoot));
  const expandable = createMemo(() => buildToolCallExpandedBody(props.entry, context.workspaceRoot) !== null);
  const headingTone = () => workEntryHeadingTone(props.entry);
  const toggle = () => {
    if (expandable()) setExpanded(!expanded());
  };
  const surface = () => toolOutputSurface(props.entry);
  // A reasoning block still streaming in a running turn: the thinking indicator, its live token count and its words.
  const liveThinking = () => props.entry.tone === "thinking" && props.entry.toolLifecycleStatus === "inProgress" && context.activeTurnInProgress;
  return (
    <div class={cn("min-w-0", fresh && "timeline-row-enter")} data-work-entry-id={props.entry.id} data-live-thinking={liveThinking() ? "true" : undefined}>
      <div
        role={expandable() ? "button" : undefined}
        tabIndex={expandable() ? 0 : undefined}
        aria-expanded={expandable() ? expanded() : undefined}
        aria-label={text().accessibleText}
        data-work-row=""
        class={cn(
          "flex min-w-0 items-center gap-2 rounded-md px-1 py-0.5 text-xs",
          expandable() && "cursor-pointer hover:bg-accent/60 focus-visible:outline-1 focus-visible:outline-ring",
        )}
        onClick={toggle}
        onKeyDown={(event) => {
          if (event.key === "Enter" || event.key === " ") {
            event.preventDefault();
            toggle();
          }
        }}
      >
        <Show
          when={liveThinking()}
          fallback={<Dynamic component={ICONS[workEntryIconName(props.entry)]} class={cn("size-3.5 shrink-0", workEntryToneClass(props.entry))} />}
        >
          <span class="flex size-3.5 shrink-0 items-center justify-center" data-thinking-indicator="">
            <ThinkingIndicator phase="thinking" small />
          </span>
        </Show>
        <span
          class={cn(
            "shrink-0 font-medium",
            headingTone() === "warning" && "text-warning",
            headingTone() === "destructive" && "text-destructive",
          )}
        >
          {text().heading}
        </span>
        <Show when={liveThinking() && props.entry.estimatedTokens}>
          {(tokens) => (
            <span class="shrink-0 tabular-nums text-[11px] text-muted-foreground" data-thinking-tokens="">
              <LiveTokenCount value={tokens()} />
            </span>
          )}
        </Show>
        <Show when={text().preview}>
          {(preview) => (
            <Show when={liveThinking()} fallback={<span class="min-w-0 truncate font-mono text-[11px] text-muted-foreground">{preview()}</span>}>
              <StreamingWords text={preview()} class="min-w-0 truncate font-mono text-[11px] text-muted-foreground" />
            </Show>
          )}
        </Show>
        <span class="ml-auto flex shrink-0 items-center">
          <StatusMark entry={props.entry} />
        </span>
      </div>
      <Show when={context.failedStartRetry?.activityId === props.entry.id ? context.failedStartRetry : null}>
        {(retry) => (
          <div class="mt-1 mb-1 ml-5.5" data-failed-start-retry="">
            <Button size="xs" variant="outline" onClick={() => context.onRetryFailedStart?.(retry())}>
              {FAILED_START_RETRY_LABEL}
            </Button>
          </div>
        )}
      </Show>
      <Show when={liveThinking() && !expanded() && (props.entry.detail?.length ?? 0) > LIVE_REASONING_TAIL_MIN_CHARS && props.entry.detail}>
        {(text) => <ReasoningStream text={text()} lines={2} class="ml-6 text-xs text-muted-foreground" />}
      </Show>
      <Show when={expandable() && expanded()}>
        <div
          class={cn("mt-1 mb-1 ml-2 flex gap-2 border-l-2 pl-2", surface() === "Failed" ? "border-destructive/60" : "border-border")}
          data-tool-pane={surface()}
          onClick={(event) => event.stopPropagation()}
        >
          <div class="min-w-0 flex-1">
            <div class={cn("mb-1 text-[11px] font-medium", surface() === "Failed" ? "text-destructive" : "text-muted-foreground")}>{surface()}</div>
            <div class="max-h-64 overflow-auto rounded-md bg-muted/40 p-2">
              <ToolOutputBody workEntry={props.entry} workspaceRoot={context.workspaceRoot} theme={context.resolvedTheme} />
            </div>
          </div>
        </div>
      </Show>
    </div>
  );
}

function SpawnRow(props: { readonly spawn: AgentSpawn }): JSX.Element {
  const context = useTimelineRow();
  const summary = createMemo(() => summarizeAgentSpawn(props.spawn, context.agentPanelModel));
  return (
    <div class="rounded-md border border-border px-2.5 py-2 text-xs" data-spawn-row="">
      <div class="flex items-center gap-2">
        <span class={cn("size-2 shrink-0 rounded-full", summary().dotClass)} aria-hidden="true" />
        <span class="font-medium">{summary().lead}</span>
        <Show when={summary().workflowName}>{(name) => <span class="text-muted-foreground">· {name()}</span>}</Show>
        <span class="text-muted-foreground">{summary().status}</span>
        <Show when={summary().tokenLabel}>{(label) => <span class="ml-auto tabular-nums text-muted-foreground">{label()}</span>}</Show>
      </div>
      <Show when={summary().listed.length > 0}>
        <ul class="mt-1.5 flex flex-col gap-0.5">
          <For each={summary().listed}>
            {(agent) => {
              const role = () => agentRoleLabel(agent.role, agent.title);
              const body = (
                <>
                  <span class={cn("size-1.5 shrink-0 rounded-full", agentStatusDotClass(agent.status))} aria-hidden="true" />
                  <span class="truncate">{agent.title}</span>
                  <Show when={role()}>{(r) => <span class="font-mono text-[10px] text-muted-foreground">{r()}</span>}</Show>
                  <Show when={summary().narration.get(agent.id)}>
                    {(line) => (
                      <span class="min-w-0 truncate text-muted-foreground" data-spawn-agent-narration="">
                        {line()}
                      </span>
                    )}
                  </Show>
                </>
              );
              return (
                <li data-spawn-agent={agent.id}>
                  <Show when={context.threadRef} fallback={<span class="flex items-center gap-1.5">{body}</span>}>
                    {(ref) => (
                      <a
                        class="flex items-center gap-1.5 rounded hover:bg-accent/60"
                        href={`#${agentTimelineHref(ref(), agent.id)}`}
                        onClick={(event) => {
                          if (event.button !== 0 || event.metaKey || event.ctrlKey || event.shiftKey || event.altKey || !context.onOpenAgent) return;
                          event.preventDefault();
                          context.onOpenAgent(ref(), agent.id);
                        }}
                      >
                        {body}
                      </a>
                    )}
                  </Show>
                </li>
              );
            }}
          </For>
          <Show when={summary().moreLabel}>{(more) => <li class="text-muted-foreground">{more()}</li>}</Show>
        </ul>
      </Show>
    </div>
  );
}
