import type { DesktopPreviewAnnotationTheme, PreviewAnnotationPayload } from "@kavri/contracts";
import { afterEach, describe, expect, it } from "vitest";
import { createAnnotationThemeSync, deliverPreviewPick, readPreviewAnnotationTheme, type PreviewAnnotationImage } from "./previewPicks.ts";

const PNG = "data:image/png;base64,iVBORw0KGgo=";
const annotation = (screenshot: boolean): PreviewAnnotationPayload =>
  ({
    id: "ann-1",
    pageUrl: "http://127.0.0.1:5173/",
    pageTitle: "App",
    comment: "Make it bigger",
    elements: [],
    regions: [],
    strokes: [],
    styleChanges: [],
    screenshot: screenshot ? { dataUrl: PNG, width: 2, height: 2 } : null,
    createdAt: "2026-01-01T00:00:00Z",
  }) as unknown as PreviewAnnotationPayload;

function sink() {
  const log: string[] = [];
  const images: PreviewAnnotationImage[] = [];
  return {
    log,
    images,
    sink: {
      addAnnotation: (a: PreviewAnnotationPayload) => void log.push(`annotation ${a.id}`),
      addImage: (image: PreviewAnnotationImage) => void (images.push(image), log.push(`image ${image.id}`)),
      sendAnnotation: (a: PreviewAnnotationPayload, image: PreviewAnnotationImage | null) => void log.push(`send ${a.id} ${image?.name ?? "no image"}`),
    },
  };
}

describe("a finished pick", () => {
  it.each([
    ["attached with a screenshot", "attach", true, ["annotation ann-1", "image ann-1"]],
    ["sent with a screenshot", "send", true, ["annotation ann-1", "image ann-1", "send ann-1 preview-annotation-ann-1.png"]],
    ["sent without a screenshot", "send", false, ["annotation ann-1", "send ann-1 no image"]],
  ] as const)("%s", async (_name, submission, screenshot, expected) => {
    const { log, images, sink: target } = sink();
    await deliverPreviewPick({ annotation: annotation(screenshot), submission }, target);
    expect(log).toEqual(expected);
    if (screenshot) expect(images[0]).toMatchObject({ type: "image", id: "ann-1", name: "preview-annotation-ann-1.png", mimeType: "image/png", previewUrl: PNG });
  });

  it("a screenshot that cannot be read still leaves the annotation in the draft and sends it without an image", async () => {
    const { log, sink: target } = sink();
    await deliverPreviewPick({ annotation: annotation(true), submission: "send" }, target, () => Promise.reject(new Error("bad data")));
    expect(log).toEqual(["annotation ann-1", "send ann-1 no image"]);
  });
});

describe("the annotation theme", () => {
  afterEach(() => {
    document.documentElement.className = "";
    document.documentElement.removeAttribute("style");
  });

  it("reads the root's custom properties, falling back where one is empty, and the scheme from the dark class", () => {
    const root = document.documentElement;
    root.style.setProperty("--primary", "  oklch(0.6 0.2 150) ");
    root.style.setProperty("--radius", "   ");
    root.classList.add("dark");
    const theme = readPreviewAnnotationTheme(root);
    expect(theme).toMatchObject({ colorScheme: "dark", primary: "oklch(0.6 0.2 150)", radius: "0.625rem", background: "white", fontMono: "ui-monospace, monospace" });
    root.classList.remove("dark");
    expect(readPreviewAnnotationTheme(root).colorScheme).toBe("light");
  });

  it("sends a changed theme once; a failed send is sent again on the next change; an appearance change sends afresh", async () => {
    let theme = { colorScheme: "light" } as DesktopPreviewAnnotationTheme;
    const sent: string[] = [];
    let fail = false;
    const sync = createAnnotationThemeSync(
      async (value) => {
        sent.push(value.colorScheme);
        if (fail) throw new Error("desktop busy");
      },
      () => theme,
    );
    sync.sync();
    sync.sync();
    expect(sent).toEqual(["light"]);
    fail = true;
    theme = { colorScheme: "dark" } as DesktopPreviewAnnotationTheme;
    sync.sync();
    await Promise.resolve();
    await Promise.resolve();
    fail = false;
    sync.sync();
    expect(sent).toEqual(["light", "dark", "dark"]);
    sync.sync();
    sync.restart();
    sync.sync();
    expect(sent).toEqual(["light", "dark", "dark", "dark"]);
  });
});
