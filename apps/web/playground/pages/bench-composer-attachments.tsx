// The thread composer over a stand-in thread, for the paste-to-thumbnail benchmark: images are pasted as real
// File objects and the page records when each thumbnail has loaded (the busy preview of an image still compressing
// or the attached image's own), when every image is attached, and how long keystrokes take meanwhile.
import type { JSX } from "solid-js";
import { ChatComposer } from "../../src/features/composer/ChatComposer.tsx";
import { ChatComposerPropsSource, type ChatComposerHandle } from "../../src/features/composer/chatComposerProps.ts";
import { standInClaudeProvider, standInComposerProps } from "../../src/features/composer/composerStandIn.ts";
import { composerDraftStore } from "../../src/features/composer/drafts/composerDraftStore.ts";

declare global {
  interface Window {
    attachBench: {
      /** A PNG drawn on a canvas: noise (incompressible, large) or a screenshot-like layout of bars and text. */
      png: (name: string, width: number, height: number, kind: "noise" | "screen") => Promise<File>;
      /**
       * Pastes the files into the editor; resolves with the times from the paste until every image shows a loaded
       * thumbnail (a preview or its own) and until every image is attached with its own thumbnail loaded.
       */
      pasteAndWait: (files: File[]) => Promise<{ thumbnail: number; attached: number }>;
      /**
       * Keystroke latencies (keydown to the next frame after the editor changed) since the last call. Each keystroke
       * is also a user-timing stretch `${prefix}-${n}` (keydown) to `${prefix}-${n}:end` (that frame), for traces.
       */
      takeKeyLatencies: (prefix?: string) => number[];
      /**
       * Per keystroke since the last call, the time from its keydown until the editor has written it to the page and
       * told the composer, without the wait for the next frame.
       */
      takeKeyWork: () => number[];
      clear: () => void;
    };
  }
}

const TARGET = { environmentId: "env", threadId: "bench-thread" };

export default function BenchComposerAttachmentsPage(): JSX.Element {
  const composerRef: { current: ChatComposerHandle | null } = { current: null };
  const provider = standInClaudeProvider({ models: [{ slug: "claude-sonnet", name: "Claude Sonnet", capabilities: null }] });
  const source = new ChatComposerPropsSource(
    standInComposerProps({
      composerDraftTarget: TARGET as never,
      activeThreadId: TARGET.threadId,
      activeThread: { id: TARGET.threadId, session: null } as never,
      providerStatuses: [provider],
      activeProjectDefaultModelSelection: { instanceId: "claude", model: "claude-sonnet" } as never,
      activeThreadModelSelection: null,
      composerRef,
      searchEntries: () => {
        throw new Error("no path search on this page");
      },
    }),
  );

  const editor = () => document.querySelector<HTMLElement>('[data-testid="composer-editor"]')!;
  let latencies: number[] = [];
  let markPrefix = "key";
  let keys = 0;
  let work: number[] = [];
  let lastKeydown: number | undefined;
  // The editor takes the typed text in its beforeinput (cancelled, so no input event follows) and writes the page and
  // tells the composer in a microtask queued there; this listener runs after the editor's, and its microtask (one
  // more hop, past any the editor's commit queues) after that work. A task would come only after the next frame.
  document.addEventListener("beforeinput", () => {
    const start = lastKeydown;
    if (start === undefined) return;
    lastKeydown = undefined;
    queueMicrotask(() => queueMicrotask(() => work.push(performance.now() - start)));
  });
  document.addEventListener(
    "keydown",
    (event) => {
      const start = performance.now();
      lastKeydown = start;
      const mark = `${markPrefix}-${keys++}`;
      performance.mark(mark);
      const before = editor().textContent;
      const wait = () =>
        requestAnimationFrame(() => {
          if (editor().textContent === before && performance.now() - start < 2_000) return wait();
          latencies.push(performance.now() - start);
          performance.mark(`${mark}:end`);
        });
      wait();
      void event;
    },
    true,
  );

  const loaded = (selector: string) =>
    Array.from(document.querySelectorAll<HTMLImageElement>(selector)).filter((image) => image.complete && image.naturalWidth > 0).length;
  const loadedThumbnails = () => loaded("[data-composer-image-id] img");
  const loadedPreviews = () => loaded("[data-composer-image-pending] img");

  window.attachBench = {
    png: async (name, width, height, kind) => {
      const canvas = new OffscreenCanvas(width, height);
      const context = canvas.getContext("2d")!;
      if (kind === "noise") {
        const pixels = context.createImageData(width, height);
        const words = new Uint32Array(pixels.data.buffer);
        let seed = 0x2545f491 ^ name.length;
        for (let index = 0; index < words.length; index += 1) {
          seed ^= seed << 13;
          seed ^= seed >>> 17;
          seed ^= seed << 5;
          words[index] = (seed | 0xff000000) >>> 0;
        }
        context.putImageData(pixels, 0, 0);
      } else {
        context.fillStyle = "#f4f4f5";
        context.fillRect(0, 0, width, height);
        context.fillStyle = "#18181b";
        context.font = "15px monospace";
        for (let line = 0; line * 20 < height; line += 1) {
          context.fillStyle = line % 7 === 0 ? "#2563eb" : "#27272a";
          context.fillText(`${name} ${line} const value = compute(${line}, "screenshot text") // ${"x".repeat(line % 40)}`, 12 + (line % 5) * 16, 20 + line * 20);
        }
      }
      const blob = await canvas.convertToBlob({ type: "image/png" });
      return new File([blob], name, { type: "image/png" });
    },
    pasteAndWait: (files) =>
      new Promise((resolve) => {
        const expected = loadedThumbnails() + files.length;
        const data = new DataTransfer();
        for (const file of files) data.items.add(file);
        const start = performance.now();
        editor().dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
        let thumbnail: number | undefined;
        const check = () => {
          const attached = loadedThumbnails();
          if (thumbnail === undefined && attached + loadedPreviews() >= expected) thumbnail = performance.now() - start;
          if (attached >= expected) resolve({ thumbnail: thumbnail ?? performance.now() - start, attached: performance.now() - start });
          else requestAnimationFrame(check);
        };
        check();
      }),
    takeKeyLatencies: (prefix) => {
      const taken = latencies;
      latencies = [];
      if (prefix !== undefined) markPrefix = prefix;
      performance.clearMarks();
      return taken;
    },
    takeKeyWork: () => {
      const taken = work;
      work = [];
      return taken;
    },
    clear: () => composerDraftStore.clearComposerContent(TARGET as never),
  };
  document.body.dataset["ready"] = "true";
  return (
    <div class="flex min-h-screen flex-col justify-end bg-background p-4">
      <ChatComposer source={source} />
    </div>
  );
}
