// A preview annotation (picked elements, marked regions, ink, requested style changes, a cropped screenshot and a
// comment) written into the prompt as a <preview_annotation> block, and read back for the timeline's cards.
import type { PreviewAnnotationPayload } from "@kavri/contracts";
import {
  appendPromptBlock,
  buildElementContextBlock,
  findTrailingBlock,
  normalizeElementContextSelection,
  type ElementContextSelection,
} from "./elementContext.logic.ts";

export const PREVIEW_ANNOTATION_SCREENSHOT_SENTENCE = "The attached screenshot is the annotated preview crop.";
export const PREVIEW_ANNOTATION_FILE_PREFIX = "preview-annotation-";

export interface ParsedPreviewAnnotation {
  readonly id: string;
  readonly title: string;
  readonly comment: string;
  readonly targetSummary: string;
  readonly styleChanges: ReadonlyArray<string>;
  readonly hasScreenshot: boolean;
}

/** A stored annotation with every list and text the blocks and cards read. */
export const isPreviewAnnotationPayload = (value: unknown): value is PreviewAnnotationPayload => {
  const entry = value as Partial<PreviewAnnotationPayload> | null;
  return (
    typeof entry === "object" &&
    entry !== null &&
    typeof entry.id === "string" &&
    typeof entry.pageUrl === "string" &&
    typeof entry.comment === "string" &&
    [entry.elements, entry.regions, entry.strokes, entry.styleChanges].every(Array.isArray)
  );
};

const counted = (count: number, noun: string): string | null => (count === 0 ? null : `${count} ${noun}${count === 1 ? "" : "s"}`);

export const annotationSelections = (annotation: PreviewAnnotationPayload): ReadonlyArray<ElementContextSelection> =>
  annotation.elements.flatMap((target) => {
    const selection = normalizeElementContextSelection(target.element);
    return selection ? [selection] : [];
  });

export function buildPreviewAnnotationPrompt(annotation: PreviewAnnotationPayload): string {
  const lines = ["<preview_annotation>", "Preview annotation:", `Id: ${annotation.id}`];
  lines.push(`Page: ${annotation.pageTitle?.trim() || annotation.pageUrl.trim() || "Preview"}`);
  const comment = annotation.comment.trim();
  if (comment !== "") lines.push(`Comment: ${comment}`);
  const targets = [
    counted(annotation.elements.length, "selected element"),
    counted(annotation.regions.length, "marked region"),
    counted(annotation.strokes.length, "drawing"),
  ].filter((part): part is string => part !== null);
  if (targets.length > 0) lines.push(`Targets: ${targets.join(", ")}.`);
  if (annotation.styleChanges.length > 0) {
    lines.push("Requested visual changes:");
    for (const change of annotation.styleChanges) lines.push(`- ${change.property}: ${change.previousValue === "" ? "(unset)" : change.previousValue} → ${change.value}`);
  }
  if (annotation.screenshot) lines.push(PREVIEW_ANNOTATION_SCREENSHOT_SENTENCE);
  const block = buildElementContextBlock(annotationSelections(annotation));
  if (block !== "") lines.push(block);
  lines.push("</preview_annotation>");
  return lines.join("\n");
}

export const appendPreviewAnnotationPrompt = (prompt: string, annotation: PreviewAnnotationPayload): string =>
  appendPromptBlock(prompt, buildPreviewAnnotationPrompt(annotation));

export function extractTrailingPreviewAnnotation(prompt: string): { readonly promptText: string; readonly annotation: ParsedPreviewAnnotation | null } {
  const block = findTrailingBlock(prompt, "<preview_annotation>", "</preview_annotation>", "last");
  if (!block || block.body.includes("<preview_annotation>")) return { promptText: prompt, annotation: null };
  const lines = block.body.split("\n");
  const valueOf = (prefix: string): string | null => {
    const line = lines.find((candidate) => candidate.startsWith(prefix));
    return line === undefined ? null : line.slice(prefix.length);
  };
  const id = valueOf("Id: ")?.trim();
  const heading = lines.indexOf("Requested visual changes:");
  const styleChanges: Array<string> = [];
  if (heading !== -1) {
    for (const line of lines.slice(heading + 1)) {
      if (line === "<element_context>") break;
      if (line.startsWith("- ")) styleChanges.push(line.slice(2));
    }
  }
  return {
    promptText: prompt.slice(0, block.start).replace(/\n+$/, ""),
    annotation: {
      id: id ? id : String(block.start),
      title: valueOf("Page: ") ?? "Preview annotation",
      comment: valueOf("Comment: ") ?? "",
      targetSummary: valueOf("Targets: ") ?? "",
      styleChanges,
      hasScreenshot: block.body.includes(PREVIEW_ANNOTATION_SCREENSHOT_SENTENCE),
    },
  };
}

/** Trailing annotations one at a time, last first; returned in the order they were written. */
export function extractTrailingPreviewAnnotations(prompt: string): { readonly promptText: string; readonly annotations: ReadonlyArray<ParsedPreviewAnnotation> } {
  const annotations: Array<ParsedPreviewAnnotation> = [];
  let text = prompt;
  for (;;) {
    const next = extractTrailingPreviewAnnotation(text);
    if (!next.annotation) break;
    annotations.unshift(next.annotation);
    text = next.promptText;
  }
  return { promptText: text, annotations };
}

/** The screenshot as a file the composer can attach; its name ties it to the annotation. */
export async function previewAnnotationScreenshotFile(annotation: PreviewAnnotationPayload, fetchImpl: typeof fetch = fetch): Promise<File | null> {
  if (!annotation.screenshot) return null;
  const blob = await (await fetchImpl(annotation.screenshot.dataUrl)).blob();
  return new File([blob], `${PREVIEW_ANNOTATION_FILE_PREFIX}${annotation.id}.png`, { type: blob.type || "image/png" });
}
