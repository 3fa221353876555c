// The sub-agents of a thread as a quiet indented group under its card: a header that counts the fan-out and folds
// it, and one row per agent with its status, title, clock and a muted detail line.
import CheckIcon from "lucide-solid/icons/check";
import ChevronDownIcon from "lucide-solid/icons/chevron-down";
import EraserIcon from "lucide-solid/icons/eraser";
import ListFilterIcon from "lucide-solid/icons/list-filter";
import { createMemo, For, Show } from "solid-js";
import {
  agentDetailLine,
  agentIndentRem,
  agentStatusLabel,
  deriveSidebarAgentGroup,
  isLiveAgentStatus,
  nextClearedTaskIds,
  type AgentProviderModel,
  type SidebarAgentEntry,
} from "./SidebarAgentRows.logic.ts";
import { ThinkingIndicator } from "../../ui/effects/ThinkingOrb.tsx";
import { Tooltip, TooltipPopup, TooltipTrigger } from "../../ui/popups/tooltip.tsx";
import { cn } from "../../lib/cn.ts";
import { ElapsedClock } from "./clocks.tsx";

/** The per-device choices of the agent groups (kept in the UI state store). */
export interface SidebarAgentPreferences {
  readonly collapsedByThreadKey: () => Readonly<Record<string, boolean>>;
  readonly runningOnly: () => boolean;
  readonly clearedByThreadKey: () => Readonly<Record<string, ReadonlyArray<string>>>;
  readonly setCollapsed: (threadKey: string, collapsed: boolean) => void;
  readonly setRunningOnly: (flag: boolean) => void;
  readonly setCleared: (threadKey: string, taskIds: ReadonlyArray<string>) => void;
}

export interface SidebarAgentRowsProps {
  readonly environmentId: string;
  readonly threadId: string;
  readonly threadKey: string;
  readonly agents: ReadonlyArray<SidebarAgentEntry>;
  readonly activeTaskId: string | null;
  readonly providerModels: ReadonlyArray<AgentProviderModel>;
  readonly parentEffort: string | null;
  readonly preferences: SidebarAgentPreferences;
  readonly onOpenAgent: (environmentId: string, threadId: string, taskId: string) => void;
}

const SETTLED_DOT: Readonly<Record<string, string>> = {
  idle: "bg-muted-foreground/50",
  completed: "bg-success",
  failed: "bg-destructive",
  cancelled: "bg-muted-foreground/60",
  interrupted: "bg-muted-foreground/60",
};

export function SidebarAgentRows(props: SidebarAgentRowsProps) {
  const cleared = () => props.preferences.clearedByThreadKey()[props.threadKey] ?? [];
  const group = createMemo(() =>
    deriveSidebarAgentGroup({
      agents: props.agents,
      runningOnly: props.preferences.runningOnly(),
      clearedTaskIds: cleared(),
      collapsedOverride: props.preferences.collapsedByThreadKey()[props.threadKey],
    }),
  );
  const runningOnly = () => props.preferences.runningOnly();
  const agentsById = createMemo(() => new Map<string, SidebarAgentEntry>(group().visibleAgents.map((agent) => [agent.taskId, agent])));
  const visibleTaskIds = createMemo(
    () => group().visibleAgents.map((agent) => agent.taskId as string),
    undefined,
    { equals: (a, b) => a.length === b.length && a.every((id, index) => id === b[index]) },
  );
  return (
    <Show when={!group().isEmpty}>
      <div data-slot="sidebar-agent-group" class="ml-4 border-l border-border/60 pl-1" role="group" aria-label="Agents">
        <div class="group/agents flex h-6 items-center gap-1 pr-1">
          <button
            type="button"
            aria-expanded={group().expanded}
            class="flex min-w-0 flex-1 items-center gap-1 rounded px-1 text-left text-[11px] text-muted-foreground hover:text-foreground"
            onClick={() => props.preferences.setCollapsed(props.threadKey, group().expanded)}
          >
            <ChevronDownIcon class={cn("size-3 shrink-0 transition-transform", !group().expanded && "-rotate-90")} />
            <span class="truncate">{group().headerLabel}</span>
          </button>
          <Tooltip>
            <TooltipTrigger
              render={(trigger) => (
                <button
                  {...trigger}
                  type="button"
                  aria-label="Running only"
                  aria-pressed={runningOnly()}
                  class={cn(
                    "inline-flex size-5 items-center justify-center rounded text-muted-foreground hover:text-foreground",
                    runningOnly() ? "flex text-foreground" : "opacity-0 group-hover/agents:opacity-100 focus-visible:opacity-100",
                  )}
                  onClick={() => props.preferences.setRunningOnly(!runningOnly())}
                >
                  <ListFilterIcon class="size-3" />
                </button>
              )}
            />
            <TooltipPopup>Show only the agents still working</TooltipPopup>
          </Tooltip>
          <Show when={group().clearableTaskIds.length > 0}>
            <Tooltip>
              <TooltipTrigger
                render={(trigger) => (
                  <button
                    {...trigger}
                    type="button"
                    aria-label="Clear settled agents"
                    class="inline-flex size-5 items-center justify-center rounded text-muted-foreground opacity-0 hover:text-foreground group-hover/agents:opacity-100 focus-visible:opacity-100"
                    onClick={() =>
                      props.preferences.setCleared(props.threadKey, nextClearedTaskIds(cleared(), group().clearableTaskIds, props.agents))
                    }
                  >
                    <EraserIcon class="size-3" />
                  </button>
                )}
              />
              <TooltipPopup>Clear the agents that have finished</TooltipPopup>
            </Tooltip>
          </Show>
        </div>
        <Show when={group().expanded}>
          <ul class="flex flex-col">
            <For each={visibleTaskIds()}>
              {(taskId) => {
                // Keyed by task id: a republished roster updates the row instead of remounting it and its orb.
                const agent = () => agentsById().get(taskId)!;
                const depth = () => group().depthByTaskId.get(taskId) ?? 0;
                const live = () => isLiveAgentStatus(agent().status);
                const active = () => props.activeTaskId === taskId;
                const detail = () => agentDetailLine({ agent: agent(), providerModels: props.providerModels, parentEffort: props.parentEffort });
                return (
                  <li style={{ "padding-left": `${agentIndentRem(depth())}rem` }} data-task-id={taskId} data-depth={depth()}>
                    <button
                      type="button"
                      aria-current={active() ? "page" : undefined}
                      class={cn(
                        "flex w-full flex-col justify-center rounded-md px-1.5 text-left hover:bg-(--sidebar-row-hover)",
                        detail() !== null ? "min-h-9" : "min-h-7",
                        depth() > 0 && "border-l border-border/40",
                        active() && "sidebar-row--active metal-glass",
                      )}
                      onClick={() => props.onOpenAgent(props.environmentId, props.threadId, taskId)}
                    >
                      <span class="flex w-full min-w-0 items-center gap-1.5">
                        <Show
                          when={live()}
                          fallback={<span aria-hidden="true" class={cn("size-1.5 shrink-0 rounded-full", SETTLED_DOT[agent().status])} />}
                        >
                          <ThinkingIndicator small phase="tool" />
                        </Show>
                        <span class="min-w-0 flex-1 truncate text-xs">{agent().title}</span>
                        <span class="sr-only">{agentStatusLabel(agent().status)}</span>
                        <Show
                          when={live()}
                          fallback={
                            <Show
                              when={agent().status === "completed"}
                              fallback={
                                <span aria-hidden="true" class={cn("text-[11px]", agent().status === "failed" ? "text-destructive" : "text-muted-foreground")}>
                                  {agentStatusLabel(agent().status)}
                                </span>
                              }
                            >
                              <CheckIcon aria-hidden="true" class="size-3 text-success" />
                            </Show>
                          }
                        >
                          <ElapsedClock startedAt={agent().startedAt} class="text-[11px] text-muted-foreground" />
                        </Show>
                      </span>
                      <Show when={detail()}>
                        {(line) => <span class="truncate pl-3 text-[10px] text-muted-foreground">{line()}</span>}
                      </Show>
                    </button>
                  </li>
                );
              }}
            </For>
          </ul>
        </Show>
      </div>
    </Show>
  );
}
