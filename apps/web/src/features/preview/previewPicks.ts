// What a finished pick in the preview becomes: the annotation joins the thread's draft, its screenshot joins as an
// image under the annotation's id (so the card shows it), and a pick meant to be sent goes out at once.
import type { DesktopPreviewAnnotationTheme, PreviewAnnotationPayload, PreviewAnnotationSubmissionResult } from "@kavri/contracts";
import { previewAnnotationScreenshotFile } from "./previewAnnotation.logic.ts";

/** The composer's image attachment, as the preview builds it. */
export interface PreviewAnnotationImage {
  readonly type: "image";
  readonly id: string;
  readonly name: string;
  readonly mimeType: string;
  readonly sizeBytes: number;
  readonly previewUrl: string;
  readonly file: Blob;
}

/** Where picks go: the thread's composer draft, and the send path for a pick the user sent from the page. */
export interface PreviewPickSink {
  readonly addAnnotation: (annotation: PreviewAnnotationPayload) => void;
  readonly addImage: (image: PreviewAnnotationImage) => void;
  readonly sendAnnotation?: ((annotation: PreviewAnnotationPayload, image: PreviewAnnotationImage | null) => void) | undefined;
}

export async function deliverPreviewPick(
  result: PreviewAnnotationSubmissionResult,
  sink: PreviewPickSink,
  toFile: (annotation: PreviewAnnotationPayload) => Promise<File | null> = (annotation) => previewAnnotationScreenshotFile(annotation),
): Promise<void> {
  const annotation = result.annotation;
  sink.addAnnotation(annotation);
  // An unreadable screenshot costs the image, not the annotation.
  const file = await toFile(annotation).catch(() => null);
  const screenshot = annotation.screenshot;
  const image: PreviewAnnotationImage | null =
    file && screenshot
      ? { type: "image", id: annotation.id, name: file.name, mimeType: file.type, sizeBytes: file.size, previewUrl: screenshot.dataUrl, file }
      : null;
  if (image) sink.addImage(image);
  if (result.submission === "send") sink.sendAnnotation?.(annotation, image);
}

const THEME_PROPERTIES: ReadonlyArray<readonly [Exclude<keyof DesktopPreviewAnnotationTheme, "colorScheme" | "fontSans">, string, string]> = [
  ["radius", "--radius", "0.625rem"],
  ["background", "--background", "white"],
  ["foreground", "--foreground", "oklch(0.269 0 0)"],
  ["popover", "--popover", "white"],
  ["popoverForeground", "--popover-foreground", "oklch(0.269 0 0)"],
  ["primary", "--primary", "oklch(0.488 0.217 264)"],
  ["primaryForeground", "--primary-foreground", "white"],
  ["muted", "--muted", "rgb(0 0 0 / 4%)"],
  ["mutedForeground", "--muted-foreground", "oklch(0.556 0 0)"],
  ["accent", "--accent", "rgb(0 0 0 / 4%)"],
  ["accentForeground", "--accent-foreground", "oklch(0.269 0 0)"],
  ["border", "--border", "rgb(0 0 0 / 8%)"],
  ["input", "--input", "rgb(0 0 0 / 10%)"],
  ["ring", "--ring", "oklch(0.488 0.217 264)"],
  ["fontMono", "--font-mono", "ui-monospace, monospace"],
];

/** The page overlay the desktop draws for annotations wears the interface's colours, read from the root. */
export function readPreviewAnnotationTheme(root: HTMLElement = document.documentElement): DesktopPreviewAnnotationTheme {
  const style = getComputedStyle(root);
  const read = (property: string, fallback: string) => style.getPropertyValue(property).trim() || fallback;
  const theme: Record<string, string> = {};
  for (const [member, property, fallback] of THEME_PROPERTIES) theme[member] = read(property, fallback);
  return {
    ...(theme as Omit<DesktopPreviewAnnotationTheme, "colorScheme" | "fontSans">),
    colorScheme: root.classList.contains("dark") ? "dark" : "light",
    fontSans: read("--font-sans", style.fontFamily.trim() || "system-ui, sans-serif"),
  };
}

/**
 * Sends the theme only when its text changed; a failed send forgets the text so the next change sends again, and an
 * appearance change (`restart`) sends whatever is read next.
 */
export function createAnnotationThemeSync(send: (theme: DesktopPreviewAnnotationTheme) => Promise<void>, read: () => DesktopPreviewAnnotationTheme = () => readPreviewAnnotationTheme()) {
  let last: string | null = null;
  return {
    restart: () => void (last = null),
    sync: () => {
      const theme = read();
      const text = JSON.stringify(theme);
      if (text === last) return;
      last = text;
      send(theme).catch(() => {
        if (last === text) last = null;
      });
    },
  };
}
