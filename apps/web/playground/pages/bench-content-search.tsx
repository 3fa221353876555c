import { Atom, Result } from "@effect-atom/atom";
import type { ProjectContentMatch, ProjectSearchContentsResult } from "@kavri/contracts";
import { AppAtomRegistryProvider } from "../../src/lib/atomRegistry.tsx";
import { ProjectContentSearchView } from "../../src/features/palette/ProjectContentSearch.tsx";
import type { ContentSearchFamily } from "../../src/features/palette/createProjectContentSearch.ts";

// Content search whose every query is answered at once with a cut answer of 500 matching TypeScript lines in 40
// files, each line its own (no two rows share their highlighting), for the benchmark
// (bench/web/contentSearch.browser-bench.ts): the surface as the overlay shows it.
const LINES = [
  (word: string, n: number) => `export const ${word}${n} = items.reduce((sum, item) => sum + item.price * item.quantity, ${n});`,
  (word: string, n: number) => `  const ${word} = await fetchTotal(accountId, { includePending: true, page: ${n} });`,
  (word: string, n: number) => `// ${word}: the running sum shown in the footer (${n})`,
  (word: string, n: number) => `    if (${word} > limit${n}) throw new Error(\`${word} \${${word}} is over the limit\`);`,
  (word: string, n: number) => `function format${n}(${word}: number): string { return ${word}.toFixed(2); }`,
];
const answerFor = (word: string) => {
  const matches: ProjectContentMatch[] = Array.from({ length: 500 }, (_, index) => {
    const lineContent = LINES[index % LINES.length]!(word, index);
    const ranges: Array<{ start: number; end: number }> = [];
    for (let at = lineContent.indexOf(word); at >= 0; at = lineContent.indexOf(word, at + 1)) ranges.push({ start: at, end: at + word.length });
    return { path: `src/module-${index % 40}/ledger.ts`, lineNumber: 10 + index, lineContent, matchRanges: ranges } as unknown as ProjectContentMatch;
  }).sort((a, b) => a.path.localeCompare(b.path));
  return Atom.make(Result.success<ProjectSearchContentsResult, unknown>({ matches, truncated: true }));
};
const answers = new Map<string, ReturnType<typeof answerFor>>();
const search: ContentSearchFamily = ({ input }) => {
  let answer = answers.get(input.query);
  if (!answer) answers.set(input.query, (answer = answerFor(input.query)));
  return answer;
};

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
