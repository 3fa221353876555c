// The composer's prompt field: a plain-text editor whose file mentions, skills and terminal selections are
// single chips. It is a controlled input: see createComposerEditorSync.
import type { ServerProviderSkill } from "@kavri/contracts";
import { mergeRegister } from "lexical";
import { createRenderEffect, type JSX, onCleanup, Show, untrack } from "solid-js";
import { cn } from "../../../lib/cn.ts";
import type { TerminalContextDraft } from "../drafts/composerDraftState.ts";
import { ContentEditable } from "../../../ui/editorHost/ContentEditable.tsx";
import { createCanShowPlaceholder } from "../../../ui/editorHost/editorAccessors.ts";
import { EditorErrorBoundary } from "../../../ui/editorHost/EditorErrorBoundary.tsx";
import { EditorHost, type InitialConfigType, useEditorHostContext } from "../../../ui/editorHost/EditorHost.tsx";
import { HistoryPlugin, OnChangePlugin, PlainTextPlugin } from "../../../ui/editorHost/plugins.tsx";
import { ComposerPendingTerminalContexts, VIEW_TOKEN_DECORATORS } from "./ComposerInlineChips.tsx";
import { countInlineTerminalContextPlaceholders } from "../../../lib/terminalContext.ts";
import {
  registerComposerChipSelection,
  registerComposerHomeEndKeys,
  registerComposerInlineTokenArrows,
  registerComposerInlineTokenBackspace,
  registerComposerInlineTokenSelectionNormalize,
} from "./composerEditingBehaviours.ts";
import { type ComposerEditorSnapshot, getExpandedAbsoluteOffsetForPoint } from "./composerEditorOffsets.ts";
import { $createComposerMentionNode, COMPOSER_EDITOR_NODES, composerEditorTheme } from "./composerInlineTokenNodes.ts";
import { skillMetadataByName } from "./composerSkills.ts";
import {
  type ComposerControlledInput,
  type ComposerEditorChange,
  composerInitialEditorState,
  createComposerEditorSync,
} from "./createComposerEditorSync.ts";
import { type ComposerCommandKey, registerComposerCommandKeys } from "./registerComposerCommandKeys.ts";
import { registerComposerInlineTokenPaste } from "./registerComposerInlineTokenPaste.ts";
import { registerComposerSurroundSelection } from "./registerComposerSurroundSelection.ts";
import "./composerPromptEditor.css";
import { EDITOR_CLASS } from "./editorClass.ts";

export interface ComposerPromptEditorHandle {
  focus(): void;
  focusAt(cursor: number): void;
  focusAtEnd(): void;
  /** The end, unless the user has selected text since the placing was asked for. */
  focusAtEndUnlessSelected(): void;
  readSnapshot(): ComposerEditorSnapshot;
}

export interface ComposerPromptEditorProps {
  value: string;
  cursor: number;
  terminalContexts: readonly TerminalContextDraft[];
  skills: readonly ServerProviderSkill[];
  disabled: boolean;
  placeholder: string;
  class?: string | undefined;
  onRemoveTerminalContext: (contextId: string) => void;
  onChange: ComposerEditorChange;
  onCommandKeyDown?: ((key: ComposerCommandKey, event: KeyboardEvent) => boolean) | undefined;
  onPaste: (event: ClipboardEvent) => void;
  editorRef?: ((handle: ComposerPromptEditorHandle | null) => void) | undefined;
}

function ComposerPromptEditorBody(props: ComposerPromptEditorProps & { initial: ComposerControlledInput }): JSX.Element {
  const [editor] = useEditorHostContext();
  const sync = createComposerEditorSync(
    editor,
    untrack(() => props.initial),
    () => props.onChange,
  );
  // Installed once; each reads its inputs when it runs, so a prop change never reinstalls a listener.
  onCleanup(
    mergeRegister(
      registerComposerCommandKeys(editor, () => props.onCommandKeyDown),
      registerComposerSurroundSelection(editor, () => ({ terminalContexts: props.terminalContexts, skillMetadata: skillMetadataByName(props.skills) })),
      registerComposerHomeEndKeys(editor),
      registerComposerInlineTokenArrows(editor),
      registerComposerInlineTokenSelectionNormalize(editor),
      registerComposerInlineTokenBackspace(editor, (contextId) => props.onRemoveTerminalContext(contextId)),
      registerComposerInlineTokenPaste(editor, { createMentionNode: $createComposerMentionNode, getExpandedAbsoluteOffsetForPoint }),
      registerComposerChipSelection(editor),
    ),
  );
  createRenderEffect(() => editor.setEditable(!props.disabled));
  createRenderEffect(() =>
    sync.applyControlled({ value: props.value, cursor: props.cursor, terminalContexts: props.terminalContexts, skills: props.skills }),
  );
  const handle: ComposerPromptEditorHandle = {
    focus: sync.focus,
    focusAt: sync.focusAt,
    focusAtEnd: sync.focusAtEnd,
    focusAtEndUnlessSelected: sync.focusAtEndUnlessSelected,
    readSnapshot: sync.readSnapshot,
  };
  createRenderEffect(() => {
    const ref = props.editorRef;
    if (!ref) return;
    ref(handle);
    onCleanup(() => ref(null));
  });
  const canShowPlaceholder = createCanShowPlaceholder(editor);
  // Contexts past the prompt's placeholders have no chip in the text: they are listed above it, since they are sent too.
  const unplacedContexts = () => props.terminalContexts.slice(countInlineTerminalContextPlaceholders(props.value));
  return (
    <div class="composer-editor-surface relative">
      <ComposerPendingTerminalContexts contexts={unplacedContexts()} />
      <PlainTextPlugin
        contentEditable={
          <ContentEditable
            class={cn(EDITOR_CLASS, props.class)}
            data-testid="composer-editor"
            aria-placeholder={props.placeholder}
            placeholder={<span />}
            onPaste={(event) => props.onPaste(event)}
          />
        }
        ErrorBoundary={EditorErrorBoundary}
      />
      <Show when={props.terminalContexts.length === 0 && canShowPlaceholder()}>
        <div class="pointer-events-none absolute inset-0 overflow-hidden leading-relaxed text-placeholder [overflow-wrap:anywhere]" data-composer-placeholder="">{props.placeholder}</div>
      </Show>
      <OnChangePlugin onChange={(editorState) => sync.handleEditorChange(editorState)} />
      <HistoryPlugin />
    </div>
  );
}

export function ComposerPromptEditor(props: ComposerPromptEditorProps): JSX.Element {
  const initial = untrack(
    (): ComposerControlledInput => ({ value: props.value, cursor: props.cursor, terminalContexts: props.terminalContexts, skills: props.skills }),
  );
  const initialConfig: InitialConfigType = {
    namespace: "zqtools-composer-editor",
    editable: true,
    nodes: COMPOSER_EDITOR_NODES,
    theme: composerEditorTheme(VIEW_TOKEN_DECORATORS),
    editorState: composerInitialEditorState(initial),
    onError: (error) => {
      throw error;
    },
  };
  return (
    <EditorHost initialConfig={initialConfig}>
      <ComposerPromptEditorBody {...props} initial={initial} />
    </EditorHost>
  );
}
