// In a module cache of its own (an isolated test file): the sidebar's list modules are loaded here for the first
// time, as on a page's first open.
import { expect, test } from "vitest";
import { countCollatorsMade } from "../../testing/collatorsMade.ts";

test("the sidebar's lists make no collator while their modules load, and the agent rows sort with the shared one", async () => {
  const made = countCollatorsMade();
  const { sortSidebarAgents } = await import("./SidebarAgentRows.logic.ts");
  await import("./Sidebar.logic.ts");
  expect(made()).toBe(0);

  const agent = (taskId: string) => ({ taskId, status: "running", startedAt: "2027-01-02T08:00:00.000Z" }) as Parameters<typeof sortSidebarAgents>[0][number];
  // agents started in the same millisecond keep the order of their task ids, through the same collator
  expect(sortSidebarAgents([agent("task-b"), agent("task-a"), agent("Task-a")]).map((entry) => entry.taskId)).toEqual(["task-a", "Task-a", "task-b"]);
  const { compareLocale } = await import("../../lib/collation.ts");
  expect(compareLocale("a", "B")).toBeLessThan(0);
  expect(made()).toBe(1);
});
