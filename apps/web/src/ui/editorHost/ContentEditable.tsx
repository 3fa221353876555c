// The editable surface the editor renders into, with an optional placeholder.
import type { LexicalEditor } from "lexical";
import { type JSX, onCleanup, onMount, Show, splitProps, untrack } from "solid-js";
import { createCanShowPlaceholder, createEditorEditable } from "./editorAccessors.ts";
import { useEditorHostContext } from "./EditorHost.tsx";

type BlockAttributes = Omit<JSX.HTMLAttributes<HTMLDivElement>, "placeholder" | "spellcheck" | "tabIndex" | "tabindex" | "ref">;

export interface ContentEditableElementProps extends BlockAttributes {
  editor: LexicalEditor;
  ariaActiveDescendant?: string | undefined;
  ariaAutoComplete?: "none" | "inline" | "list" | "both" | undefined;
  ariaControls?: string | undefined;
  ariaDescribedBy?: string | undefined;
  ariaErrorMessage?: string | undefined;
  ariaExpanded?: boolean | undefined;
  ariaInvalid?: boolean | undefined;
  ariaLabel?: string | undefined;
  ariaLabelledBy?: string | undefined;
  ariaMultiline?: boolean | undefined;
  ariaOwns?: string | undefined;
  ariaRequired?: boolean | undefined;
  autoCapitalize?: JSX.HTMLAutocapitalize | undefined;
  spellCheck?: boolean | undefined;
  tabIndex?: number | undefined;
  "data-testid"?: string | undefined;
  ref?: ((element: HTMLDivElement) => void) | undefined;
}

const OWN_PROPS = [
  "editor",
  "ariaActiveDescendant",
  "ariaAutoComplete",
  "ariaControls",
  "ariaDescribedBy",
  "ariaErrorMessage",
  "ariaExpanded",
  "ariaInvalid",
  "ariaLabel",
  "ariaLabelledBy",
  "ariaMultiline",
  "ariaOwns",
  "ariaRequired",
  "autoCapitalize",
  "spellCheck",
  "tabIndex",
  "ref",
  "role",
] as const;

export function ContentEditableElement(props: ContentEditableElementProps): JSX.Element {
  const [own, rest] = splitProps(props, OWN_PROPS);
  const editor = untrack(() => own.editor);
  const editable = createEditorEditable(editor);
  let element!: HTMLDivElement;
  onMount(() => {
    // A page in a multi-window setup can briefly lack a window: the editor then waits for a later mount.
    editor.setRootElement(element.ownerDocument.defaultView ? element : null);
  });
  onCleanup(() => {
    if (editor.getRootElement() === element) editor.setRootElement(null);
  });
  const role = () => own.role ?? "textbox";
  return (
    <div
      {...rest}
      ref={(node) => {
        element = node;
        own.ref?.(node);
      }}
      aria-activedescendant={editable() ? own.ariaActiveDescendant : undefined}
      aria-autocomplete={editable() ? own.ariaAutoComplete : "none"}
      aria-controls={editable() ? own.ariaControls : undefined}
      aria-describedby={own.ariaDescribedBy}
      aria-errormessage={own.ariaErrorMessage}
      aria-expanded={editable() && role() === "combobox" ? own.ariaExpanded : undefined}
      aria-invalid={own.ariaInvalid}
      aria-label={own.ariaLabel}
      aria-labelledby={own.ariaLabelledBy}
      aria-multiline={own.ariaMultiline}
      aria-owns={editable() ? own.ariaOwns : undefined}
      aria-readonly={editable() ? undefined : true}
      aria-required={own.ariaRequired}
      autocapitalize={own.autoCapitalize}
      contentEditable={editable()}
      role={role()}
      spellcheck={own.spellCheck !== false}
      tabIndex={own.tabIndex}
    />
  );
}

export type PlaceholderView = JSX.Element | ((editable: boolean) => JSX.Element);

export type ContentEditableProps = Omit<ContentEditableElementProps, "editor"> &
  ({ "aria-placeholder": string; placeholder: PlaceholderView } | { "aria-placeholder"?: undefined; placeholder?: undefined });

export function ContentEditablePlaceholder(props: { editor: LexicalEditor; content: PlaceholderView }): JSX.Element {
  const editor = untrack(() => props.editor);
  const canShow = createCanShowPlaceholder(editor);
  const editable = createEditorEditable(editor);
  // Read once: reading a view prop builds new elements each time.
  const content = untrack(() => props.content);
  return (
    <Show when={canShow() && content !== null}>
      <div aria-hidden="true">{typeof content === "function" ? (content as (editable: boolean) => JSX.Element)(editable()) : content}</div>
    </Show>
  );
}

export function ContentEditable(props: ContentEditableProps): JSX.Element {
  const [editor] = useEditorHostContext();
  const [local, rest] = splitProps(props, ["placeholder"]);
  const placeholder = untrack(() => local.placeholder);
  return (
    <>
      <ContentEditableElement editor={editor} {...rest} />
      {placeholder !== undefined ? <ContentEditablePlaceholder editor={editor} content={placeholder} /> : null}
    </>
  );
}
