import type { PickedElementPayload, PreviewAnnotationPayload } from "@kavri/contracts";
import { describe, expect, it } from "vitest";
import {
  appendElementContextsToPrompt,
  buildElementContextBlock,
  elementContextDedupKey,
  extractTrailingElementContexts,
  formatElementContextLabel,
  newElementContextId,
  normalizeElementContextSelection,
  type ElementContextSelection,
} from "./elementContext.logic.ts";
import {
  appendPreviewAnnotationPrompt,
  buildPreviewAnnotationPrompt,
  extractTrailingPreviewAnnotation,
  extractTrailingPreviewAnnotations,
  previewAnnotationScreenshotFile,
} from "./previewAnnotation.logic.ts";

const pick = (overrides: Partial<PickedElementPayload> = {}): PickedElementPayload => ({
  pageUrl: "http://localhost:5173/",
  pageTitle: "Shop",
  tagName: "BUTTON",
  selector: "#buy",
  htmlPreview: "<button id=\"buy\">Buy</button>",
  componentName: null,
  source: null,
  stack: [],
  styles: "color: red;",
  pickedAt: "2026-12-17T00:00:00Z",
  ...overrides,
});

const selection = (overrides: Partial<PickedElementPayload> = {}): ElementContextSelection => normalizeElementContextSelection(pick(overrides))!;

describe("cleaning a pick", () => {
  it.each([
    ["a page URL of spaces", { pageUrl: "   " }],
    ["an empty tag name", { tagName: " " }],
  ])("%s is rejected", (_name, overrides) => {
    expect(normalizeElementContextSelection(pick(overrides))).toBeNull();
  });

  it.each([
    [4000, 4000, false],
    [4001, 4000, true],
  ])("an HTML preview of %d characters becomes %d", (length, expected, cut) => {
    const html = selection({ htmlPreview: "x".repeat(length) }).htmlPreview;
    expect(html).toHaveLength(expected);
    expect(html.endsWith("…")).toBe(cut);
  });

  it("line breaks are unified and trimmed, the first stack frame stands in for a source", () => {
    const cleaned = selection({
      htmlPreview: "\r\n<div>\r\n</div>\r\n\r\n",
      selector: "  ",
      stack: [{ functionName: "  Card ", fileName: "src/Card.tsx", lineNumber: 3, columnNumber: 9 }],
    });
    expect(cleaned.htmlPreview).toBe("<div>\n</div>");
    expect(cleaned.selector).toBeNull();
    expect(cleaned.tagName).toBe("button");
    expect(cleaned.source).toEqual({ functionName: "Card", fileName: "src/Card.tsx", lineNumber: 3, columnNumber: 9 });
  });

  it("picks differing only in the selector's case share a dedupe key", () => {
    expect(elementContextDedupKey(selection({ selector: "#Buy" }))).toBe(elementContextDedupKey(selection({ selector: "#buy" })));
  });

  it("labels cut a long tag name and prefer the component", () => {
    expect(formatElementContextLabel({ componentName: null, tagName: "a".repeat(30) })).toBe(`<${"a".repeat(23)}…>`);
    expect(formatElementContextLabel({ componentName: "BuyButton", tagName: "button" })).toBe("<BuyButton>");
  });

  it("ids count up in base 36", () => {
    const first = newElementContextId();
    expect(first).toMatch(/^el_[0-9a-z]+$/);
    expect(Number.parseInt(newElementContextId().slice(3), 36)).toBe(Number.parseInt(first.slice(3), 36) + 1);
  });
});

describe("element blocks", () => {
  const component = selection({
    componentName: "BuyButton",
    source: { functionName: null, fileName: "C:\\app\\src\\BuyButton.tsx", lineNumber: 12, columnNumber: 4 },
    htmlPreview: "<button>\n  Buy\n</button>",
  });

  it("writes header, url, selector, source, html and styles", () => {
    expect(buildElementContextBlock([component])).toBe(
      [
        "<element_context>",
        "- <BuyButton> (BuyButton.tsx:12):",
        "  url: http://localhost:5173/",
        "  selector: #buy",
        "  source: C:\\app\\src\\BuyButton.tsx:12:4",
        "  html:",
        "    <button>",
        "      Buy",
        "    </button>",
        "  styles:",
        "    color: red;",
        "</element_context>",
      ].join("\n"),
    );
  });

  it("a whitespace prompt sends the block alone; a prompt gets an empty line before it", () => {
    expect(appendElementContextsToPrompt("  \n ", [component]).startsWith("<element_context>")).toBe(true);
    expect(appendElementContextsToPrompt(" fix it ", [component]).startsWith("fix it\n\n<element_context>\n")).toBe(true);
    expect(appendElementContextsToPrompt("as is ", [])).toBe("as is ");
  });

  it("reads a sent prompt back into its text and entries", () => {
    const sent = appendElementContextsToPrompt("fix it", [component, selection()]);
    const parsed = extractTrailingElementContexts(`${sent}\n  `);
    expect(parsed.promptText).toBe("fix it");
    expect(parsed.contextCount).toBe(2);
    expect(parsed.contexts[0]).toEqual({
      header: "<BuyButton> (BuyButton.tsx:12)",
      body: "url: http://localhost:5173/\nselector: #buy\nsource: C:\\app\\src\\BuyButton.tsx:12:4\nhtml:\n  <button>\n    Buy\n  </button>\nstyles:\n  color: red;",
    });
    expect(parsed.contexts[1]?.header).toBe("<button>");
  });

  it("a block followed by other text stays in the visible text", () => {
    const text = `${appendElementContextsToPrompt("fix it", [component])}\nthanks`;
    expect(extractTrailingElementContexts(text)).toEqual({ promptText: text, contextCount: 0, contexts: [] });
  });
});

const annotation = (overrides: Partial<PreviewAnnotationPayload> = {}): PreviewAnnotationPayload => ({
  id: "ann-1",
  pageUrl: "http://localhost:5173/",
  pageTitle: " Shop ",
  comment: " Make it pop ",
  elements: [{ id: "e1", element: pick(), rect: { x: 0, y: 0, width: 10, height: 10 } }],
  regions: [
    { id: "r1", rect: { x: 0, y: 0, width: 5, height: 5 } },
    { id: "r2", rect: { x: 0, y: 0, width: 5, height: 5 } },
  ],
  strokes: [],
  styleChanges: [
    { targetId: "e1", selector: "#buy", property: "color", previousValue: "", value: "blue" },
    { targetId: "e1", selector: "#buy", property: "padding", previousValue: "4px", value: "8px" },
  ],
  screenshot: { dataUrl: "data:image/png;base64,iVBORw0KGgo=", width: 10, height: 10, cropRect: { x: 0, y: 0, width: 10, height: 10 } },
  createdAt: "2026-12-17T00:00:00Z",
  ...overrides,
});

describe("annotation blocks", () => {
  it("writes the annotation with plural targets, unset values and the element block", () => {
    const text = buildPreviewAnnotationPrompt(annotation());
    const lines = text.split("\n");
    expect(lines.slice(0, 9)).toEqual([
      "<preview_annotation>",
      "Preview annotation:",
      "Id: ann-1",
      "Page: Shop",
      "Comment: Make it pop",
      "Targets: 1 selected element, 2 marked regions.",
      "Requested visual changes:",
      "- color: (unset) → blue",
      "- padding: 4px → 8px",
    ]);
    expect(lines[9]).toBe("The attached screenshot is the annotated preview crop.");
    expect(lines[10]).toBe("<element_context>");
    expect(lines.at(-1)).toBe("</preview_annotation>");
  });

  it("reads annotations back, last stripped first, then the element block", () => {
    const withElements = appendElementContextsToPrompt("look", [selection()]);
    const sent = appendPreviewAnnotationPrompt(appendPreviewAnnotationPrompt(withElements, annotation()), annotation({ id: "ann-2", comment: "", screenshot: null, styleChanges: [], elements: [], regions: [] }));
    const { promptText, annotations } = extractTrailingPreviewAnnotations(sent);
    expect(annotations.map((entry) => entry.id)).toEqual(["ann-1", "ann-2"]);
    expect(annotations[0]).toEqual({
      id: "ann-1",
      title: "Shop",
      comment: "Make it pop",
      targetSummary: "1 selected element, 2 marked regions.",
      styleChanges: ["color: (unset) → blue", "padding: 4px → 8px"],
      hasScreenshot: true,
    });
    expect(annotations[1]).toMatchObject({ comment: "", targetSummary: "", styleChanges: [], hasScreenshot: false });
    expect(extractTrailingElementContexts(promptText).promptText).toBe("look");
  });

  it("a block without an id line takes its position in the text", () => {
    const text = "hello\n\n<preview_annotation>\nPreview annotation:\nPage: X\n</preview_annotation>";
    expect(extractTrailingPreviewAnnotation(text).annotation?.id).toBe(String(text.indexOf("<preview_annotation>")));
  });

  it("the screenshot becomes a file named for the annotation", async () => {
    const file = await previewAnnotationScreenshotFile(annotation());
    expect(file?.name).toBe("preview-annotation-ann-1.png");
    expect(file?.type).toBe("image/png");
    expect(await previewAnnotationScreenshotFile(annotation({ screenshot: null }))).toBeNull();
  });
});
