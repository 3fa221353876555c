// Mounts the prompt editor alone, driven by a small stand-in for the composer that owns the prompt, the cursor and
// the terminal contexts, so a test can type, paste, drag and compose against it. `?mode=throwing` mounts a bare
// editor host whose mention chip throws.
import type { ServerProviderSkill } from "@kavri/contracts";
import { createSignal, type JSX, Show } from "solid-js";
import { ComposerPromptEditor, type ComposerPromptEditorHandle } from "../../src/features/composer/editor/ComposerPromptEditor.tsx";
import { collapseExpandedComposerCursor } from "../../src/features/composer/editor/composerCursor.logic.ts";
import type { TerminalContextDraft } from "../../src/features/composer/drafts/composerDraftState.ts";
import { INLINE_TERMINAL_CONTEXT_PLACEHOLDER } from "../../src/features/composer/editor/composerPromptSegments.logic.ts";
import { COMPOSER_EDITOR_NODES, composerEditorTheme, composerInitialEditorState } from "../../src/features/composer/editor/index.ts";
import {
  COMPOSER_MENTION_DRAG_TYPE,
  composerMentionFromTreePath,
  makeComposerMentionDragHandlers,
} from "../../src/features/composer/editor/composerMentionDrag.ts";
import { ContentEditable, EditorHost, PlainTextPlugin } from "../../src/ui/editorHost/index.ts";

const SKILLS: ServerProviderSkill[] = [
  { name: "deploy", path: "/skills/deploy", enabled: true, description: "Ship the current branch" } as ServerProviderSkill,
];

const terminal = (id: string, lineStart: number, lineEnd: number): TerminalContextDraft => ({
  id,
  threadId: "thread-1",
  createdAt: "2026-01-01T00:00:00.000Z",
  terminalId: "term-1",
  terminalLabel: "Terminal 1",
  lineStart,
  lineEnd,
  text: "npm test\nok",
});

interface Report {
  value: string;
  cursor: number;
  expandedCursor: number;
  adjacent: boolean;
  ids: readonly string[];
}

declare global {
  interface Window {
    promptEditor: {
      state(): { value: string; cursor: number; contexts: string[] };
      set(value: string, cursor: number, contextIds?: string[]): void;
      handle(): ComposerPromptEditorHandle | null;
      reports: Report[];
      commandKeys: string[];
      removed: string[];
      rejected: number;
      errors: string[];
    };
  }
}

function ThrowingChipHost(): JSX.Element {
  const errors: string[] = [];
  window.promptEditor = { state: () => ({ value: "", cursor: 0, contexts: [] }), set: () => {}, handle: () => null, reports: [], commandKeys: [], removed: [], rejected: 0, errors };
  const theme = composerEditorTheme({
    mention: () => () => {
      throw new Error("chip view failed");
    },
    skill: () => () => null,
    terminalContext: () => () => null,
  });
  return (
    <EditorHost
      initialConfig={{
        namespace: "throwing-chip",
        nodes: COMPOSER_EDITOR_NODES,
        theme,
        editorState: composerInitialEditorState({ value: "open [a.ts](src/a.ts) now", cursor: 0, terminalContexts: [], skills: [] }),
        onError: (error) => errors.push(error.message),
      }}
    >
      <PlainTextPlugin contentEditable={<ContentEditable data-testid="composer-editor" class="min-h-10 rounded-md border border-border p-2" />} />
    </EditorHost>
  );
}

function ComposerStandIn(): JSX.Element {
  const [value, setValue] = createSignal("Ask about ");
  const [cursor, setCursor] = createSignal(10);
  const [contexts, setContexts] = createSignal<readonly TerminalContextDraft[]>([]);
  const [dragActive, setDragActive] = createSignal(false);
  let handle: ComposerPromptEditorHandle | null = null;
  const known = new Map([terminal("ctx-1", 3, 5), terminal("ctx-2", 10, 10)].map((context) => [context.id, context]));

  const api: Window["promptEditor"] = {
    state: () => ({ value: value(), cursor: cursor(), contexts: contexts().map((context) => context.id) }),
    set: (next, nextCursor, contextIds = []) => {
      setContexts(contextIds.map((id) => known.get(id)!));
      setValue(next);
      setCursor(nextCursor);
    },
    handle: () => handle,
    reports: [],
    commandKeys: [],
    removed: [],
    rejected: 0,
    errors: [],
  };
  window.promptEditor = api;

  const removeContext = (id: string) => {
    api.removed.push(id);
    const index = contexts().findIndex((context) => context.id === id);
    if (index < 0) return;
    // Drop the index-th placeholder and put the caret where it stood.
    let seen = -1;
    let at = -1;
    for (let offset = 0; offset < value().length; offset += 1) {
      if (value()[offset] === INLINE_TERMINAL_CONTEXT_PLACEHOLDER && ++seen === index) {
        at = offset;
        break;
      }
    }
    const next = at < 0 ? value() : value().slice(0, at) + value().slice(at + 1);
    setContexts(contexts().filter((context) => context.id !== id));
    setValue(next);
    setCursor(collapseExpandedComposerCursor(next, at < 0 ? next.length : at));
  };

  const drag = makeComposerMentionDragHandlers({
    insertMentionAtEnd: (text) => {
      const separator = value().length === 0 || /\s$/u.test(value()) ? "" : " ";
      const next = value() + separator + text;
      setValue(next);
      setCursor(collapseExpandedComposerCursor(next, next.length));
      requestAnimationFrame(() => handle?.focusAtEnd());
      return true;
    },
    setDragActive,
    onInsertRejected: () => {
      api.rejected += 1;
    },
  });
  const asDragEvent = (event: DragEvent) => ({
    dataTransfer: event.dataTransfer,
    nativeEvent: event,
    preventDefault: () => event.preventDefault(),
    stopPropagation: () => event.stopPropagation(),
  });

  return (
    <div class="flex flex-col gap-4 p-6">
      <div
        data-testid="tree-row"
        draggable="true"
        class="w-fit cursor-grab rounded border border-border px-2 py-1 text-sm"
        onDragStart={(event) => {
          event.dataTransfer!.setData(COMPOSER_MENTION_DRAG_TYPE, composerMentionFromTreePath("src/lib/")!);
          event.dataTransfer!.effectAllowed = "move";
        }}
      >
        src/lib/
      </div>
      <div
        data-testid="drop-zone"
        data-drag-active={dragActive() ? "true" : undefined}
        class="w-140 rounded-xl border border-border bg-card px-3 py-2 data-[drag-active]:ring-2 data-[drag-active]:ring-ring"
        ref={(zone) => {
          // Capture phase: the editor's own drag and drop handling must never see a claimed drag.
          zone.addEventListener("dragenter", (event) => drag.onDragEnter(asDragEvent(event)), true);
          zone.addEventListener("dragover", (event) => drag.onDragOver(asDragEvent(event)), true);
          zone.addEventListener("drop", (event) => drag.onDrop(asDragEvent(event)), true);
        }}
      >
        <ComposerPromptEditor
          value={value()}
          cursor={cursor()}
          terminalContexts={contexts()}
          skills={SKILLS}
          disabled={false}
          placeholder="Ask anything"
          onRemoveTerminalContext={removeContext}
          onChange={(nextValue, nextCursor, expandedCursor, adjacent, ids) => {
            api.reports.push({ value: nextValue, cursor: nextCursor, expandedCursor, adjacent, ids });
            setContexts(contexts().filter((context) => ids.includes(context.id)));
            setValue(nextValue);
            setCursor(nextCursor);
          }}
          onCommandKeyDown={(key) => {
            api.commandKeys.push(key);
            return key === "Enter";
          }}
          onPaste={() => {}}
          editorRef={(next) => {
            handle = next;
          }}
        />
      </div>
    </div>
  );
}

export default function PromptEditorPage(): JSX.Element {
  const throwing = new URLSearchParams(location.search).get("mode") === "throwing";
  return (
    <Show when={throwing} fallback={<ComposerStandIn />}>
      <div class="p-6">
        <ThrowingChipHost />
      </div>
    </Show>
  );
}
