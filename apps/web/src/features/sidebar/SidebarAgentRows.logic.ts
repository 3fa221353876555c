// The sub-agents a thread launched, as the sidebar draws them under its card: live ones first, nested under the agent
// that launched them, folded away by themselves once all settle unless the user chose otherwise.
import type { ModelSelection, OrchestrationThreadShellAgent } from "@kavri/contracts";
import { getModelSelectionStringOptionValue } from "@kavri/shared/modelOptions";
import { compareLocale } from "../../lib/collation.ts";

export type SidebarAgentEntry = OrchestrationThreadShellAgent;
export type SidebarAgentStatus = SidebarAgentEntry["status"];

const LIVE_STATUSES: ReadonlySet<string> = new Set(["pending", "running", "waiting"]);

export const isLiveAgentStatus = (status: string): boolean => LIVE_STATUSES.has(status);
export const isSettledAgent = (agent: Pick<SidebarAgentEntry, "status">): boolean => !isLiveAgentStatus(agent.status);

export const agentStatusLabel = (status: string): string => {
  switch (status) {
    case "pending":
    case "running":
    case "waiting":
      return "Working";
    case "idle":
      return "Idle";
    case "completed":
      return "Completed";
    case "failed":
      return "Failed";
    default:
      return "Stopped";
  }
};

const startedMs = (agent: SidebarAgentEntry): number => {
  const ms = Date.parse(agent.startedAt);
  return Number.isFinite(ms) ? ms : 0;
};

/** Live first, newest start first, then task id, so agents started in one millisecond never swap places. */
export const sortSidebarAgents = <A extends SidebarAgentEntry>(agents: ReadonlyArray<A>): Array<A> =>
  agents
    .map((agent) => ({ agent, live: isLiveAgentStatus(agent.status), started: startedMs(agent) }))
    .sort((a, b) => {
      if (a.live !== b.live) return a.live ? -1 : 1;
      if (a.started !== b.started) return b.started - a.started;
      return compareLocale(a.agent.taskId, b.agent.taskId);
    })
    .map((entry) => entry.agent);

/** Tree order with depths; an agent whose parent is not in the list is a root, and a parent cycle is broken. */
export const nestSidebarAgents = <A extends SidebarAgentEntry>(
  sorted: ReadonlyArray<A>,
): { agents: Array<A>; depthByTaskId: Map<string, number> } => {
  const present = new Set<string>(sorted.map((agent) => agent.taskId));
  const children = new Map<string, Array<A>>();
  const roots: Array<A> = [];
  for (const agent of sorted) {
    const parent = agent.parentAgentId;
    if (parent !== null && parent !== agent.taskId && present.has(parent)) {
      const list = children.get(parent);
      if (list) list.push(agent);
      else children.set(parent, [agent]);
    } else {
      roots.push(agent);
    }
  }
  const agents: Array<A> = [];
  const depthByTaskId = new Map<string, number>();
  const visit = (agent: A, depth: number): void => {
    if (depthByTaskId.has(agent.taskId)) return;
    depthByTaskId.set(agent.taskId, depth);
    agents.push(agent);
    for (const child of children.get(agent.taskId) ?? []) visit(child, depth + 1);
  };
  for (const root of roots) visit(root, 0);
  for (const agent of sorted) visit(agent, 0);
  return { agents, depthByTaskId };
};

export const agentGroupHeaderLabel = (totalCount: number, liveCount: number): string => {
  const base = `${totalCount} ${totalCount === 1 ? "agent" : "agents"}`;
  return liveCount > 0 ? `${base}, ${liveCount} working` : base;
};

export interface SidebarAgentGroup<A extends SidebarAgentEntry = SidebarAgentEntry> {
  readonly visibleAgents: ReadonlyArray<A>;
  readonly depthByTaskId: ReadonlyMap<string, number>;
  readonly totalCount: number;
  readonly liveCount: number;
  readonly clearableTaskIds: ReadonlyArray<string>;
  readonly headerLabel: string;
  readonly expanded: boolean;
  readonly isEmpty: boolean;
}

export const deriveSidebarAgentGroup = <A extends SidebarAgentEntry>(input: {
  readonly agents: ReadonlyArray<A>;
  readonly runningOnly: boolean;
  readonly clearedTaskIds: ReadonlyArray<string>;
  readonly collapsedOverride: boolean | undefined;
}): SidebarAgentGroup<A> => {
  const sorted = sortSidebarAgents(input.agents);
  const liveCount = sorted.filter((agent) => isLiveAgentStatus(agent.status)).length;
  const cleared = new Set(input.clearedTaskIds);
  // A cleared id that is live again shows.
  const uncleared = sorted.filter((agent) => !(cleared.has(agent.taskId) && isSettledAgent(agent)));
  const shown = input.runningOnly ? uncleared.filter((agent) => isLiveAgentStatus(agent.status)) : uncleared;
  const nested = nestSidebarAgents(shown);
  return {
    visibleAgents: nested.agents,
    depthByTaskId: nested.depthByTaskId,
    totalCount: sorted.length,
    liveCount,
    clearableTaskIds: uncleared.filter(isSettledAgent).map((agent) => agent.taskId),
    headerLabel: agentGroupHeaderLabel(sorted.length, liveCount),
    expanded: input.collapsedOverride === undefined ? liveCount > 0 : !input.collapsedOverride,
    isEmpty: sorted.length === 0,
  };
};

/** The stored cleared ids plus the new ones, kept only while the roster still holds them. */
export const nextClearedTaskIds = (
  currentClearedTaskIds: ReadonlyArray<string>,
  clearTaskIds: ReadonlyArray<string>,
  agents: ReadonlyArray<Pick<SidebarAgentEntry, "taskId">>,
): Array<string> => {
  const roster = new Set<string>(agents.map((agent) => agent.taskId));
  const result = new Set<string>();
  for (const id of [...currentClearedTaskIds, ...clearTaskIds]) if (roster.has(id)) result.add(id);
  return [...result];
};

const scaled = (value: number, suffix: string): string => {
  if (value < 9.95) {
    const tenths = Math.round(value * 10) / 10;
    return `${Number.isInteger(tenths) ? tenths.toFixed(0) : tenths.toFixed(1)}${suffix}`;
  }
  return `${Math.round(value)}${suffix}`;
};

/** 850, 1.2k, 10k, 193k, 999k, then 1M, 1.2M. */
export const formatCompactTokenCount = (tokens: number): string => {
  if (tokens < 1_000) return String(Math.round(tokens));
  if (tokens < 999_500) return scaled(tokens / 1_000, "k");
  return scaled(tokens / 1_000_000, "M");
};

export interface AgentProviderModel {
  readonly slug: string;
  readonly name: string;
  readonly shortName?: string | undefined;
}

/** The catalog label of the model, else the command-line alias with a capital ("opus" reads "Opus"). */
export const agentModelLabel = (model: string | null | undefined, providerModels: ReadonlyArray<AgentProviderModel>): string | null => {
  const trimmed = (model ?? "").trim();
  if (trimmed.length === 0) return null;
  const known = providerModels.find((entry) => entry.slug === trimmed);
  if (known) return known.shortName ?? known.name;
  return trimmed.charAt(0).toUpperCase() + trimmed.slice(1);
};

export const parentThreadEffort = (modelSelection: ModelSelection | null | undefined): string | null =>
  getModelSelectionStringOptionValue(modelSelection, "effort") ??
  getModelSelectionStringOptionValue(modelSelection, "reasoningEffort") ??
  null;

const finiteCount = (value: number | null | undefined): value is number =>
  typeof value === "number" && Number.isFinite(value) && value >= 0;

export const agentDetailLine = (input: {
  readonly agent: SidebarAgentEntry;
  readonly providerModels: ReadonlyArray<AgentProviderModel>;
  readonly parentEffort: string | null;
}): string | null => {
  const { agent } = input;
  const parts: Array<string> = [];
  const model = agentModelLabel(agent.model, input.providerModels);
  if (model !== null) parts.push(model);
  const ownEffort = agent.effort?.trim() ?? "";
  // Only an agent the thread launched itself runs at the thread's effort.
  const effort = ownEffort.length > 0 ? ownEffort : agent.parentAgentId === null ? (input.parentEffort?.trim() ?? "") : "";
  if (effort.length > 0) parts.push(effort);
  const tokens = agent.usage?.totalTokens;
  if (finiteCount(tokens)) parts.push(`${formatCompactTokenCount(tokens)} tokens`);
  const tools = agent.usage?.toolUses;
  if (finiteCount(tools)) parts.push(`${tools} ${tools === 1 ? "tool" : "tools"}`);
  return parts.length > 0 ? parts.join(" \u00B7 ") : null;
};

export const resolveAgentRouteTaskId = (params: Readonly<Record<string, unknown>>): string | null => {
  const taskId = params["taskId"];
  return typeof taskId === "string" && taskId.length > 0 ? taskId : null;
};

/** Deeper agents keep the third indent so their titles keep room. */
export const agentIndentRem = (depth: number): number => Math.min(Math.max(depth, 0), 3) * 0.625;
