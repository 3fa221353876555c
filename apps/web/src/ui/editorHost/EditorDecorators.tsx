// Mounts the views of decorator nodes inside the elements the editor made for them, under this host's owner so
// the host's contexts reach them.
import type { LexicalEditor, NodeKey } from "lexical";
import { createMemo, createSignal, For, type JSX, onCleanup, onMount, untrack } from "solid-js";
import { ChunkBoundary } from "../boundary/lazyChunk.ts";
import { insert } from "solid-js/web";
import { EditorErrorBoundary, type ErrorBoundaryType } from "./EditorErrorBoundary.tsx";

/**
 * What a decorator node's decorate returns: a function that builds the view. The framework decorates while it
 * reconciles, outside any owner, so the view is built later, here.
 */
export type ViewDecorator = () => JSX.Element;

export interface DecoratorEntry {
  readonly key: NodeKey;
  readonly decorator: unknown;
  readonly element: HTMLElement;
}

function DecoratorPortal(props: { entry: DecoratorEntry; editor: LexicalEditor; ErrorBoundary: ErrorBoundaryType }): null {
  const { entry, editor, ErrorBoundary } = untrack(() => props);
  const element = entry.element;
  const existing = new Set(Array.from(element.childNodes));
  const view = () => (typeof entry.decorator === "function" ? (entry.decorator as ViewDecorator)() : (entry.decorator as JSX.Element));
  insert(
    element,
    () => (
      <ErrorBoundary onError={(error) => editor._onError(error)}>
        <ChunkBoundary>{view()}</ChunkBoundary>
      </ErrorBoundary>
    ),
    null,
  );
  onCleanup(() => {
    // Leave the element as the framework made it.
    for (const child of Array.from(element.childNodes)) if (!existing.has(child)) child.remove();
  });
  return null;
}

export function EditorDecorators(props: { editor: LexicalEditor; ErrorBoundary?: ErrorBoundaryType | undefined }): JSX.Element {
  const editor = untrack(() => props.editor);
  const [decorators, setDecorators] = createSignal<Record<NodeKey, unknown>>(editor.getDecorators(), { equals: false });
  onCleanup(editor.registerDecoratorListener((next) => setDecorators(() => next)));
  // The root may have attached before the listener existed.
  onMount(() => setDecorators(() => editor.getDecorators()));
  let previous = new Map<NodeKey, DecoratorEntry>();
  const entries = createMemo(() => {
    const next = new Map<NodeKey, DecoratorEntry>();
    for (const [key, decorator] of Object.entries(decorators())) {
      const element = editor.getElementByKey(key);
      if (!element) continue;
      const before = previous.get(key);
      next.set(key, before && before.decorator === decorator && before.element === element ? before : { key, decorator, element });
    }
    previous = next;
    return [...next.values()];
  });
  return (
    <For each={entries()}>{(entry) => <DecoratorPortal entry={entry} editor={editor} ErrorBoundary={props.ErrorBoundary ?? EditorErrorBoundary} />}</For>
  );
}
