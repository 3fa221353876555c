// A spawned agent's own work as a sub-thread: a breadcrumb back to the parent, the agent's status, clock,
// model, tokens and tools, Stop and Background while it runs, and its narration and tool rows in the same
// timeline the parent uses (or the provider's stored transcript when no narration was published).
import type { ScopedThreadRef } from "@kavri/client-runtime";
import {
  foldSubagentActivities,
  formatSubagentModelLabel,
  isActiveSubagentStatus,
  type RuntimeSubagent,
} from "@kavri/client-runtime/state/agentRoster";
import type { RuntimeTaskId, ThreadId } from "@kavri/contracts";
import BotIcon from "lucide-solid/icons/bot";
import { createMemo, createSignal, For, onCleanup, Show, type JSX } from "solid-js";
import { countAgentMessageActivities, deriveAgentTimelineEntries } from "./agentTimeline.logic.ts";
import {
  AGENT_SETTLED_DOT_CLASS,
  AGENT_STATUS_LABELS,
  agentRoleChip,
  elapsedBetween,
  formatAgentTokens,
  formatAgentToolUses,
  keyStoredTranscript,
  storedTranscriptClass,
  storedTranscriptText,
} from "./agentThreadView.logic.ts";
import { useAppAtoms } from "../../state/appAtomsContext.tsx";
import { useAtomRegistry } from "../../lib/atomRegistry.tsx";
import { ThinkingIndicator } from "../../ui/effects/ThinkingOrb.tsx";
import { cn } from "../../lib/cn.ts";
import { createClientSetting } from "../../state/settingsAccessors.ts";
import { derivePhase, MessagesTimeline } from "../timeline/index.ts";
import { createStoredAgentTranscript, createThread } from "./state.ts";

export interface AgentThreadViewProps {
  readonly threadRef: ScopedThreadRef;
  readonly taskId: string;
  readonly resolvedTheme?: "light" | "dark" | undefined;
  readonly parentHref: string;
  readonly onOpenParent?: (() => void) | undefined;
  readonly onOpenAgent?: ((threadRef: ScopedThreadRef, taskId: string) => void) | undefined;
}

const plainLeftClick = (event: MouseEvent) => event.button === 0 && !event.metaKey && !event.ctrlKey && !event.shiftKey && !event.altKey;

export function AgentThreadView(props: AgentThreadViewProps): JSX.Element {
  const atoms = useAppAtoms();
  const registry = useAtomRegistry();
  const routed = createThread(() => props.threadRef);
  const thread = routed.thread;
  const transcript = createStoredAgentTranscript(() => props.threadRef, () => props.taskId);
  const agent = createMemo<RuntimeSubagent | null>(() => {
    const current = thread();
    if (!current) return null;
    return foldSubagentActivities(current.activities, { sessionLive: derivePhase(current.session) !== "disconnected" }).find((candidate) => candidate.id === props.taskId) ?? null;
  });
  const entries = createMemo(() => deriveAgentTimelineEntries(thread(), props.taskId));
  const narrated = createMemo(() => countAgentMessageActivities(thread()?.activities ?? [], props.taskId) > 0);
  const active = () => (agent() ? isActiveSubagentStatus(agent()!.status) : false);
  const [now, setNow] = createSignal(Date.now());
  const clock = setInterval(() => setNow(Date.now()), 1000);
  onCleanup(() => clearInterval(clock));
  const elapsed = () => {
    const current = agent();
    if (!current) return "";
    return elapsedBetween(current.startedAt, active() ? null : current.completedAt, now());
  };
  const [controlling, setControlling] = createSignal(false);
  const control = async (action: "background" | "stop") => {
    setControlling(true);
    await atoms.threadEnvironment.controlAgent.run(registry, {
      environmentId: props.threadRef.environmentId,
      input: { threadId: props.threadRef.threadId as ThreadId, taskId: props.taskId as RuntimeTaskId, action },
    } as never);
    setControlling(false);
  };
  const [atEnd, setAtEnd] = createSignal(true);
  const timestampFormat = createClientSetting((client) => client.timestampFormat);
  const autoExpandToolDetails = createClientSetting((client) => client.autoExpandToolDetails);
  const agentTitle = () => agent()?.title || props.taskId;
  const role = () => (agent() ? agentRoleChip(agent()!.role, agent()!.title) : null);
  const storedEntries = createMemo(() => {
    const stored = transcript();
    return stored && stored.entries.length > 0 ? keyStoredTranscript(stored.entries) : null;
  });

  return (
    <section class="flex min-h-0 flex-1 flex-col" data-agent-thread-view="">
      <header class="flex shrink-0 flex-col gap-1 border-b border-border px-4 py-2.5 text-sm">
        <nav class="flex items-center gap-1 text-xs text-muted-foreground">
          <a
            href={`#${props.parentHref}`}
            class="hover:text-foreground"
            onClick={(event) => {
              if (!plainLeftClick(event) || !props.onOpenParent) return;
              event.preventDefault();
              props.onOpenParent();
            }}
          >
            {thread()?.title || "Thread"}
          </a>
          <span aria-hidden="true">/</span>
          <span class="truncate">{agentTitle()}</span>
        </nav>
        <div class="flex items-center gap-2">
          <BotIcon class="size-4" aria-hidden="true" />
          <span class="font-medium">{agentTitle()}</span>
          <Show when={role()}>{(r) => <span class="rounded bg-muted px-1.5 font-mono text-[11px]">{r()}</span>}</Show>
          <Show when={active()}>
            <span class="ml-auto flex gap-1.5">
              <button
                type="button"
                title="Let this agent keep running and continue the turn"
                disabled={controlling()}
                class="rounded-md border border-border px-2 py-0.5 text-xs hover:bg-accent disabled:opacity-50"
                onClick={() => void control("background")}
              >
                Background
              </button>
              <button
                type="button"
                title="Stop this agent"
                disabled={controlling()}
                class="rounded-md border border-border px-2 py-0.5 text-xs hover:bg-accent disabled:opacity-50"
                onClick={() => void control("stop")}
              >
                Stop
              </button>
            </span>
          </Show>
        </div>
        <div class="flex items-center gap-2 text-xs text-muted-foreground" data-agent-status="">
          <Show when={agent()} fallback={<span>Agent not found on this thread</span>}>
            {(current) => (
              <>
                <Show when={active()} fallback={<span class={cn("size-2 rounded-full", AGENT_SETTLED_DOT_CLASS[current().status])} aria-hidden="true" />}>
                  <ThinkingIndicator small phase="tool" />
                </Show>
                <span>{AGENT_STATUS_LABELS[current().status]}</span>
                <Show when={elapsed()}>{(text) => <span class="tabular-nums">{text()}</span>}</Show>
                <Show when={formatSubagentModelLabel(current().model, current().effort)}>{(label) => <span>{label()}</span>}</Show>
                <span class="tabular-nums">{formatAgentTokens(current().usage)}</span>
                <span class="tabular-nums">{formatAgentToolUses(current().usage?.toolUses)}</span>
              </>
            )}
          </Show>
        </div>
      </header>
      <Show
        when={narrated() || !storedEntries()}
        fallback={
          <div class="min-h-0 flex-1 overflow-y-auto px-4 py-3" data-stored-transcript="">
            <div class="mx-auto flex max-w-3xl flex-col gap-2 text-sm">
              <For each={storedEntries()}>{(entry) => <p class={cn("whitespace-pre-wrap", storedTranscriptClass(entry))}>{storedTranscriptText(entry)}</p>}</For>
            </div>
          </div>
        }
      >
        <Show
          when={entries().length > 0}
          fallback={
            <p class="m-auto text-sm text-muted-foreground">{routed.loaded() ? "Nothing recorded for this agent yet." : "Loading this thread..."}</p>
          }
        >
          <Show when={props.taskId} keyed>
            <MessagesTimeline
              isWorking={false}
              activeTurnInProgress={active()}
              activeTurnStartedAt={agent()?.startedAt ?? null}
              timelineEntries={entries()}
              latestTurn={null}
              runningTurnId={null}
              routeThreadKey={`${props.threadRef.environmentId}:${props.threadRef.threadId}:agent:${props.taskId}`}
              activeThreadEnvironmentId={props.threadRef.environmentId}
              markdownCwd={routed.workspaceRoot()}
              workspaceRoot={routed.workspaceRoot()}
              resolvedTheme={props.resolvedTheme}
              timestampFormat={timestampFormat()}
              autoExpandToolDetails={autoExpandToolDetails()}
              liveFollowEnabled={atEnd()}
              onIsAtEndChange={setAtEnd}
              onOpenAgent={props.onOpenAgent}
            />
          </Show>
        </Show>
      </Show>
    </section>
  );
}
