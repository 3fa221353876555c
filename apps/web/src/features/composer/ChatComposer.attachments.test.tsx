import { createSignal } from "solid-js";
import { render } from "solid-js/web";
import { beforeAll, afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { toastManager, toastStore } from "../../ui/toast/toast.ts";
import type { PendingApproval } from "../timeline/activity/activityState.ts";
import { composerDraftStore } from "./drafts/composerDraftStore.ts";
import { ChatComposer } from "./ChatComposer.tsx";
import { ChatComposerPropsSource, type ChatComposerHandle } from "./chatComposerProps.ts";
import { standInComposerProps } from "./composerStandIn.ts";
import { LazyComposerPromptEditor } from "./editor/lazyPromptEditor.tsx";

// The chunk is loaded once for the file, so the view renders at once as it does after the idle preload (a static
// import would load it with the file, where no hook time limit applies).
beforeAll(() => LazyComposerPromptEditor.preload(), 60_000);

let host: HTMLDivElement;
let dispose: (() => void) | undefined;
let counter = 0;
beforeEach(() => {
  Range.prototype.getBoundingClientRect ??= () => new DOMRect();
  Range.prototype.getClientRects ??= () => [] as unknown as DOMRectList;
  URL.createObjectURL ??= () => "blob:test";
  URL.revokeObjectURL ??= () => undefined;
  host = document.body.appendChild(document.createElement("div"));
});
afterEach(() => {
  dispose?.();
  dispose = undefined;
  document.body.innerHTML = "";
  vi.restoreAllMocks();
});

const mount = (prompt = "") => {
  const target = { environmentId: "env", threadId: `attach-thread-${++counter}` };
  composerDraftStore.setPrompt(target as never, prompt);
  const sent: unknown[] = [];
  const errors: Array<[string, string | null]> = [];
  const [approval, setApproval] = createSignal<PendingApproval | null>(null);
  const composerRef: { current: ChatComposerHandle | null } = { current: null };
  const props = standInComposerProps({
    composerDraftTarget: target as never,
    activeThreadId: target.threadId,
    activeThread: { id: target.threadId, session: null } as never,
    get activePendingApproval() {
      return approval();
    },
    get pendingApprovals() {
      return approval() ? [approval()!] : [];
    },
    composerRef,
    searchEntries: () => {
      throw new Error("no search here");
    },
    setThreadError: (threadId: string, error: string | null) => void errors.push([threadId, error]),
    onSend: (event?: Event) => void sent.push(event),
  });
  dispose = render(() => <ChatComposer source={new ChatComposerPropsSource(props)} />, host);
  const editor = () => host.querySelector<HTMLElement>("[data-testid=composer-editor]")!;
  const paste = (files: File[]) => {
    const event = new Event("paste", { bubbles: true, cancelable: true }) as ClipboardEvent;
    Object.defineProperty(event, "clipboardData", { value: { files, types: ["Files"], getData: () => "" } });
    editor().dispatchEvent(event);
    return event;
  };
  return { target, sent, errors, handle: composerRef.current!, editor, paste, setApproval, draft: () => composerDraftStore.getComposerDraft(target as never) };
};

const png = (name: string) => new File([new Uint8Array([1, 2, 3])], name, { type: "image/png" });
const settle = () => new Promise((resolve) => setTimeout(resolve, 20));

describe("ChatComposer attachments", () => {
  it("a submit while a pasted image compresses is refused with a notice that goes once it is attached; the thumbnail is removable", async () => {
    const toast = vi.spyOn(toastManager, "add");
    const notice = () =>
      toastStore.state.toasts.filter((entry) => entry.title === "Still compressing a pasted image." && entry.transitionStatus !== "ending");
    const c = mount("look");
    const event = c.paste([png("a.png")]);
    expect(event.defaultPrevented).toBe(true);
    const submit = () => c.editor().closest("form")!.dispatchEvent(new Event("submit", { bubbles: true, cancelable: true }));
    submit();
    submit();
    expect(c.sent).toEqual([]);
    expect(toast).toHaveBeenCalledWith(expect.objectContaining({ type: "info", title: "Still compressing a pasted image.", description: "Send again once its thumbnail appears." }));
    // the second refusal renews the one notice rather than stacking another
    expect(notice()).toHaveLength(1);
    await settle();
    expect(notice()).toEqual([]);
    expect(c.draft()?.images.map((image) => image.name)).toEqual(["a.png"]);
    expect(c.errors).toEqual([[c.target.threadId, null]]);
    const remove = host.querySelector<HTMLButtonElement>('button[aria-label="Remove a.png"]')!;
    expect(host.querySelector('button[aria-label="Preview a.png"]')).not.toBeNull();
    remove.click();
    expect(c.draft()?.images ?? []).toEqual([]);
    c.editor().closest("form")!.dispatchEvent(new Event("submit", { bubbles: true, cancelable: true }));
    expect(c.sent).toHaveLength(1);
  });

  it("an image that is a preview annotation's screenshot gets no thumbnail of its own", async () => {
    const c = mount();
    c.paste([png("shot.png"), png("plain.png")]);
    await settle();
    const shot = c.draft()!.images.find((image) => image.name === "shot.png")!;
    composerDraftStore.setPreviewAnnotations(c.target as never, [{ id: shot.id } as never]);
    await settle();
    expect([...host.querySelectorAll("[data-composer-image-id]")].map((tile) => tile.querySelector("img")?.alt)).toEqual(["plain.png"]);
  });

  it("a paste without images is left to the editor", () => {
    const c = mount();
    const event = c.paste([new File(["%PDF"], "x.pdf", { type: "application/pdf" })]);
    expect(event.defaultPrevented).toBe(false);
  });

  it.each([
    { prompt: "abc", expected: "abc x" },
    { prompt: "abc ", expected: "abc x" },
    { prompt: "abc\n", expected: "abc\nx" },
    { prompt: "", expected: "x" },
  ])("insertTextAtEnd with a leading boundary: '$prompt'", ({ prompt, expected }) => {
    const c = mount(prompt);
    expect(c.handle.insertTextAtEnd("x", { ensureLeadingBoundary: true })).toBe(true);
    expect(c.draft()?.prompt).toBe(expected);
  });

  it("insertTextAtEnd is refused while an approval is pending; the same terminal selection twice gives one context", () => {
    const c = mount("run ");
    c.setApproval({ requestId: "r1", requestKind: "command", createdAt: "" } as PendingApproval);
    expect(c.handle.insertTextAtEnd("x")).toBe(false);
    c.setApproval(null);
    const selection = { terminalId: "term-1", terminalLabel: "Terminal 1", lineStart: 1, lineEnd: 3, text: "npm test" };
    c.handle.addTerminalContext!(selection);
    c.handle.addTerminalContext!(selection);
    expect(c.draft()?.terminalContexts).toHaveLength(1);
    expect(c.draft()?.prompt).toBe("run \uFFFC ");
  });
});

describe("the attachment rows", () => {
  it("stand in order: preview annotations, review comments, page elements, images", async () => {
    const c = mount();
    c.paste([png("plain.png")]);
    await settle();
    composerDraftStore.setElementContexts(c.target as never, [
      { id: "el-1", pageUrl: "http://x/", pageTitle: null, tagName: "button", selector: "#buy", htmlPreview: "", componentName: null, source: null, styles: "" } as never,
    ]);
    composerDraftStore.setReviewComments(c.target as never, [{ id: "rc-1", filePath: "src/a.ts", rangeLabel: "L3", text: "Why?" }]);
    composerDraftStore.setPreviewAnnotations(c.target as never, [
      { id: "an-1", pageUrl: "http://x/", comment: "Bigger", elements: [], regions: [], strokes: [], styleChanges: [] } as never,
    ]);
    await settle();
    const rows = [...host.querySelectorAll("[data-testid]")]
      .map((element) => element.getAttribute("data-testid"))
      .filter((id) => ["composer-preview-annotations", "composer-review-comments", "composer-element-contexts", "composer-images"].includes(id!));
    expect(rows).toEqual(["composer-preview-annotations", "composer-review-comments", "composer-element-contexts", "composer-images"]);
  });
});
