// In a module cache of its own (an isolated test file): the modules of the first screen's lists are loaded here for
// the first time, as on a page's first open.
import { afterEach, expect, test } from "vitest";

const NativeCollator = Intl.Collator;
afterEach(() => {
  Intl.Collator = NativeCollator;
});

test("the lists' collator is made on their first compare, not while the first screen's modules load", async () => {
  let made = 0;
  Intl.Collator = class extends NativeCollator {
    constructor(...options: ConstructorParameters<typeof Intl.Collator>) {
      super(...options);
      made += 1;
    }
  } as typeof Intl.Collator;
  const { compareLocale } = await import("./collation.ts");
  const { sortSidebarAgents } = await import("../features/sidebar/SidebarAgentRows.logic.ts");
  await import("../features/sidebar/Sidebar.logic.ts");
  await import("../features/projects/projectOrder.logic.ts");
  expect(made).toBe(0);

  const agent = (taskId: string) => ({ taskId, status: "running", startedAt: "2027-01-02T08:00:00.000Z" }) as Parameters<typeof sortSidebarAgents>[0][number];
  // agents started in the same millisecond keep the order of their task ids, through the same collator
  expect(sortSidebarAgents([agent("task-b"), agent("task-a"), agent("Task-a")]).map((entry) => entry.taskId)).toEqual(["task-a", "Task-a", "task-b"]);
  expect(compareLocale("a", "B")).toBeLessThan(0);
  expect(made).toBe(1);
});
