// Images pasted and dropped into the thread composer in chromium against a real `kavri serve` (real claude CLI,
// loopback Messages API stand-in): the 8-image limit across quick pastes, unsupported files in a drop, the
// send refused while an image compresses (its notice gone once the image is in), and a 12 MiB PNG re-encoded in a worker, attached and sent as a WebP
// within 10 MiB.
import { join } from "node:path";
import type { Page } from "playwright-core";
import { expect, test } from "vitest";
import { SCREENSHOT_ROOT, usePlayground } from "./harness.ts";
import { useRealWorkspace, type RealWorkspace } from "./realWorkspace.ts";

const playground = usePlayground("composer-attachments");
const workspace = useRealWorkspace({ claude: true });

const shot = (page: Page, name: string) => page.screenshot({ path: join(SCREENSHOT_ROOT, "composer-attachments", `${name}.png`), timeout: 30_000 });
const MiB = 1024 * 1024;

declare global {
  interface Window {
    attachTest: {
      png: (name: string, width: number, height: number, noise?: boolean) => Promise<File>;
      paste: (files: File[]) => void;
      drop: (files: File[]) => void;
      files: Record<string, File>;
    };
  }
}

const openThread = async (w: RealWorkspace, threadId: string) => {
  const page = await playground.isolate({ permissions: ["clipboard-read", "clipboard-write"] });
  page.setDefaultTimeout(20_000);
  await w.open(page, `/${encodeURIComponent(w.server.environmentId)}/${encodeURIComponent(threadId)}`);
  const composer = page.getByTestId("thread-composer");
  const editor = composer.getByTestId("composer-editor");
  await page.locator('[data-testid="thread-composer"][data-thread-loaded="true"]').waitFor({ timeout: 90_000 });
  await editor.waitFor({ timeout: 90_000 });
  // Page-side helpers: PNGs drawn on a canvas, and paste and drop events carrying real File objects.
  await page.evaluate(() => {
    const editorElement = () => document.querySelector<HTMLElement>('[data-testid="composer-editor"]')!;
    window.attachTest = {
      files: {},
      png: async (name, width, height, noise = false) => {
        const canvas = new OffscreenCanvas(width, height);
        const context = canvas.getContext("2d")!;
        if (noise) {
          const pixels = context.createImageData(width, height);
          const words = new Uint32Array(pixels.data.buffer);
          let seed = 0x2545f491;
          for (let index = 0; index < words.length; index += 1) {
            seed ^= seed << 13;
            seed ^= seed >>> 17;
            seed ^= seed << 5;
            words[index] = (seed | 0xff000000) >>> 0;
          }
          context.putImageData(pixels, 0, 0);
        } else {
          context.fillStyle = `hsl(${name.length * 47}, 70%, 55%)`;
          context.fillRect(0, 0, width, height);
          context.fillStyle = "#fff";
          context.font = `${Math.floor(height / 2)}px sans-serif`;
          context.fillText(name.slice(0, 2), 4, height * 0.7);
        }
        const blob = await canvas.convertToBlob({ type: "image/png" });
        return new File([blob], name, { type: "image/png" });
      },
      paste: (files) => {
        const data = new DataTransfer();
        for (const file of files) data.items.add(file);
        editorElement().dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
      },
      drop: (files) => {
        const data = new DataTransfer();
        for (const file of files) data.items.add(file);
        const target = editorElement();
        for (const type of ["dragenter", "dragover", "drop"]) {
          target.dispatchEvent(new DragEvent(type, { dataTransfer: data, bubbles: true, cancelable: true }));
        }
      },
    };
  });
  return { page, composer, editor };
};

const thumbnails = (page: Page) => page.locator("[data-composer-image-id]").count();
/** The thread's error, shown as the view's "Thread error" notice. */
const threadError = async (page: Page, expected: string) =>
  expect.poll(() => page.locator('[data-slot="toast-description"]').allTextContents(), { timeout: 10_000 }).toContain(expected);

test("a real clipboard paste attaches the image; nine pasted attach eight; two quick pastes of five attach eight in total", async () => {
  const w = workspace();
  const { projectId } = await w.gitProject("Paste project");
  const first = await w.thread(projectId, "Paste thread");
  const { page, editor } = await openThread(w, first);

  // Through the system clipboard: the page writes a PNG, Ctrl+V pastes it into the focused editor.
  await page.evaluate(async () => {
    const file = await window.attachTest.png("clip.png", 96, 64);
    await navigator.clipboard.write([new ClipboardItem({ "image/png": file })]);
  });
  await editor.click();
  await page.keyboard.press("Control+V");
  await expect.poll(() => thumbnails(page), { timeout: 10_000 }).toBe(1);
  expect(await editor.textContent()).toBe("");
  await shot(page, "1-clipboard-paste");
  await page.getByRole("button", { name: /^Remove / }).first().click();
  await expect.poll(() => thumbnails(page)).toBe(0);

  await page.evaluate(async () => {
    const files = await Promise.all(Array.from({ length: 9 }, (_, index) => window.attachTest.png(`nine-${index}.png`, 64, 48)));
    window.attachTest.paste(files);
  });
  await expect.poll(() => thumbnails(page)).toBe(8);
  await threadError(page, "You can attach up to 8 images per message.");
  await shot(page, "2-eight-images");

  // Another thread: two pastes of five in the same task, the second validated while the first compresses.
  const second = await w.thread(projectId, "Quick paste thread");
  const other = await openThread(w, second);
  await other.page.evaluate(async () => {
    const make = (prefix: string) => Promise.all(Array.from({ length: 5 }, (_, index) => window.attachTest.png(`${prefix}-${index}.png`, 64, 48)));
    const [a, b] = await Promise.all([make("a"), make("b")]);
    window.attachTest.paste(a);
    window.attachTest.paste(b);
  });
  await expect.poll(() => thumbnails(other.page)).toBe(8);
  await other.page.waitForTimeout(500);
  expect(await thumbnails(other.page)).toBe(8);
  await threadError(other.page, "You can attach up to 8 images per message.");
}, 180_000);

test("a PDF dropped with a PNG attaches the PNG and names the PDF; the drag highlight clears on dragend; a thumbnail is removable", async () => {
  const w = workspace();
  const { projectId } = await w.gitProject("Drop project");
  const threadId = await w.thread(projectId, "Drop thread");
  const { page, composer, editor } = await openThread(w, threadId);
  await page.evaluate(async () => {
    const image = await window.attachTest.png("shot.png", 80, 60);
    window.attachTest.drop([new File(["%PDF-1.4"], "x.pdf", { type: "application/pdf" }), image]);
  });
  await expect.poll(() => thumbnails(page)).toBe(1);
  await threadError(page, "Unsupported file type for 'x.pdf'. Please attach image files only.");
  expect(await composer.getByRole("button", { name: "Remove shot.png" }).count()).toBe(1);
  await shot(page, "3-drop");

  // A drag of files over the frame lights it up; Escape's dragend clears it.
  await page.evaluate(() => {
    const data = new DataTransfer();
    data.items.add(new File(["x"], "y.png", { type: "image/png" }));
    document.querySelector('[data-testid="composer-editor"]')!.dispatchEvent(new DragEvent("dragenter", { dataTransfer: data, bubbles: true, cancelable: true }));
  });
  await page.locator('[data-testid="chat-composer"][data-drag-over="true"]').waitFor();
  await page.evaluate(() => window.dispatchEvent(new Event("dragend")));
  await page.locator('[data-testid="chat-composer"][data-drag-over="true"]').waitFor({ state: "detached" });

  // Removing the thumbnail takes it out of the draft.
  await composer.getByRole("button", { name: "Remove shot.png" }).click();
  await expect.poll(() => thumbnails(page)).toBe(0);
  await editor.click();
  await page.keyboard.type("plain");
  expect(await editor.textContent()).toBe("plain");
}, 120_000);

test("a 12 MiB PNG: Enter while it compresses (in a worker) is refused with a notice; then it is attached and sent as a WebP within 10 MiB", async () => {
  const w = workspace();
  const { projectId } = await w.gitProject("Big project");
  const threadId = await w.thread(projectId, "Big image thread");
  const { page, editor } = await openThread(w, threadId);
  const size = await page.evaluate(async () => {
    const file = await window.attachTest.png("big.png", 1920, 1920, true);
    window.attachTest.files["big"] = file;
    return file.size;
  });
  expect(size).toBeGreaterThan(11.5 * MiB);
  expect(size).toBeLessThan(14 * MiB);
  const workers: string[] = [];
  page.on("worker", (worker) => workers.push(worker.url()));
  await editor.click();
  await page.keyboard.type("What is in this picture?");
  // The busy preview, seen as the page changes: it shows while the image compresses and is gone when it lands.
  await page.evaluate(() => {
    const preview = { shownAt: 0, width: 0, alt: "", goneAt: 0, withImage: false };
    (window as unknown as { previewSeen: typeof preview }).previewSeen = preview;
    new MutationObserver(() => {
      const image = document.querySelector<HTMLImageElement>("[data-composer-image-pending] img");
      if (image && !preview.shownAt) {
        preview.shownAt = performance.now();
        preview.alt = image.alt;
        image.decode().then(() => (preview.width = Math.max(image.naturalWidth, image.naturalHeight)), () => undefined);
      }
      if (!image && preview.shownAt && !preview.goneAt) {
        preview.goneAt = performance.now();
        preview.withImage = document.querySelector("[data-composer-image-id]") !== null;
      }
    }).observe(document.body, { subtree: true, childList: true });
  });
  await page.evaluate(() => window.attachTest.paste([window.attachTest.files["big"]!]));
  await page.keyboard.press("Enter");
  const notice = page.locator('[data-slot="toast-title"]').filter({ hasText: "Still compressing a pasted image." });
  await notice.waitFor({ timeout: 5_000 });
  await page.getByText("Send again once its thumbnail appears.").waitFor();
  await page.locator("[data-composer-image-pending] img").waitFor({ timeout: 30_000 }).catch(() => undefined);
  await shot(page, "4-still-compressing");
  await page.evaluate(() => {
    const seen = { thumbnail: 0, closing: 0 };
    (window as unknown as { noticeTiming: typeof seen }).noticeTiming = seen;
    new MutationObserver(() => {
      const now = performance.now();
      if (!seen.thumbnail && document.querySelector("[data-composer-image-id]")) seen.thumbnail = now;
      const title = [...document.querySelectorAll('[data-slot="toast-title"]')].find((element) => element.textContent === "Still compressing a pasted image.");
      if (!seen.closing && (!title || title.closest("[data-ending-style]"))) seen.closing = now;
    }).observe(document.body, { subtree: true, childList: true, attributes: true });
  });
  expect((await w.threadDetail(threadId))["messages"]).toEqual([]);

  await page.getByRole("button", { name: "Remove big.webp" }).waitFor({ timeout: 30_000 });
  // The notice closes as the thumbnail shows, not later by its own timer (which a page without focus holds). Page
  // time, taken as the page changes: the draft's stored copy can stall the page right after the image lands.
  const timing = await page.evaluate(() => (window as unknown as { noticeTiming: { thumbnail: number; closing: number } }).noticeTiming);
  expect(timing.thumbnail).toBeGreaterThan(0);
  expect(timing.closing).toBeGreaterThan(0);
  expect(timing.closing).toBeLessThan(timing.thumbnail + 1_000);
  await shot(page, "5-webp-thumbnail");
  const preview = await page.evaluate(() => (window as unknown as { previewSeen: { shownAt: number; width: number; alt: string; goneAt: number; withImage: boolean } }).previewSeen);
  expect(preview.alt).toBe("Compressing big.png");
  expect(preview.width).toBeGreaterThan(0);
  expect(preview.width).toBeLessThanOrEqual(256);
  expect(preview.shownAt).toBeLessThan(timing.thumbnail);
  // the preview gives way to the image's own thumbnail in the same change
  expect(preview.withImage).toBe(true);
  // one worker drew the preview, another re-encoded the image
  expect(workers.filter((url) => url.includes("imageCompression.worker"))).toHaveLength(2);
  await editor.click();
  await page.keyboard.press("End");
  await page.keyboard.press("Enter");
  const sent = await w.waitForThread(threadId, "the message with its image", (detail) =>
    (detail.messages as Array<{ role: string }>).some((message) => message.role === "user"),
  );
  const message = (sent.messages as Array<{ role: string; text: string; attachments?: Array<Record<string, unknown>> }>).find((entry) => entry.role === "user")!;
  expect(message.text).toBe("What is in this picture?");
  expect(message.attachments).toHaveLength(1);
  const attachment = message.attachments![0]!;
  expect(attachment["name"]).toBe("big.webp");
  expect(attachment["mimeType"]).toBe("image/webp");
  expect(attachment["sizeBytes"] as number).toBeLessThanOrEqual(10 * MiB);
}, 180_000);
