import { bench, describe } from "vitest";
import {
  buildThreadActionItems,
  filterCommandPaletteGroups,
  type CommandPaletteActionItem,
  type CommandPaletteGroup,
} from "../../apps/web/src/features/palette/CommandPalette.logic.ts";

// The palette over 5,000 threads in 40 projects: building the thread rows (sorted, described, timed), which happens
// when the thread list changes, and filtering every group as a query is typed one key at a time.
const words = ["refactor", "parser", "login", "flaky test", "billing", "release notes", "cache", "docs"];
const threads = Array.from({ length: 5_000 }, (_, index) => ({
  id: `thread-${index}`,
  environmentId: "env",
  projectId: `project-${index % 40}`,
  title: `${words[index % words.length]} ${words[(index * 3) % words.length]} #${index}`,
  branch: index % 3 === 0 ? `feature/${words[index % words.length]}-${index}` : null,
  createdAt: new Date(Date.UTC(2026, 0, 1) + index * 60_000).toISOString(),
  updatedAt: new Date(Date.UTC(2026, 0, 1) + index * 90_000).toISOString(),
  latestUserMessageAt: index % 2 === 0 ? new Date(Date.UTC(2026, 0, 2) + index * 30_000).toISOString() : null,
}));
const projectTitleById = new Map(Array.from({ length: 40 }, (_, index) => [`project-${index}`, `Project ${index}`]));
const build = () =>
  buildThreadActionItems({ threads, activeThreadId: "thread-7", projectTitleById, sortOrder: "updated_at", icon: null, run: async () => undefined });
const threadItems = build();
const actions: CommandPaletteGroup = {
  value: "actions",
  label: "Actions",
  items: ["New thread in...", "Go to file", "Search project contents", "Add project", "Open settings"].map(
    (title): CommandPaletteActionItem => ({ kind: "action", value: title, searchTerms: [title.toLowerCase()], title, icon: null, run: async () => undefined }),
  ),
};
const recent: CommandPaletteGroup = { value: "recent-threads", label: "Recent Threads", items: threadItems.slice(0, 12) };
const query = "flaky parser";
let step = 0;

describe("command palette, 5,000 threads", () => {
  bench("building the thread rows", () => {
    build();
  });
  bench("one keystroke (filter and rank all groups)", () => {
    step = (step % query.length) + 1;
    filterCommandPaletteGroups({ activeGroups: [actions, recent], query: query.slice(0, step), isInSubmenu: false, projectSearchItems: [], threadSearchItems: threadItems });
  });
});
