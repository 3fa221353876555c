// The composer's per-keystroke work: one character typed into a mounted ChatComposer holding a 50 KB draft with 50
// chips (the editor's update, the draft write, the mirrors, trigger detection, send state and menu derivations;
// goal: well under one 16 ms frame), and ranking 500 provider slash commands for a typed query.
//
// Run from the repository root:  npx vitest bench --run --config bench/web/composer.vitest.config.ts
import { Atom, Registry, Result } from "@effect-atom/atom";
import type { ServerProvider } from "@kavri/contracts";
import { $getRoot, $isTextNode, type LexicalEditor } from "lexical";
import { render } from "solid-js/web";
import { bench, describe } from "vitest";
import { buildSlashItems } from "../../apps/web/src/components/chat/composer/composerCommandMenu.logic.ts";
import { ChatComposer, ChatComposerPropsSource, type ChatComposerHandle, type ChatComposerProps } from "../../apps/web/src/solid/chat/composer/ChatComposer.tsx";
import { composerDraftStore } from "../../apps/web/src/stores/composerDraftStore.ts";

Range.prototype.getBoundingClientRect ??= () => new DOMRect();
Range.prototype.getClientRects ??= () => [] as unknown as DOMRectList;

function bigPrompt(): string {
  const parts: string[] = [];
  let length = 0;
  let chips = 0;
  while (length < 50_000) {
    const chip = chips < 50 && parts.length % 4 === 0 ? (chips++ % 2 === 0 ? `[file${chips}.ts](src/dir/file${chips}.ts)` : `$skill-${chips * 3}`) : null;
    const piece = chip ?? "plain words of a long prompt that wraps over many lines\n";
    parts.push(piece, " ");
    length += piece.length + 1;
  }
  return parts.join("");
}

const commands = Array.from({ length: 500 }, (_, index) => ({ name: `command-${index}-${index % 7 === 0 ? "model" : "task"}`, description: `Does thing ${index}` }));
const provider = {
  instanceId: "claude",
  driver: "claudeAgent",
  enabled: true,
  installed: true,
  version: null,
  status: "ready",
  auth: { status: "authenticated" },
  checkedAt: "2026-01-01T00:00:00.000Z",
  models: [{ slug: "claude-a", name: "Claude A", capabilities: null }],
  slashCommands: commands,
  skills: Array.from({ length: 200 }, (_, index) => ({ name: `skill-${index}`, path: `/s/${index}`, enabled: true })),
} as unknown as ServerProvider;

function mountComposer(): { editor: LexicalEditor } {
  const target = { environmentId: "env", threadId: "bench-thread" };
  composerDraftStore.setPrompt(target as never, bigPrompt());
  const composerRef: { current: ChatComposerHandle | null } = { current: null };
  const props = {
    composerDraftTarget: target,
    environmentId: "env",
    draftId: null,
    activeThreadId: target.threadId,
    activeThread: { id: target.threadId, session: null },
    forceExpandedOnMobile: false,
    projectSelectionRequired: false,
    phase: "ready",
    isConnecting: false,
    isSendBusy: false,
    sendDisabledReason: null,
    isPreparingWorktree: false,
    environmentUnavailable: null,
    activePendingApproval: null,
    pendingApprovals: [],
    pendingUserInputs: [],
    activePendingProgress: null,
    activePendingResolvedAnswers: null,
    activePendingIsResponding: false,
    activePendingDraftAnswers: {},
    activePendingQuestionIndex: 0,
    respondingRequestIds: [],
    runtimeMode: "full-access",
    lockedProvider: null,
    providerStatuses: [provider],
    activeProjectDefaultModelSelection: null,
    activeThreadModelSelection: { instanceId: "claude", model: "claude-a" },
    resolvedTheme: "light",
    settings: {},
    gitCwd: "/repo",
    promptRef: { current: "" },
    composerImagesRef: { current: [] },
    composerTerminalContextsRef: { current: [] },
    composerElementContextsRef: { current: [] },
    composerRef,
    atomRegistry: Registry.make(),
    searchEntries: () => Atom.make(Result.initial()),
    onSend: () => undefined,
    onInterrupt: () => undefined,
    onRespondToApproval: () => undefined,
    onSelectActivePendingUserInputOption: () => undefined,
    onAdvanceActivePendingUserInput: () => undefined,
    onPreviousActivePendingUserInputQuestion: () => undefined,
    onChangeActivePendingUserInputCustomAnswer: () => undefined,
    onProviderModelSelect: () => undefined,
    handleRuntimeModeChange: () => undefined,
  } as unknown as ChatComposerProps;
  const host = document.createElement("div");
  document.body.append(host);
  render(() => <ChatComposer source={new ChatComposerPropsSource(props)} />, host);
  composerRef.current!.focusAtEnd();
  const root = host.querySelector("[data-testid=composer-editor]") as HTMLElement & { __lexicalEditor: LexicalEditor };
  return { editor: root.__lexicalEditor };
}

describe("composer keystroke", () => {
  const { editor } = mountComposer();
  let typed = 0;
  bench(
    "type one character at the end of a 50 KB draft with 50 chips (mounted composer)",
    () => {
      editor.update(
        () => {
          const last = $getRoot().getLastDescendant();
          if ($isTextNode(last)) last.select().insertText(typed++ % 2 === 0 ? "a" : " ");
        },
        { discrete: true },
      );
    },
    { time: 3000 },
  );
});

describe("slash command search", () => {
  const queries = ["mo", "model", "task-1", "thing 42", "zz"];
  let index = 0;
  bench("searchSlashCommandItems over 500 provider commands", () => {
    buildSlashItems("claudeAgent" as never, commands, queries[index++ % queries.length]!);
  });
});
