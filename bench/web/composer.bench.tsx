// The composer's per-keystroke work: one character typed into a mounted ChatComposer holding a 50 KB draft with 50
// chips (the editor's update, the draft write, the mirrors, trigger detection, send state and menu derivations;
// goal: well under one 16 ms frame), and ranking 500 provider slash commands for a typed query.
//
// Run from the repository root:  npx vitest bench --run --config bench/web/composer.vitest.config.ts
import { Atom, Result } from "@effect-atom/atom";
import { $getRoot, $isTextNode, type LexicalEditor } from "lexical";
import { render } from "solid-js/web";
import { bench, describe } from "vitest";
import { buildSlashItems } from "../../apps/web/src/features/composer/composerCommandMenu.logic.ts";
import { ChatComposer, ChatComposerPropsSource, type ChatComposerHandle } from "../../apps/web/src/features/composer/ChatComposer.tsx";
import { standInClaudeProvider, standInComposerProps } from "../../apps/web/src/features/composer/composerStandIn.ts";
import { composerDraftStore } from "../../apps/web/src/features/composer/drafts/composerDraftStore.ts";
import { LazyComposerPromptEditor } from "../../apps/web/src/features/composer/editor/lazyPromptEditor.tsx";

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
const provider = standInClaudeProvider({
  slashCommands: commands,
  skills: Array.from({ length: 200 }, (_, index) => ({ name: `skill-${index}`, path: `/s/${index}`, enabled: true })),
});

function mountComposer(): { editor: LexicalEditor } {
  const target = { environmentId: "env", threadId: "bench-thread" };
  composerDraftStore.setPrompt(target as never, bigPrompt());
  const composerRef: { current: ChatComposerHandle | null } = { current: null };
  const props = standInComposerProps({
    composerDraftTarget: target as never,
    activeThreadId: target.threadId,
    activeThread: { id: target.threadId, session: null } as never,
    providerStatuses: [provider],
    gitCwd: "/repo",
    composerRef,
    searchEntries: () => Atom.make(Result.initial()) as never,
  });
  const host = document.createElement("div");
  document.body.append(host);
  render(() => <ChatComposer source={new ChatComposerPropsSource(props)} />, host);
  composerRef.current!.focusAtEnd();
  const root = host.querySelector("[data-testid=composer-editor]") as HTMLElement & { __lexicalEditor: LexicalEditor };
  return { editor: root.__lexicalEditor };
}

// The prompt editor loads in a chunk of its own; a composer mounted before it is there shows a stand-in.
await LazyComposerPromptEditor.preload();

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
