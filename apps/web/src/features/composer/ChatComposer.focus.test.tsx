// The composer asked for the focus while its editor's code still loads, as when a thread is the first page opened:
// the editor here arrives when the test says so.
import { createSignal, Show } from "solid-js";
import { render } from "solid-js/web";
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { composerDraftStore } from "./drafts/composerDraftStore.ts";
import { ChatComposer } from "./ChatComposer.tsx";
import { ChatComposerPropsSource, type ChatComposerHandle } from "./chatComposerProps.ts";
import { standInComposerProps } from "./composerStandIn.ts";

const [editorLoaded, setEditorLoaded] = createSignal(false);
vi.mock("./editor/lazyPromptEditor.tsx", async (importOriginal) => {
  const { ComposerPromptEditor } = await import("./editor/ComposerPromptEditor.tsx");
  return {
    ...(await importOriginal<typeof import("./editor/lazyPromptEditor.tsx")>()),
    LazyComposerPromptEditor: (props: Parameters<typeof ComposerPromptEditor>[0]) => (
      <Show when={editorLoaded()}>
        <ComposerPromptEditor {...props} />
      </Show>
    ),
  };
});

let dispose: (() => void) | undefined;
beforeEach(() => {
  // jsdom has no layout; the editor measures the caret when it takes focus.
  Range.prototype.getBoundingClientRect ??= () => new DOMRect();
  Range.prototype.getClientRects ??= () => [] as unknown as DOMRectList;
  setEditorLoaded(false);
});
afterEach(() => {
  dispose?.();
  dispose = undefined;
  document.body.innerHTML = "";
});

let counter = 0;
const mount = (prompt: string) => {
  const target = { environmentId: "env", threadId: `focus-thread-${++counter}` };
  composerDraftStore.setPrompt(target as never, prompt);
  const composerRef: { current: ChatComposerHandle | null } = { current: null };
  const props = standInComposerProps({
    composerDraftTarget: target as never,
    activeThreadId: target.threadId,
    activeThread: { id: target.threadId, session: null } as never,
    composerRef,
    searchEntries: () => {
      throw new Error("no search here");
    },
  });
  const host = document.body.appendChild(document.createElement("div"));
  dispose = render(() => <ChatComposer source={new ChatComposerPropsSource(props)} />, host);
  return { handle: composerRef.current!, editor: () => host.querySelector<HTMLElement>("[data-testid=composer-editor]") };
};

const frames = async (count: number) => {
  for (let i = 0; i < count; i += 1) await new Promise((resolve) => requestAnimationFrame(resolve));
};

test.each([
  { meanwhile: "nothing", focused: "the editor", caret: "Look at the logs".length },
  { meanwhile: "the user clicks into a field", focused: "the field", caret: null },
  { meanwhile: "a second focus request", focused: "the editor", caret: 4 },
])("a focus asked for before the editor is shown: after $meanwhile, $focused has the focus once it is", async ({ meanwhile, caret }) => {
  const composer = mount("Look at the logs");
  composer.handle.focusAtEnd();
  const field = document.body.appendChild(document.createElement("input"));
  if (meanwhile === "the user clicks into a field") field.focus();
  if (meanwhile === "a second focus request") composer.handle.focusAt(4);
  await frames(2);
  expect(composer.editor()).toBeNull();

  setEditorLoaded(true);
  await frames(2);
  const editor = composer.editor();
  expect(editor).not.toBeNull();
  expect(document.activeElement).toBe(meanwhile === "the user clicks into a field" ? field : editor);
  if (caret !== null) expect(window.getSelection()?.anchorOffset).toBe(caret);
});
