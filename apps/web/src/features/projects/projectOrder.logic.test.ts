import { describe, expect, it } from "vitest";
import { orderItemsByPreferredIds, sortLogicalProjectsForSidebar, sortScopedProjectsForSidebar } from "./projectOrder.logic.ts";

const T0 = "2026-03-04T10:00:00.000Z";
const at = (minutes: number) => new Date(Date.parse(T0) + minutes * 60_000).toISOString();

describe("projects", () => {
  const project = (id: string, title: string, updatedAt: string, environmentId = "env") => ({
    id, title, environmentId, createdAt: at(0), updatedAt, projectKey: `${environmentId}:${id}`,
    memberProjectRefs: [{ environmentId, projectId: id }],
  });
  const projectThread = (projectId: string, latestUserMessageAt: string, environmentId = "env") => ({
    id: `${projectId}-t`, projectId, environmentId, createdAt: at(0), updatedAt: at(0), latestUserMessageAt,
  });

  it("keeps the input order under manual", () => {
    const groups = [project("a", "A", at(1)), project("b", "B", at(2))];
    expect(sortLogicalProjectsForSidebar(groups, [projectThread("b", at(50))], "manual")).toEqual(groups);
  });

  it("sorts by the newest thread, a project without threads by its own time, ties by title", () => {
    const groups = [project("a", "Alpha", at(10)), project("b", "Beta", at(1)), project("c", "Charlie", at(30)), project("d", "Able", at(30))];
    const threads = [projectThread("b", at(20)), projectThread("zz", at(99))];
    expect(sortLogicalProjectsForSidebar(groups, threads, "updated_at").map((g) => g.id)).toEqual(["d", "c", "b", "a"]);
    expect(sortScopedProjectsForSidebar(groups, threads, "updated_at").map((g) => g.id)).toEqual(["d", "c", "b", "a"]);
  });

  it("matches scoped projects with their own environment's threads", () => {
    const projects = [project("p", "P", at(1), "one"), project("p", "P", at(2), "two")];
    const threads = [projectThread("p", at(40), "one")];
    expect(sortScopedProjectsForSidebar(projects, threads, "updated_at").map((p) => p.environmentId)).toEqual(["one", "two"]);
  });

  it("orders items by preferred ids, each emitted once", () => {
    const order = (items: string[], preferredIds: string[], prefs?: Record<string, string[]>) =>
      orderItemsByPreferredIds({ items, preferredIds, getId: (id) => id, getPreferenceIds: prefs ? (id) => prefs[id] ?? [] : undefined });
    expect(order(["a", "b", "c"], ["b", "x", "a"])).toEqual(["b", "a", "c"]);
    expect(order(["a", "b", "c"], [])).toEqual(["a", "b", "c"]);
    // One preferred id naming two items emits only the first; an item named twice appears once.
    expect(order(["p", "q", "r"], ["k", "k2"], { p: ["k", "k2", "k"], q: ["k"], r: [] })).toEqual(["p", "q", "r"]);
    expect(order(["p", "q", "r"], ["k"], { p: ["z"], q: ["k"], r: ["k"] })).toEqual(["q", "p", "r"]);
  });
});
