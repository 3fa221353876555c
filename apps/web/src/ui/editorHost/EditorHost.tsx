// Joins the editor framework to Solid: one editor per host, created once from its configuration and handed down
// as a plain value (it is never replaced, so nothing below needs to track it).
import {
  $createParagraphNode,
  $getRoot,
  $getSelection,
  createEditor,
  type CreateEditorArgs,
  type EditorState,
  type EditorThemeClasses,
  HISTORY_MERGE_TAG,
  type HTMLConfig,
  type LexicalEditor,
} from "lexical";
import { createContext, type JSX, untrack, useContext } from "solid-js";

export type InitialEditorStateType = null | string | EditorState | ((editor: LexicalEditor) => void);

export interface InitialConfigType {
  readonly namespace: string;
  readonly nodes?: CreateEditorArgs["nodes"] | undefined;
  readonly onError: (error: Error, editor: LexicalEditor) => void;
  readonly editable?: boolean | undefined;
  readonly theme?: EditorThemeClasses | undefined;
  readonly editorState?: InitialEditorStateType | undefined;
  readonly html?: HTMLConfig | undefined;
}

export interface EditorHostContextType {
  getTheme(): EditorThemeClasses | null | undefined;
}

export type EditorHostContextWithEditor = readonly [LexicalEditor, EditorHostContextType];

const HostContext = createContext<EditorHostContextWithEditor>();

export function createEditorHostContext(parent: EditorHostContextWithEditor | null | undefined, theme: EditorThemeClasses | null | undefined): EditorHostContextType {
  return {
    getTheme: () => theme ?? parent?.[1].getTheme() ?? null,
  };
}

export function useEditorHostContext(): EditorHostContextWithEditor {
  const context = useContext(HostContext);
  if (!context) throw new Error("The editor host context cannot be found: use this inside an EditorHost.");
  return context;
}

function initializeEditor(editor: LexicalEditor, initial: InitialEditorStateType | undefined): void {
  if (initial === null) return;
  if (initial === undefined) {
    editor.update(
      () => {
        const root = $getRoot();
        if (!root.isEmpty()) return;
        const paragraph = $createParagraphNode();
        root.append(paragraph);
        const rootElement = editor.getRootElement();
        if ($getSelection() !== null || (rootElement !== null && rootElement.ownerDocument.activeElement === rootElement)) paragraph.select();
      },
      { tag: HISTORY_MERGE_TAG },
    );
    return;
  }
  if (typeof initial === "string") {
    editor.setEditorState(editor.parseEditorState(initial), { tag: HISTORY_MERGE_TAG });
    return;
  }
  if (typeof initial === "function") {
    editor.update(
      () => {
        if ($getRoot().isEmpty()) initial(editor);
      },
      { tag: HISTORY_MERGE_TAG },
    );
    return;
  }
  editor.setEditorState(initial, { tag: HISTORY_MERGE_TAG });
}

export function EditorHost(props: { initialConfig: InitialConfigType; children?: JSX.Element }): JSX.Element {
  // Read once: a later change of the configuration has no effect.
  const value = untrack((): EditorHostContextWithEditor => {
    const config = props.initialConfig;
    const context = createEditorHostContext(null, config.theme);
    const args: CreateEditorArgs = {
      namespace: config.namespace,
      onError: (error) => config.onError(error, editor),
    };
    if (config.editable !== undefined) args.editable = config.editable;
    if (config.html !== undefined) args.html = config.html;
    if (config.nodes !== undefined) args.nodes = config.nodes;
    if (config.theme !== undefined) args.theme = config.theme;
    const editor = createEditor(args);
    initializeEditor(editor, config.editorState);
    editor.setEditable(config.editable ?? true);
    return [editor, context];
  });
  return <HostContext.Provider value={value}>{props.children}</HostContext.Provider>;
}
