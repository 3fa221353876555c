import { Atom, Result } from "@effect-atom/atom";
import type { ProjectContentMatch, ProjectSearchContentsResult } from "@kavri/contracts";
import { AppAtomRegistryProvider } from "../../src/lib/atomRegistry.tsx";
import { ProjectContentSearchView } from "../../src/features/palette/ProjectContentSearch.tsx";
import type { ContentSearchFamily } from "../../src/features/palette/createProjectContentSearch.ts";

// Content search over a cut answer of 500 matching TypeScript lines in 40 files, for the benchmark
// (bench/web/contentSearch.browser-bench.ts): the surface as the overlay shows it, its search answered at once.
const LINES = [
  "export const total = items.reduce((sum, item) => sum + item.price * item.quantity, 0);",
  "  const total = await fetchTotal(accountId, { includePending: true });",
  "// total: the running sum shown in the footer",
  "    if (total > limit) throw new Error(`total ${total} is over the limit`);",
  "function formatTotal(total: number): string { return total.toFixed(2); }",
];
const matches: ProjectContentMatch[] = Array.from({ length: 500 }, (_, index) => {
  const lineContent = LINES[index % LINES.length]!;
  const ranges: Array<{ start: number; end: number }> = [];
  for (let at = lineContent.indexOf("total"); at >= 0; at = lineContent.indexOf("total", at + 1)) ranges.push({ start: at, end: at + 5 });
  return {
    path: `src/module-${index % 40}/ledger-${index % 7}.ts`,
    lineNumber: 10 + index,
    lineContent,
    matchRanges: ranges,
  } as unknown as ProjectContentMatch;
}).sort((a, b) => a.path.localeCompare(b.path));

const answer = Atom.make(Result.success<ProjectSearchContentsResult, unknown>({ matches, truncated: true }));
const search: ContentSearchFamily = () => answer;

export default function BenchContentSearch() {
  return (
    <AppAtomRegistryProvider>
      <div class="mx-auto mt-10 flex h-105 w-full max-w-xl flex-col overflow-hidden rounded-2xl border bg-popover shadow-lg" data-command-palette="true">
        <ProjectContentSearchView
          target={{ environmentId: "env", cwd: "/repo", projectName: "ledger", threadRef: { environmentId: "env", threadId: "thread" } }}
          setOpen={() => undefined}
          search={search}
        />
      </div>
    </AppAtomRegistryProvider>
  );
}
