import { render } from "@solidjs/testing-library";
import { EDITORS } from "@kavri/contracts";
import { expect, test } from "vitest";
import { EditorBrandIcon, hasEditorMark, svgPathOf } from "./editor-icons.tsx";

test("the path of a single-path document, and none from a document without one", () => {
  expect(svgPathOf('<svg viewBox="0 0 24 24"><title>X</title><path d="M0 0h24v24H0z"/></svg>')).toBe("M0 0h24v24H0z");
  expect(svgPathOf('<svg viewBox="0 0 24 24"><circle r="4"/></svg>')).toBeNull();
});

test("every editor with a mark draws its own path in the text colour; the others and the file manager draw the generic mark", () => {
  const marked = EDITORS.map((editor) => editor.id).filter(hasEditorMark);
  expect(marked).toEqual(expect.arrayContaining(["cursor", "zed", "idea", "webstorm", "vscodium"]));
  const paths = new Set<string>();
  for (const editor of EDITORS) {
    const { container, unmount } = render(() => <EditorBrandIcon editor={editor.id} />);
    const mark = container.querySelector(`svg[data-editor-mark="${editor.id}"]`);
    if (hasEditorMark(editor.id)) {
      expect(mark?.getAttribute("viewBox")).toBe("0 0 24 24");
      expect(mark?.querySelector("path")?.getAttribute("fill")).toBe("currentColor");
      paths.add(mark!.querySelector("path")!.getAttribute("d")!);
    } else {
      expect(mark).toBeNull();
      expect(container.querySelector("svg")).not.toBeNull();
    }
    unmount();
  }
  // no two editors share artwork
  expect(paths.size).toBe(marked.length);
});
