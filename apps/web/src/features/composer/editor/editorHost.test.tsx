import { render } from "@solidjs/testing-library";
import { $createParagraphNode, $createTextNode, $getRoot, type ElementNode, HISTORY_MERGE_TAG, INSERT_PARAGRAPH_COMMAND, type LexicalEditor, type TextNode } from "lexical";
import { createSignal, type JSX, Show } from "solid-js";
import { describe, expect, it, vi } from "vitest";
import { $createComposerMentionNode, COMPOSER_EDITOR_NODES, composerEditorTheme } from "./composerInlineTokenNodes.ts";
import { ContentEditable } from "../../../ui/editorHost/ContentEditable.tsx";
import { EditorDecorators, type ViewDecorator } from "../../../ui/editorHost/EditorDecorators.tsx";
import { EditorHost, type InitialConfigType, useEditorHostContext } from "../../../ui/editorHost/EditorHost.tsx";
import { EditablePlugin, OnChangePlugin, PlainTextPlugin, RichTextPlugin } from "../../../ui/editorHost/plugins.tsx";

Range.prototype.getBoundingClientRect ??= () => new DOMRect();
const settle = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

function mount(config: Partial<InitialConfigType>, children?: () => JSX.Element) {
  let editor!: LexicalEditor;
  const Grab = () => {
    editor = useEditorHostContext()[0];
    return null;
  };
  const view = render(() => (
    <EditorHost initialConfig={{ namespace: "test", onError: (error) => { throw error; }, ...config }}>
      <Grab />
      {children?.()}
    </EditorHost>
  ));
  return { view, editor };
}

const fill = (text: string) => () => {
  const paragraph = $createParagraphNode();
  paragraph.append($createTextNode(text));
  $getRoot().append(paragraph);
};

describe("EditorHost", () => {
  it("fills the empty document from a function without an undo step, and throws outside a host", async () => {
    const initial = vi.fn(fill("first"));
    const { editor } = mount({ editorState: initial });
    await settle();
    expect(initial).toHaveBeenCalledWith(editor);
    expect(editor.getEditorState().read(() => $getRoot().getTextContent())).toBe("first");
    expect(() => render(() => { useEditorHostContext(); return null; })).toThrow(/editor host context cannot be found/);
  });

  it("passes on committed changes except the first one and history-merged ones", async () => {
    const onChange = vi.fn();
    const { editor } = mount({ editorState: fill("a") }, () => <OnChangePlugin onChange={onChange} />);
    editor.update(() => ($getRoot().getFirstChildOrThrow() as ElementNode).append($createTextNode("b")), { tag: HISTORY_MERGE_TAG });
    await settle();
    expect(onChange).not.toHaveBeenCalled();
    editor.update(() => ($getRoot().getFirstChildOrThrow() as ElementNode).append($createTextNode("c")));
    await settle();
    expect(onChange).toHaveBeenCalledTimes(1);
  });
});

describe("surface and decorators", () => {
  it("marks a read-only surface and follows the editable prop", async () => {
    const [editable, setEditable] = createSignal(false);
    const { view } = mount({}, () => (
      <>
        <EditablePlugin editable={editable()} />
        <PlainTextPlugin contentEditable={<ContentEditable data-testid="surface" ariaAutoComplete="list" />} />
      </>
    ));
    const surface = view.getByTestId("surface");
    expect(surface.getAttribute("contenteditable")).toBe("false");
    expect(surface.getAttribute("aria-readonly")).toBe("true");
    expect(surface.getAttribute("aria-autocomplete")).toBe("none");
    setEditable(true);
    expect(surface.getAttribute("contenteditable")).toBe("true");
    expect(surface.getAttribute("aria-autocomplete")).toBe("list");
  });

  it("mounts a chip view inside the node's element, keeps it while untouched and leaves the element bare when it goes", async () => {
    const built = vi.fn();
    const theme = composerEditorTheme({
      mention: (path): ViewDecorator => () => {
        built(path);
        return <b data-chip={path}>{path}</b>;
      },
      skill: () => () => null,
      terminalContext: () => () => null,
    });
    const [decorating, setDecorating] = createSignal(true);
    const { view, editor } = mount(
      {
        nodes: COMPOSER_EDITOR_NODES,
        theme,
        editorState: () => {
          const paragraph = $createParagraphNode();
          paragraph.append($createTextNode("see "), $createComposerMentionNode("src/a.ts"), $createTextNode(" now"));
          $getRoot().append(paragraph);
        },
      },
      () => {
        const [hostEditor] = useEditorHostContext();
        return (
          <>
            <ContentEditable data-testid="surface" />
            <Show when={decorating()}>
              <EditorDecorators editor={hostEditor} />
            </Show>
          </>
        );
      },
    );
    await settle();
    const chip = view.container.querySelector("[data-chip='src/a.ts']")!;
    const element = chip.parentElement!;
    expect(element.classList.contains("composer-inline-chip")).toBe(true);
    editor.update(() => (($getRoot().getFirstChildOrThrow() as ElementNode).getLastChildOrThrow() as TextNode).setTextContent(" later"));
    await settle();
    expect(built).toHaveBeenCalledTimes(1);
    expect(view.container.querySelector("[data-chip]")).toBe(chip);
    setDecorating(false);
    expect(element.isConnected).toBe(true);
    expect(element.childNodes.length).toBe(0);
  });
});

describe("text behaviours", () => {
  it.each([
    ["plain text breaks the line inside one paragraph", PlainTextPlugin, 1, 1],
    ["rich text starts a new paragraph", RichTextPlugin, 2, 0],
  ] as const)("%s", async (_name, Plugin, paragraphs, lineBreaks) => {
    const { editor } = mount({ editorState: fill("ab") }, () => <Plugin contentEditable={<ContentEditable />} />);
    await settle();
    editor.update(() => {
      const text = ($getRoot().getFirstChildOrThrow() as ElementNode).getFirstChildOrThrow() as TextNode;
      text.select(1, 1);
    });
    editor.dispatchCommand(INSERT_PARAGRAPH_COMMAND, undefined);
    await settle();
    editor.getEditorState().read(() => {
      expect($getRoot().getChildrenSize()).toBe(paragraphs);
      expect($getRoot().getAllTextNodes().map((node) => node.getTextContent())).toEqual(["a", "b"]);
      expect(
        ($getRoot().getChildren() as ElementNode[]).flatMap((child) => child.getChildren()).filter((node) => node.getType() === "linebreak").length,
      ).toBe(lineBreaks);
    });
  });
});

