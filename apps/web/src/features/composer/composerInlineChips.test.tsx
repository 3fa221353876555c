import { render } from "solid-js/web";
import { afterEach, expect, it, vi } from "vitest";
import type { JSX } from "solid-js";
import { ComposerPendingElementContexts } from "../preview/PreviewPickChips.tsx";
import { TerminalContextInlineChip } from "../timeline/TerminalContextInlineChip.tsx";
import { ComposerPendingReviewComments } from "./ComposerPendingReviewComments.tsx";
import { COMPOSER_INLINE_CHIP_CLASS_NAME, COMPOSER_INLINE_CHIP_DISMISS_BUTTON_CLASS_NAME, COMPOSER_INLINE_CHIP_ICON_CLASS_NAME } from "../../ui/chips/composerInlineChip.ts";

afterEach(() => document.body.replaceChildren());

const tokens = (classes: string) => classes.split(/\s+/).filter(Boolean);
const element = { id: "el-1", pageUrl: "http://x/", pageTitle: null, tagName: "button", selector: "#buy", htmlPreview: "", componentName: null, source: null, styles: "" };

// Every chip beside the prompt, and a sent message's terminal selection, wears the one chip look; those that can be
// removed do so through the chip's own remove button.
it.each<[string, () => JSX.Element, string, boolean]>([
  ["a review comment", () => <ComposerPendingReviewComments comments={[{ id: "rc", filePath: "src/a.ts", rangeLabel: "L3", text: "Why?" }]} onRemove={vi.fn()} />, "[data-review-comment-pill]", true],
  ["a page element", () => <ComposerPendingElementContexts contexts={[element as never]} onRemove={vi.fn()} />, "[data-element-context-chip]", true],
  ["a sent terminal selection", () => <TerminalContextInlineChip context={{ header: "Terminal 1 line 3", body: "3 | c" }} />, "[data-terminal-context-chip]", false],
])("%s chip has the shared chip look", (_name, view, selector, removable) => {
  const host = document.body.appendChild(document.createElement("div"));
  const dispose = render(view, host);
  const chip = host.querySelector<HTMLElement>(selector)!;
  expect([...chip.classList]).toEqual(expect.arrayContaining(tokens(COMPOSER_INLINE_CHIP_CLASS_NAME)));
  expect([...chip.querySelector("svg")!.classList]).toEqual(expect.arrayContaining(tokens(COMPOSER_INLINE_CHIP_ICON_CLASS_NAME)));
  const remove = chip.querySelector("button");
  expect(remove !== null).toBe(removable);
  if (remove) expect([...remove.classList]).toEqual(tokens(COMPOSER_INLINE_CHIP_DISMISS_BUTTON_CLASS_NAME));
  dispose();
});
