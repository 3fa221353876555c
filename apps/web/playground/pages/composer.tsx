// Mounts the thread composer over a stand-in thread view: a provider with two models, one slash command and one
// skill; a path search that records its requests and answers from a small tree. `?state=approval` (three pending
// approvals), `?state=approval-long` (one whose command is one long unbroken word), `?state=question` (two questions,
// the first single-choice), `?state=no-provider`.
import { Atom, Result } from "@effect-atom/atom";
import { createSignal, type JSX } from "solid-js";
import { ChatComposer } from "../../src/features/composer/ChatComposer.tsx";
import { ChatComposerPropsSource, type ChatComposerHandle } from "../../src/features/composer/chatComposerProps.ts";
import { standInClaudeProvider, standInComposerProps } from "../../src/features/composer/composerStandIn.ts";
import type { PendingUserInputDrafts } from "../../src/features/composer/pendingUserInput.logic.ts";
import { derivePendingUserInputProgress, togglePendingUserInputOptionSelection } from "../../src/features/composer/pendingUserInput.logic.ts";

const TREE = ["apps", "apps/web", "apps/web/app.ts", "src/app.ts", "src/apply.ts", "README.md"];

declare global {
  interface Window {
    composerPage: {
      searches: Array<{ query: string; limit: number; at: number }>;
      sends: number;
      decisions: string[];
      advances: number;
      handle(): ChatComposerHandle | null;
    };
  }
}

export default function ComposerPage(): JSX.Element {
  const params = new URLSearchParams(location.search);
  const state = params.get("state") ?? "idle";
  const page: Window["composerPage"] = { searches: [], sends: 0, decisions: [], advances: 0, handle: () => composerRef.current };
  window.composerPage = page;
  const composerRef: { current: ChatComposerHandle | null } = { current: null };
  const provider = standInClaudeProvider({
    enabled: state !== "no-provider",
    models: [
      { slug: "claude-sonnet", name: "Claude Sonnet", capabilities: null },
      { slug: "claude-opus", name: "Claude Opus", capabilities: null },
    ],
    slashCommands: [
      { name: "review-pr", description: "Review a pull request" },
      { name: "compact", description: "Summarise the conversation so far" },
    ],
    skills: [{ name: "deploy", path: "/home/u/.claude/skills/deploy", enabled: true, scope: "user", description: "Ship the current branch" }],
  });
  const approvals =
    state === "approval"
      ? [1, 2, 3].map((n) => ({ requestId: `req-${n}`, requestKind: "command" as const, createdAt: "", detail: "git status --short && npm test -- --run" }))
      : state === "approval-long"
        ? [{ requestId: "req-1", requestKind: "command" as const, createdAt: "", detail: `echo ${"QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo".repeat(12)} | base64 -d` }]
        : [];
  const questions =
    state === "question"
      ? [
          {
            requestId: "ask-1",
            createdAt: "",
            questions: [
              {
                id: "q1",
                header: "Framework",
                question: "Which test runner should the new package use?",
                multiSelect: false,
                options: [
                  { label: "Vitest", description: "Fast, Vite-native" },
                  { label: "Jest", description: "Jest" },
                  { label: "Node test", description: "Built into Node" },
                ],
              },
              {
                id: "q2",
                header: "Targets",
                question: "Which platforms should CI cover?",
                options: [
                  { label: "Linux", description: "Ubuntu runners" },
                  { label: "macOS", description: "Apple silicon" },
                  { label: "Windows", description: "Server 2022" },
                ],
              },
            ],
          },
        ]
      : [];
  const [answers, setAnswers] = createSignal<PendingUserInputDrafts>({});
  const [questionIndex, setQuestionIndex] = createSignal(0);
  const progress = () => (questions[0] ? derivePendingUserInputProgress(questions[0].questions as never, answers(), questionIndex()) : null);
  const source = new ChatComposerPropsSource(
    standInComposerProps({
      composerDraftTarget: "playground-draft",
      draftId: "playground-draft",
      activePendingApproval: (approvals[0] ?? null) as never,
      pendingApprovals: approvals as never,
      pendingUserInputs: questions as never,
      get activePendingProgress() {
        return progress();
      },
      get activePendingResolvedAnswers() {
        return progress()?.isComplete ? {} : null;
      },
      get activePendingDraftAnswers() {
        return answers();
      },
      get activePendingQuestionIndex() {
        return questionIndex();
      },
      runtimeMode: "approval-required",
      providerStatuses: [provider],
      activeProjectDefaultModelSelection: { instanceId: "claude", model: "claude-sonnet" } as never,
      activeThreadModelSelection: null,
      gitCwd: "/repo",
      composerRef,
      searchEntries: (target) => {
        page.searches.push({ query: target.input.query, limit: target.input.limit, at: performance.now() });
        const query = target.input.query.toLowerCase();
        const entries = TREE.filter((path) => path.toLowerCase().includes(query)).map((path) => ({
          path,
          kind: path.includes(".") ? ("file" as const) : ("directory" as const),
        }));
        return Atom.make(Result.success({ entries, truncated: false })) as never;
      },
      onSend: () => void page.sends++,
      onRespondToApproval: (_id, decision) => void page.decisions.push(decision),
      onSelectActivePendingUserInputOption: (questionId, label) => {
        const question = questions[0]?.questions.find((entry) => entry.id === questionId);
        if (question) setAnswers({ ...answers(), [questionId]: togglePendingUserInputOptionSelection(question as never, answers()[questionId], label) });
      },
      onAdvanceActivePendingUserInput: () => {
        page.advances++;
        if (!progress()?.isLastQuestion) setQuestionIndex(questionIndex() + 1);
      },
      onPreviousActivePendingUserInputQuestion: () => setQuestionIndex(Math.max(0, questionIndex() - 1)),
      onChangeActivePendingUserInputCustomAnswer: (questionId, value) =>
        setAnswers({ ...answers(), [questionId]: { ...answers()[questionId], customAnswer: value } }),
    }),
  );
  return (
    <div class="flex min-h-screen flex-col justify-end bg-background p-4">
      <ChatComposer source={source} />
    </div>
  );
}
