import { DEFAULT_RESOLVED_KEYBINDINGS } from "@kavri/shared/keybindings";
import { createRoot, createSignal, type JSX } from "solid-js";
import { render } from "solid-js/web";
import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from "vitest";
import { setMetalKit } from "../../ui/effects/metal/MetalFx.tsx";
import type { ComposerImageAttachment } from "./drafts/composerDraftState.ts";
import { createPromptStashStore, type PromptStashEntry } from "./drafts/promptStashStore.ts";
import { ComposerFrame } from "./ComposerFrame.tsx";
import { ComposerPrimaryActions, type ComposerPrimaryActionsProps } from "./ComposerPrimaryActions.tsx";
import { createComposerStash, type StashToast } from "./createComposerStash.ts";
import { startDraftHeroLayoutTransition } from "./draftHeroTransition.ts";

let host: HTMLDivElement;
let dispose: (() => void) | undefined;
beforeEach(() => {
  vi.useFakeTimers();
  setMetalKit({ isMetalFxSupported: () => false } as never);
  host = document.createElement("div");
  document.body.append(host);
});
afterEach(() => {
  dispose?.();
  dispose = undefined;
  host.remove();
  setMetalKit(undefined);
  vi.useRealTimers();
});
const mount = (view: () => JSX.Element) => {
  dispose = render(view, host);
};

describe("Stop and Force stop", () => {
  const setup = () => {
    const [running, setRunning] = createSignal(true);
    const calls: string[] = [];
    const props = (): ComposerPrimaryActionsProps => ({
      compact: false,
      pendingAction: null,
      get isRunning() {
        return running();
      },
      isSendBusy: false,
      sendDisabledReason: null,
      isConnecting: false,
      isEnvironmentUnavailable: false,
      isPreparingWorktree: false,
      hasSendableContent: true,
      onPreviousPendingQuestion: () => calls.push("previous"),
      onInterrupt: () => calls.push("interrupt"),
      onStopSession: () => calls.push("stop-session"),
    });
    mount(() => <ComposerPrimaryActions {...props()} />);
    const button = () => host.querySelector<HTMLButtonElement>('[data-testid="composer-stop"]');
    return { setRunning, calls, button };
  };

  it("Stop interrupts; 8 s later still running it offers Force stop, which ends the session", async () => {
    const { calls, button } = setup();
    expect(button()?.getAttribute("aria-label")).toBe("Stop generation");
    button()!.click();
    await vi.advanceTimersByTimeAsync(5_000);
    button()!.click(); // a second press keeps the first press's time
    await vi.advanceTimersByTimeAsync(2_999);
    expect(button()?.dataset["forceStop"]).toBeUndefined();
    await vi.advanceTimersByTimeAsync(1);
    expect(button()?.getAttribute("aria-label")).toBe("Force stop: end the provider session");
    expect(button()?.dataset["forceStop"]).toBe("true");
    button()!.click();
    expect(calls).toEqual(["interrupt", "interrupt", "stop-session"]);
  });

  it("a turn that ends first resets to a plain Stop for the next turn", async () => {
    const { setRunning, calls, button } = setup();
    button()!.click();
    await vi.advanceTimersByTimeAsync(3_000);
    setRunning(false);
    expect(host.querySelector('[data-testid="composer-send"]')).not.toBeNull();
    setRunning(true);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(button()?.getAttribute("aria-label")).toBe("Stop generation");
    expect(calls).toEqual(["interrupt"]);
  });
});

describe("a focused primary action that goes away or turns disabled", () => {
  const setup = () => {
    const [running, setRunning] = createSignal(false);
    const [sendable, setSendable] = createSignal(true);
    const dropped: string[] = [];
    mount(() => (
      <ComposerPrimaryActions
        compact={false}
        pendingAction={null}
        isRunning={running()}
        isSendBusy={false}
        sendDisabledReason={null}
        isConnecting={false}
        isEnvironmentUnavailable={false}
        isPreparingWorktree={false}
        hasSendableContent={sendable()}
        onPreviousPendingQuestion={() => undefined}
        onInterrupt={() => undefined}
        onStopSession={() => undefined}
        onFocusDropped={(button) => dropped.push(button.dataset["testid"] ?? "")}
      />
    ));
    const field = document.body.appendChild(document.createElement("input"));
    onTestFinished(() => field.remove());
    const button = (id: string) => host.querySelector<HTMLButtonElement>(`[data-testid="${id}"]`)!;
    return { setRunning, setSendable, dropped, field, button };
  };

  it.each([
    { case: "Send turning disabled as its prompt goes out", focused: "composer-send", meanwhile: null, dropped: ["composer-send"] },
    { case: "Stop giving its place to Send as the turn ends", focused: "composer-stop", meanwhile: null, dropped: ["composer-stop"] },
    { case: "Stop after the user focused another field", focused: "composer-stop", meanwhile: "field", dropped: [] },
  ])("$case: reported $dropped", ({ focused, meanwhile, dropped: expected }) => {
    const { setRunning, setSendable, dropped, field, button } = setup();
    if (focused === "composer-stop") setRunning(true);
    button(focused).focus();
    if (meanwhile === "field") field.focus();
    if (focused === "composer-send") setSendable(false);
    else setRunning(false);
    expect(dropped).toEqual(expected);
  });

  it("Force stop taking Stop's place keeps the focus on the button", async () => {
    const { setRunning, dropped, button } = setup();
    setRunning(true);
    button("composer-stop").focus();
    button("composer-stop").click();
    await vi.advanceTimersByTimeAsync(8_000);
    await vi.advanceTimersByTimeAsync(20);
    expect(button("composer-stop").dataset["forceStop"]).toBe("true");
    expect(document.activeElement).toBe(button("composer-stop"));
    expect(dropped).toEqual([]);
  });
});

describe("confetti", () => {
  const setup = () => {
    const [state, setState] = createSignal({ threadKey: "a", isWorking: true, awaitingUserReply: false, latestTurnCompleted: false });
    mount(() => (
      <ComposerFrame
        resolvedTheme="light"
        threadKey={state().threadKey}
        isWorking={state().isWorking}
        awaitingUserReply={state().awaitingUserReply}
        latestTurnCompleted={state().latestTurnCompleted}
      >
        <div />
      </ComposerFrame>
    ));
    const bursts = () => Number(host.querySelector<HTMLElement>("[data-composer-frame]")!.dataset["confettiBursts"]);
    return { setState, bursts };
  };

  it("a completed turn handed back for 1.5 s fires one burst", async () => {
    const { setState, bursts } = setup();
    setState({ threadKey: "a", isWorking: false, awaitingUserReply: true, latestTurnCompleted: true });
    await vi.advanceTimersByTimeAsync(1_499);
    expect(bursts()).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(bursts()).toBe(1);
    await vi.advanceTimersByTimeAsync(5_000);
    expect(bursts()).toBe(1);
  });

  it("a failed turn, or a new turn within the settle window, fires none", async () => {
    const { setState, bursts } = setup();
    setState({ threadKey: "a", isWorking: false, awaitingUserReply: true, latestTurnCompleted: false });
    await vi.advanceTimersByTimeAsync(2_000);
    setState({ threadKey: "a", isWorking: true, awaitingUserReply: false, latestTurnCompleted: false });
    setState({ threadKey: "a", isWorking: false, awaitingUserReply: true, latestTurnCompleted: true });
    await vi.advanceTimersByTimeAsync(1_000);
    setState({ threadKey: "a", isWorking: true, awaitingUserReply: false, latestTurnCompleted: true });
    await vi.advanceTimersByTimeAsync(2_000);
    expect(bursts()).toBe(0);
  });

  it("opening a settled thread from a working one fires none; that thread's own finished turn does", async () => {
    const { setState, bursts } = setup();
    setState({ threadKey: "b", isWorking: false, awaitingUserReply: true, latestTurnCompleted: true });
    await vi.advanceTimersByTimeAsync(2_000);
    expect(bursts()).toBe(0);
    // the send, then its turn
    setState({ threadKey: "b", isWorking: true, awaitingUserReply: false, latestTurnCompleted: true });
    setState({ threadKey: "b", isWorking: true, awaitingUserReply: false, latestTurnCompleted: false });
    setState({ threadKey: "b", isWorking: false, awaitingUserReply: true, latestTurnCompleted: true });
    await vi.advanceTimersByTimeAsync(1_500);
    expect(bursts()).toBe(1);
  });

  it("a checkpoint revert on a settled thread fires none", async () => {
    const { setState, bursts } = setup();
    setState({ threadKey: "b", isWorking: false, awaitingUserReply: true, latestTurnCompleted: true });
    // reverting: working, while the latest turn (first the newest, then an earlier one) stays completed
    setState({ threadKey: "b", isWorking: true, awaitingUserReply: false, latestTurnCompleted: true });
    setState({ threadKey: "b", isWorking: false, awaitingUserReply: true, latestTurnCompleted: true });
    await vi.advanceTimersByTimeAsync(3_000);
    expect(bursts()).toBe(0);
  });
});

describe("stash flows", () => {
  const memoryStorage = (rejectWrites: () => boolean) => {
    const values = new Map<string, string>();
    return {
      getItem: (key: string) => values.get(key) ?? null,
      setItem: (key: string, value: string) => {
        if (rejectWrites()) throw new DOMException("quota", "QuotaExceededError");
        values.set(key, value);
      },
      removeItem: (key: string) => void values.delete(key),
    } as unknown as Storage;
  };
  const image = (id: string): ComposerImageAttachment => ({
    type: "image",
    id,
    name: `${id}.png`,
    mimeType: "image/png",
    sizeBytes: 10,
    previewUrl: "",
    file: new File(["x"], `${id}.png`, { type: "image/png" }),
  });
  const persisted = (id: string) => ({ id, name: `${id}.png`, mimeType: "image/png", sizeBytes: 10, dataUrl: "data:image/png;base64,eA==" });

  const setup = (options: { prompt?: string; images?: ComposerImageAttachment[]; blocked?: boolean } = {}) => {
    let reject = false;
    const store = createPromptStashStore({ storage: () => memoryStorage(() => reject), logError: () => undefined });
    const toasts: StashToast[] = [];
    const state = { prompt: options.prompt ?? "", images: options.images ?? [], focused: 0 };
    let ids = 0;
    const stash = createRoot((release) => {
      dispose = release;
      return createComposerStash(
        {
          targetKey: () => "draft-1",
          prompt: () => state.prompt,
          images: () => state.images,
          clearPromptAndImages: () => {
            state.prompt = "";
            state.images = [];
          },
          setPrompt: (prompt) => (state.prompt = prompt),
          addImages: (images) => (state.images = [...state.images, ...images]),
          focusAtEndNextFrame: () => void state.focused++,
          keybindings: () => DEFAULT_RESOLVED_KEYBINDINGS,
          shortcutContext: () => ({ terminalFocus: false, terminalOpen: false, modelPickerOpen: false }),
          stashBlocked: () => options.blocked ?? false,
          platform: () => "Linux x86_64",
        },
        {
          store,
          compressImageForStash: async (file) => ({ ok: true, dataUrl: "data:image/png;base64,eA==", mimeType: file.type, sizeBytes: 1, recompressed: false }),
          hydrateImagesFromPersisted: (attachments) => attachments.map((entry) => image(entry.id)),
          toast: (toast) => toasts.push(toast),
          newId: () => `entry-${++ids}`,
          now: () => new Date("2026-01-01T00:00:00Z"),
        },
      );
    });
    return { stash, store, toasts, state, rejectWrites: (value: boolean) => (reject = value) };
  };
  const ctrlS = () => {
    const event = new KeyboardEvent("keydown", { key: "s", ctrlKey: true, bubbles: true, cancelable: true });
    document.body.dispatchEvent(event);
    return event;
  };

  it("Ctrl+S is always claimed: an empty composer toggles the menu, a blocked one does nothing", () => {
    const { stash } = setup();
    expect(ctrlS().defaultPrevented).toBe(true);
    expect(stash.menuOpen()).toBe(true);
    ctrlS();
    expect(stash.menuOpen()).toBe(false);
    expect(stash.shortcutLabel()).toBe("Ctrl+S");
    dispose?.();
    const blocked = setup({ prompt: "keep me", blocked: true });
    expect(ctrlS().defaultPrevented).toBe(true);
    expect(blocked.stash.menuOpen()).toBe(false);
    expect(blocked.store.getState().entries).toHaveLength(0);
    expect(blocked.state.prompt).toBe("keep me");
  });

  it("stashes without terminal placeholders, clears, and says so when the 21st evicts the oldest", async () => {
    const { stash, store, toasts, state } = setup();
    for (let index = 1; index <= 21; index++) {
      state.prompt = `prompt ${index} \uFFFC`;
      await stash.stashCurrentPrompt();
    }
    expect(state.prompt).toBe("");
    expect(store.getState().entries).toHaveLength(20);
    expect(store.getState().entries[0]!.prompt).toBe("prompt 21");
    expect(store.getState().entries.at(-1)!.prompt).toBe("prompt 2");
    expect(toasts).toEqual([
      { type: "warning", title: "Oldest stashed prompt discarded", description: "The stash holds 20 prompts; the oldest was removed to make room." },
    ]);
    expect(stash.pulse()).toEqual({ key: 21, active: true });
    await vi.advanceTimersByTimeAsync(1_200);
    expect(stash.pulse().active).toBe(false);
  });

  it("a rejected write leaves the composer as it was", async () => {
    const { stash, store, toasts, state, rejectWrites } = setup({ prompt: "draft" });
    rejectWrites(true);
    await stash.stashCurrentPrompt();
    expect(state.prompt).toBe("draft");
    expect(store.getState().entries).toHaveLength(0);
    expect(toasts[0]?.title).toBe("Could not stash this prompt");
  });

  it("restores after a blank line, fills the free image slots and names the overflow", async () => {
    const { stash, store, toasts, state } = setup({ prompt: "stashed text", images: ["a", "b", "c", "d", "e"].map(image) });
    await stash.stashCurrentPrompt();
    expect(store.getState().entries[0]!.attachments).toHaveLength(5);
    state.prompt = "abc  ";
    state.images = ["1", "2", "3", "4", "5", "6"].map(image);
    stash.restoreStashEntry(store.getState().entries[0]!);
    expect(state.prompt).toBe("abc\n\nstashed text");
    expect(state.images.map((entry) => entry.id)).toEqual(["1", "2", "3", "4", "5", "6", "a", "b"]);
    expect(toasts).toEqual([
      {
        type: "warning",
        title: "Some images were not restored",
        description: "c.png, d.png, e.png could not be restored: the composer is at its 8-image limit.",
      },
    ]);
    expect(state.focused).toBe(1);
    expect(store.getState().entries).toHaveLength(0);
  });

  it("restore and delete that storage refuses warn that the entry may come back", () => {
    const { stash, store, toasts, rejectWrites } = setup();
    const entry = (id: string): PromptStashEntry => ({ id, createdAt: "", prompt: id, attachments: [persisted(id)], droppedImageNames: [] });
    store.stashEntry(entry("one"));
    store.stashEntry(entry("two"));
    rejectWrites(true);
    stash.restoreStashEntry(store.getState().entries[0]!);
    stash.deleteStashEntry(store.getState().entries[0]!);
    expect(toasts.map((toast) => `${toast.title} / ${toast.description}`)).toEqual([
      "Restored prompt may reappear in the stash / Browser storage rejected the update, so this entry could still be there after a reload.",
      "Stash entry may come back / Browser storage rejected the delete, so this prompt could reappear after a reload.",
    ]);
  });
});

describe("draft hero slide", () => {
  it("slides 180 ms from the previous place, and skips moves under half a pixel", () => {
    const group = document.createElement("div");
    const animate = vi.fn(() => ({ id: "" }) as unknown as Animation);
    group.animate = animate;
    const input = { stateChanged: true, transitionGroup: group, previousComposerRect: { left: 10, top: 300 }, nextComposerRect: { left: 10, top: 600 } };
    const animation = startDraftHeroLayoutTransition(input);
    expect(animation?.id).toBe("kavricode-draft-hero-transition");
    expect(animate).toHaveBeenCalledWith(
      [{ transform: "translate3d(0px, -300px, 0)" }, { transform: "translate3d(0, 0, 0)" }],
      { duration: 180, easing: "cubic-bezier(0.4, 0, 0.2, 1)" },
    );
    expect(startDraftHeroLayoutTransition({ ...input, nextComposerRect: { left: 10.4, top: 300.4 } })).toBeNull();
    expect(startDraftHeroLayoutTransition({ ...input, stateChanged: false })).toBeNull();
  });
});
