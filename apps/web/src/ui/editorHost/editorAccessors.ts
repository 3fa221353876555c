// Reactive views of editor state; each subscription ends with its owner.
import { $canShowPlaceholderCurry } from "@lexical/text";
import type { LexicalEditor } from "lexical";
import { type Accessor, createSignal, onCleanup } from "solid-js";
import { useEditorHostContext } from "./EditorHost.tsx";

export interface EditorSubscription<T> {
  readonly initialValueFn: () => T;
  readonly subscribe: (callback: (value: T) => void) => () => void;
}

export function createEditorSubscription<T>(editor: LexicalEditor, subscription: (editor: LexicalEditor) => EditorSubscription<T>): Accessor<T> {
  const source = subscription(editor);
  const [value, setValue] = createSignal<T>(source.initialValueFn());
  onCleanup(source.subscribe((next) => setValue(() => next)));
  return value;
}

export function createEditorEditable(editor: LexicalEditor): Accessor<boolean> {
  return createEditorSubscription(editor, (target) => ({
    initialValueFn: () => target.isEditable(),
    subscribe: (callback) => target.registerEditableListener(callback),
  }));
}

export function useEditorEditable(): Accessor<boolean> {
  const [editor] = useEditorHostContext();
  return createEditorEditable(editor);
}

/** Whether a placeholder may show: no composition runs and the document is one empty plain paragraph. */
export function createCanShowPlaceholder(editor: LexicalEditor): Accessor<boolean> {
  const compute = () => editor.getEditorState().read($canShowPlaceholderCurry(editor.isComposing()));
  const [value, setValue] = createSignal(compute());
  const refresh = () => {
    setValue(compute());
  };
  onCleanup(editor.registerUpdateListener(refresh));
  onCleanup(editor.registerEditableListener(refresh));
  return value;
}
