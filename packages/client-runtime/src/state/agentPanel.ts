// The Agents panel's grouping of a roster: workflows with their phases and members, the direct agents, and the
// counts of the panel header.
import { isActiveSubagentStatus, isTerminalSubagentStatus, type RuntimeSubagent } from "./agentRoster.ts";

export interface AgentPanelPhase {
  readonly index: number;
  readonly title: string;
  readonly members: ReadonlyArray<RuntimeSubagent>;
  readonly activeCount: number;
  readonly settledCount: number;
  readonly state: "pending" | "running" | "done";
}

export interface AgentPanelWorkflowGroup {
  readonly workflow: RuntimeSubagent;
  readonly phases: ReadonlyArray<AgentPanelPhase>;
  readonly unphased: ReadonlyArray<RuntimeSubagent>;
}

export interface AgentPanelModel {
  readonly workflows: ReadonlyArray<AgentPanelWorkflowGroup>;
  readonly directAgents: ReadonlyArray<RuntimeSubagent>;
  readonly runningCount: number;
  readonly waitingCount: number;
  readonly idleCount: number;
  readonly settledCount: number;
  readonly totalTokens: number;
  readonly liveCount: number;
  readonly hasAgents: boolean;
}

export const emptyAgentPanelModel: AgentPanelModel = {
  workflows: [],
  directAgents: [],
  runningCount: 0,
  waitingCount: 0,
  idleCount: 0,
  settledCount: 0,
  totalTokens: 0,
  liveCount: 0,
  hasAgents: false,
};

const compareText = (a: string, b: string): number => (a < b ? -1 : a > b ? 1 : 0);
const byFirstSeen = (a: RuntimeSubagent, b: RuntimeSubagent): number =>
  compareText(a.firstSeenAt, b.firstSeenAt) || compareText(a.id, b.id);
const byAgentIndex = (a: RuntimeSubagent, b: RuntimeSubagent): number => (a.agentIndex ?? 0) - (b.agentIndex ?? 0);

const buildPhase = (index: number, title: string, members: Array<RuntimeSubagent>): AgentPanelPhase => {
  members.sort(byAgentIndex);
  const activeCount = members.filter((member) => isActiveSubagentStatus(member.status) || member.status === "idle").length;
  const settledCount = members.filter((member) => isTerminalSubagentStatus(member.status)).length;
  const state =
    members.length === 0 ? "pending" : activeCount > 0 ? "running" : settledCount === members.length ? "done" : "pending";
  return { index, title, members, activeCount, settledCount, state };
};

/** A non-null `v2Projection` replaces the folded agents entirely; the two are never merged. */
export const deriveAgentPanelModel = (input: {
  readonly agents: ReadonlyArray<RuntimeSubagent>;
  readonly v2Projection?: ReadonlyArray<RuntimeSubagent> | null;
}): AgentPanelModel => {
  const agents = input.v2Projection ?? input.agents;
  if (agents.length === 0) return emptyAgentPanelModel;
  const workflows = agents.filter((agent) => agent.kind === "workflow").sort(byFirstSeen);
  const workflowIds = new Set(workflows.map((workflow) => workflow.id));
  const membersOf = new Map<string, Array<RuntimeSubagent>>();
  const directAgents: Array<RuntimeSubagent> = [];
  for (const agent of agents) {
    if (agent.kind === "workflow") continue;
    if (agent.parentAgentId !== null && workflowIds.has(agent.parentAgentId)) {
      const list = membersOf.get(agent.parentAgentId);
      if (list) list.push(agent);
      else membersOf.set(agent.parentAgentId, [agent]);
    } else {
      directAgents.push(agent);
    }
  }

  const groups = workflows.map((workflow): AgentPanelWorkflowGroup => {
    const members = membersOf.get(workflow.id) ?? [];
    let known: Array<{ index: number; title: string }> = [...workflow.phases];
    if (known.length === 0) {
      const derived = new Map<number, string>();
      for (const member of members) {
        if (member.phaseIndex !== null && !derived.has(member.phaseIndex)) {
          derived.set(member.phaseIndex, member.phaseTitle ?? `Phase ${member.phaseIndex + 1}`);
        }
      }
      known = [...derived].map(([index, title]) => ({ index, title }));
    }
    known.sort((a, b) => a.index - b.index);
    const knownIndexes = new Set(known.map((phase) => phase.index));
    const phases = known.map((phase) =>
      buildPhase(
        phase.index,
        phase.title,
        members.filter((member) => member.phaseIndex === phase.index),
      ),
    );
    const unphased = members
      .filter((member) => member.phaseIndex === null || !knownIndexes.has(member.phaseIndex))
      .sort(byAgentIndex);
    return { workflow, phases, unphased };
  });

  let runningCount = 0;
  let waitingCount = 0;
  let idleCount = 0;
  let settledCount = 0;
  let totalTokens = 0;
  for (const agent of agents) {
    if (agent.kind === "workflow" && (membersOf.get(agent.id)?.length ?? 0) > 0) continue;
    if (agent.status === "running" || agent.status === "pending") runningCount++;
    else if (agent.status === "waiting") waitingCount++;
    else if (agent.status === "idle") idleCount++;
    else settledCount++;
    totalTokens += agent.usage?.totalTokens ?? 0;
  }
  return {
    workflows: groups,
    directAgents: directAgents.sort(byFirstSeen),
    runningCount,
    waitingCount,
    idleCount,
    settledCount,
    totalTokens,
    liveCount: runningCount + waitingCount,
    hasAgents: true,
  };
};

const URGENCY: Readonly<Record<string, number>> = { failed: 0, running: 1, waiting: 2 };

/** The members shown on a capped workflow card, most urgent first, and how many are left over. */
export const workflowCardMembers = (
  group: AgentPanelWorkflowGroup,
  limit: number,
): { readonly visible: ReadonlyArray<RuntimeSubagent>; readonly overflow: number } => {
  const all = [...group.phases.flatMap((phase) => phase.members), ...group.unphased].sort(
    (a, b) => (URGENCY[a.status] ?? 3) - (URGENCY[b.status] ?? 3) || compareText(b.updatedAt, a.updatedAt),
  );
  const visible = all.slice(0, Math.max(0, limit));
  return { visible, overflow: Math.max(0, all.length - visible.length) };
};
