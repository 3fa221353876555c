// The composer's edges over a stand-in thread view: the frame around it, the primary actions, the footer controls
// and the stash. `?state=running` (a turn runs), `?state=question` (a two-question request), `?width=700` (the
// form's width), `?hero=0|1|2` (the draft headline with that many projects), `?platform=MacIntel`, `?full=1` (a
// footer holding every control: a model with an effort choice, reload tools and the context-window meter).
import { createSignal, Show, type JSX } from "solid-js";
import { deriveDraftHeroProjectState } from "../../src/features/composer/draftHeroProjectState.ts";
import { ChatComposer } from "../../src/features/composer/ChatComposer.tsx";
import { ChatComposerPropsSource, type ChatComposerHandle } from "../../src/features/composer/chatComposerProps.ts";
import { ComposerFrame } from "../../src/features/composer/ComposerFrame.tsx";
import { standInClaudeProvider, standInComposerProps } from "../../src/features/composer/composerStandIn.ts";
import { DraftHeroHeadlineView } from "../../src/features/composer/DraftHeroHeadline.tsx";
import { effortDescriptor } from "../../src/features/modelPicker/providerSnapshots.fixture.ts";
import { ToastViewports } from "../../src/ui/toast/toast-viewport.tsx";
import { anchoredToastStore, toastStore } from "../../src/ui/toast/toast.ts";
import { derivePendingUserInputProgress, togglePendingUserInputOptionSelection, type PendingUserInputDrafts } from "../../src/features/composer/pendingUserInput.logic.ts";

declare global {
  interface Window {
    edgesPage: {
      interrupts: number;
      stopSessions: number;
      sends: number;
      modes: string[];
      setRunning(running: boolean): void;
      setTurn(state: { isWorking: boolean; awaitingUserReply: boolean; latestTurnCompleted: boolean }): void;
      setQuestion(pending: boolean): void;
      setWidth(width: number | null): void;
      setProjects(count: number): void;
      handle(): ChatComposerHandle | null;
    };
  }
}

export default function ComposerEdgesPage(): JSX.Element {
  const params = new URLSearchParams(location.search);
  const state = params.get("state") ?? "idle";
  const [width, setWidth] = createSignal<number | null>(params.get("width") ? Number(params.get("width")) : null);
  const hero = params.get("hero");
  const [projectCount, setProjects] = createSignal(Number(hero ?? 0));
  const platform = params.get("platform");
  if (platform) Object.defineProperty(navigator, "platform", { get: () => platform });
  const composerRef: { current: ChatComposerHandle | null } = { current: null };
  const [running, setRunning] = createSignal(state === "running");
  const [runtimeMode, setRuntimeMode] = createSignal("approval-required");
  const [turn, setTurn] = createSignal({ isWorking: state === "running", awaitingUserReply: false, latestTurnCompleted: false });
  const page: Window["edgesPage"] = {
    interrupts: 0,
    stopSessions: 0,
    sends: 0,
    modes: [],
    setRunning,
    setTurn,
    setQuestion: (pending) => setQuestions(pending ? questionRequests : []),
    setWidth,
    setProjects,
    handle: () => composerRef.current,
  };
  window.edgesPage = page;
  const full = params.get("full") === "1";
  const provider = standInClaudeProvider({
    models: full
      ? [{ slug: "claude-sonnet-4-5", name: "Claude Sonnet 4.5", capabilities: { optionDescriptors: [effortDescriptor] } }]
      : [{ slug: "claude-sonnet", name: "Claude Sonnet", capabilities: null }],
  });
  const activeThreadActivities = full
    ? [{ kind: "context-window.updated", createdAt: "2026-03-01T09:00:00.000Z", payload: { usedTokens: 150_000, maxTokens: 200_000, inputTokens: 120_000 } }]
    : [];
  const questionRequests = [
          {
            requestId: "ask-1",
            createdAt: "",
            questions: [
              { id: "q1", header: "Runner", question: "Which test runner?", multiSelect: false, options: [{ label: "Vitest", description: "" }, { label: "Jest", description: "" }] },
              { id: "q2", header: "CI", question: "Which platforms?", multiSelect: true, options: [{ label: "Linux", description: "" }, { label: "macOS", description: "" }] },
            ],
          },
        ];
  const [questions, setQuestions] = createSignal(state === "question" ? questionRequests : []);
  const [answers, setAnswers] = createSignal<PendingUserInputDrafts>({});
  const [questionIndex, setQuestionIndex] = createSignal(0);
  const progress = () => {
    const request = questions()[0];
    return request ? derivePendingUserInputProgress(request.questions as never, answers(), questionIndex()) : null;
  };
  const source = new ChatComposerPropsSource(
    standInComposerProps({
      composerDraftTarget: "edges-draft",
      draftId: "edges-draft",
      activeThreadId: "thread-1",
      forceExpandedOnMobile: hero !== null,
      get phase() {
        return running() ? "running" : "ready";
      },
      get pendingUserInputs() {
        return questions() as never;
      },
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
      get runtimeMode() {
        return runtimeMode();
      },
      providerStatuses: [provider],
      activeProjectDefaultModelSelection: { instanceId: "claude", model: full ? "claude-sonnet-4-5" : "claude-sonnet" } as never,
      activeThreadActivities,
      activeThreadModelSelection: null,
      gitCwd: "/repo",
      composerRef,
      onSend: () => void page.sends++,
      onInterrupt: () => void page.interrupts++,
      onStopSession: () => {
        page.stopSessions++;
        setRunning(false);
      },
      showReloadTools: state === "running" || full,
      reloadToolsPending: false,
      onReloadTools: () => undefined,
      onSelectActivePendingUserInputOption: (questionId, label) => {
        const question = questions()[0]?.questions.find((entry) => entry.id === questionId);
        if (question) setAnswers({ ...answers(), [questionId]: togglePendingUserInputOptionSelection(question as never, answers()[questionId], label) });
      },
      onAdvanceActivePendingUserInput: () => setQuestionIndex(Math.min(1, questionIndex() + 1)),
      onPreviousActivePendingUserInputQuestion: () => setQuestionIndex(Math.max(0, questionIndex() - 1)),
      onChangeActivePendingUserInputCustomAnswer: (questionId, value) => setAnswers({ ...answers(), [questionId]: { ...answers()[questionId], customAnswer: value } }),
      handleRuntimeModeChange: (mode) => {
        page.modes.push(mode);
        setRuntimeMode(mode);
      },
    }),
  );
  const projects = () => Array.from({ length: projectCount() }, (_, index) => ({
    environmentId: "env",
    id: `p${index + 1}`,
    title: index === 0 ? "kavri-web" : `service-${index + 1}`,
    workspaceRoot: `/src/p${index + 1}`,
    repositoryIdentity: null,
    createdAt: "2026-01-01T00:00:00.000Z",
    updatedAt: "2026-01-01T00:00:00.000Z",
  }));
  const heroState = () => deriveDraftHeroProjectState({
    projects: projects() as never,
    groupingSettings: { sidebarProjectGroupingMode: "repository", sidebarProjectGroupingOverrides: {} } as never,
    primaryEnvironmentId: "env",
    resolveEnvironmentLabel: () => null,
    threads: [],
    sortOrder: "manual" as never,
    activeProjectRef: projects()[0] ? ({ environmentId: "env", projectId: projects()[0]!.id } as never) : null,
    activeProjectTitle: projects()[0]?.title ?? null,
  });
  return (
    <div class="flex min-h-screen flex-col justify-end bg-background p-4" classList={{ "justify-center": hero !== null }}>
      <div class="mx-auto w-full" style={width() !== null ? { width: `${width()}px` } : undefined}>
        <Show when={hero !== null}>
          <DraftHeroHeadlineView class="mb-8" state={heroState()} activeProjectTitle={projects()[0]?.title ?? null} startThread={async () => undefined} />
        </Show>
        <ComposerFrame
          resolvedTheme="light"
          isWorking={turn().isWorking}
          awaitingUserReply={turn().awaitingUserReply}
          latestTurnCompleted={turn().latestTurnCompleted}
        >
          <ChatComposer source={source} />
        </ComposerFrame>
      </div>
      <ToastViewports toastStore={toastStore} anchoredToastStore={anchoredToastStore} />
    </div>
  );
}
