// Editor behaviours as components: text editing, undo history, change notifications, editor ref and editable
// state. Each registration ends with its owner; the effect-only ones render nothing.
import { registerDragonSupport } from "@lexical/dragon";
import { createEmptyHistoryState, type HistoryState, registerHistory } from "@lexical/history";
import { registerPlainText } from "@lexical/plain-text";
import { registerRichText } from "@lexical/rich-text";
import { type EditorState, HISTORY_MERGE_TAG, type LexicalEditor, mergeRegister } from "lexical";
import { createComputed, createRenderEffect, type JSX, onCleanup, Show, untrack } from "solid-js";
import { createCanShowPlaceholder, createEditorEditable } from "./editorAccessors.ts";
import type { PlaceholderView } from "./ContentEditable.tsx";
import { EditorDecorators } from "./EditorDecorators.tsx";
import type { ErrorBoundaryType } from "./EditorErrorBoundary.tsx";
import { useEditorHostContext } from "./EditorHost.tsx";

export interface TextPluginProps {
  contentEditable: JSX.Element;
  placeholder?: PlaceholderView | undefined;
  ErrorBoundary?: ErrorBoundaryType | undefined;
}

function TextPlugin(props: TextPluginProps & { register: (editor: LexicalEditor) => () => void }): JSX.Element {
  const [editor] = useEditorHostContext();
  onCleanup(untrack(() => mergeRegister(props.register(editor), registerDragonSupport(editor))));
  const canShow = createCanShowPlaceholder(editor);
  const editable = createEditorEditable(editor);
  const placeholder = untrack(() => props.placeholder);
  return (
    <>
      {props.contentEditable}
      <Show when={placeholder !== undefined && canShow()}>
        {typeof placeholder === "function" ? (placeholder as (editable: boolean) => JSX.Element)(editable()) : placeholder}
      </Show>
      <EditorDecorators editor={editor} ErrorBoundary={props.ErrorBoundary} />
    </>
  );
}

/** Plain text: Enter inserts a line break, never a paragraph, and paste inserts plain text. */
export function PlainTextPlugin(props: TextPluginProps): JSX.Element {
  return <TextPlugin {...props} register={registerPlainText} />;
}

/** Rich text: Enter starts a new paragraph, and the framework's formatting and structure commands apply. */
export function RichTextPlugin(props: TextPluginProps): JSX.Element {
  return <TextPlugin {...props} register={registerRichText} />;
}

export function HistoryPlugin(props: { delay?: number | undefined; externalHistoryState?: HistoryState | undefined }): JSX.Element {
  const [editor] = useEditorHostContext();
  createComputed(() => {
    const state = props.externalHistoryState ?? createEmptyHistoryState();
    onCleanup(registerHistory(editor, state, props.delay ?? 1000));
  });
  return null;
}

export function OnChangePlugin(props: {
  onChange?: ((editorState: EditorState, editor: LexicalEditor, tags: Set<string>) => void) | undefined;
  ignoreHistoryMergeTagChange?: boolean | undefined;
  ignoreSelectionChange?: boolean | undefined;
}): JSX.Element {
  const [editor] = useEditorHostContext();
  createComputed(() => {
    const onChange = props.onChange;
    const ignoreHistoryMerge = props.ignoreHistoryMergeTagChange ?? true;
    const ignoreSelection = props.ignoreSelectionChange ?? false;
    if (!onChange) return;
    onCleanup(
      editor.registerUpdateListener(({ editorState, dirtyElements, dirtyLeaves, prevEditorState, tags }) => {
        if (ignoreSelection && dirtyElements.size === 0 && dirtyLeaves.size === 0) return;
        if (ignoreHistoryMerge && tags.has(HISTORY_MERGE_TAG)) return;
        if (prevEditorState.isEmpty()) return;
        onChange(editorState, editor, tags);
      }),
    );
  });
  return null;
}

export function EditorRefPlugin(props: { editorRef: (editor: LexicalEditor | null) => void }): JSX.Element {
  const [editor] = useEditorHostContext();
  createRenderEffect(() => {
    const ref = props.editorRef;
    ref(editor);
    onCleanup(() => ref(null));
  });
  return null;
}

export function EditablePlugin(props: { editable: boolean }): JSX.Element {
  const [editor] = useEditorHostContext();
  createRenderEffect(() => editor.setEditable(props.editable));
  return null;
}
