import { describe, expect, it } from "vitest";
import {
  agentDetailLine,
  agentIndentRem,
  agentStatusLabel,
  deriveSidebarAgentGroup,
  formatCompactTokenCount,
  nestSidebarAgents,
  nextClearedTaskIds,
  parentThreadEffort,
  resolveAgentRouteTaskId,
  sortSidebarAgents,
  type SidebarAgentEntry,
} from "./SidebarAgentRows.logic";

const agent = (taskId: string, status: SidebarAgentEntry["status"], overrides: Partial<SidebarAgentEntry> = {}): SidebarAgentEntry =>
  ({
    taskId,
    title: `Agent ${taskId}`,
    role: null,
    model: null,
    kind: "subagent",
    status,
    parentAgentId: null,
    startedAt: "2026-03-04T10:00:00.000Z",
    endedAt: null,
    ...overrides,
  }) as SidebarAgentEntry;

const ids = (list: ReadonlyArray<SidebarAgentEntry>) => list.map((entry) => entry.taskId);

describe("agent status and order", () => {
  it.each([
    ["pending", "Working"], ["running", "Working"], ["waiting", "Working"], ["idle", "Idle"],
    ["completed", "Completed"], ["failed", "Failed"], ["cancelled", "Stopped"], ["interrupted", "Stopped"],
  ])("%s reads %s", (status, label) => expect(agentStatusLabel(status)).toBe(label));

  it("puts live agents first, newest start next, then task id", () => {
    const list = [
      agent("done", "completed", { startedAt: "2026-03-04T12:00:00.000Z" }),
      agent("b", "running"),
      agent("a", "running"),
      agent("new", "waiting", { startedAt: "2026-03-04T11:00:00.000Z" }),
      agent("bad", "running", { startedAt: "garbage" }),
    ];
    expect(ids(sortSidebarAgents(list))).toEqual(["new", "a", "b", "bad", "done"]);
  });

  it("nests children depth first, breaks parent cycles and keeps orphans as roots", () => {
    const list = [
      agent("root", "running"),
      agent("child", "running", { parentAgentId: "root" }),
      agent("grandchild", "running", { parentAgentId: "child" }),
      agent("orphan", "running", { parentAgentId: "gone" }),
      agent("x", "running", { parentAgentId: "y" }),
      agent("y", "running", { parentAgentId: "x" }),
      agent("self", "running", { parentAgentId: "self" }),
    ];
    const nested = nestSidebarAgents(list);
    expect(ids(nested.agents)).toEqual(["root", "child", "grandchild", "orphan", "self", "x", "y"]);
    expect(Object.fromEntries(nested.depthByTaskId)).toEqual({ root: 0, child: 1, grandchild: 2, orphan: 0, self: 0, x: 0, y: 1 });
  });

  it("indents a depth-5 agent like a depth-3 one", () => {
    expect(agentIndentRem(5)).toBe(agentIndentRem(3));
    expect([0, 1, 2, 3].map(agentIndentRem)).toEqual([0, 0.625, 1.25, 1.875]);
  });
});

describe("deriveSidebarAgentGroup", () => {
  const roster = [agent("a", "running"), agent("b", "completed"), agent("c", "failed")];
  const derive = (overrides: Partial<Parameters<typeof deriveSidebarAgentGroup>[0]> = {}) =>
    deriveSidebarAgentGroup({ agents: roster, runningOnly: false, clearedTaskIds: [], collapsedOverride: undefined, ...overrides });

  it("counts the fan-out and stays open while anything runs", () => {
    const group = derive();
    expect(group.headerLabel).toBe("3 agents, 1 working");
    expect(group.expanded).toBe(true);
    expect(group.clearableTaskIds).toEqual(["b", "c"]);
  });

  it("folds by itself once all settle, and the user's toggle wins either way", () => {
    const settled = roster.map((entry) => ({ ...entry, status: "completed" as const }));
    expect(derive({ agents: settled }).expanded).toBe(false);
    expect(derive({ agents: settled }).headerLabel).toBe("3 agents");
    expect(derive({ collapsedOverride: true }).expanded).toBe(false);
    expect(derive({ agents: settled, collapsedOverride: false }).expanded).toBe(true);
  });

  it("hides cleared settled agents but shows a cleared one that is live again", () => {
    const group = derive({ clearedTaskIds: ["a", "b"] });
    expect(ids(group.visibleAgents)).toEqual(["a", "c"]);
    expect(group.totalCount).toBe(3);
    expect(group.clearableTaskIds).toEqual(["c"]);
  });

  it("running only shows live rows while clear still lists the settled", () => {
    const settled = roster.map((entry) => ({ ...entry, status: "completed" as const }));
    const group = derive({ agents: settled, runningOnly: true });
    expect(group.visibleAgents).toEqual([]);
    expect(group.clearableTaskIds).toEqual(["a", "b", "c"]);
    expect(derive({ agents: [] }).isEmpty).toBe(true);
  });

  it("draws a child of a cleared parent as a root", () => {
    const list = [agent("p", "completed"), agent("kid", "running", { parentAgentId: "p" })];
    const group = deriveSidebarAgentGroup({ agents: list, runningOnly: false, clearedTaskIds: ["p"], collapsedOverride: undefined });
    expect(ids(group.visibleAgents)).toEqual(["kid"]);
    expect(group.depthByTaskId.get("kid")).toBe(0);
  });

  it("keeps stored cleared ids only while the roster holds them", () => {
    expect(nextClearedTaskIds(["gone", "b"], ["c", "b"], roster)).toEqual(["b", "c"]);
  });
});

describe("labels", () => {
  it.each([
    [850, "850"], [1_234, "1.2k"], [9_949, "9.9k"], [9_950, "10k"], [193_000, "193k"],
    [999_499, "999k"], [999_500, "1M"], [1_200_000, "1.2M"], [2_000, "2k"],
  ])("%d tokens read %s", (tokens, label) => expect(formatCompactTokenCount(tokens)).toBe(label));

  const providerModels = [{ slug: "claude-sonnet-4-5", name: "Claude Sonnet 4.5", shortName: "Sonnet 4.5" }];

  it("joins the known parts of the detail line", () => {
    const full = agent("a", "running", { model: "claude-sonnet-4-5", effort: "medium", usage: { totalTokens: 193_000, toolUses: 19 } });
    expect(agentDetailLine({ agent: full, providerModels, parentEffort: "high" })).toBe("Sonnet 4.5 \u00B7 medium \u00B7 193k tokens \u00B7 19 tools");
    expect(agentDetailLine({ agent: agent("b", "running", { model: "opus", usage: { toolUses: 1 } }), providerModels, parentEffort: "high" }))
      .toBe("Opus \u00B7 high \u00B7 1 tool");
    expect(agentDetailLine({ agent: agent("c", "running", { parentAgentId: "a" }), providerModels, parentEffort: "high" })).toBeNull();
    expect(agentDetailLine({ agent: agent("d", "running", { model: "  ", usage: { totalTokens: -1 } }), providerModels, parentEffort: null })).toBeNull();
  });

  it("reads the thread's effort under either agent's name", () => {
    const selection = (id: string) => ({ instanceId: "claude", model: "m", options: [{ id, value: "high" }] }) as never;
    expect(parentThreadEffort(selection("effort"))).toBe("high");
    expect(parentThreadEffort(selection("reasoningEffort"))).toBe("high");
    expect(parentThreadEffort(null)).toBeNull();
  });

  it("takes the agent route's task id only when it is a non-empty string", () => {
    expect(resolveAgentRouteTaskId({ taskId: "t1" })).toBe("t1");
    expect(resolveAgentRouteTaskId({ taskId: "" })).toBeNull();
    expect(resolveAgentRouteTaskId({})).toBeNull();
  });
});
