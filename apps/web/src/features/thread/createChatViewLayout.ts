// The thread view's frame state: the composer overlay's measured height, the draft hero that centres an empty
// draft's composer and docks it on the first send, and the window-wide key handler.
import { createMemo, createSignal, onCleanup, untrack, type Accessor } from "solid-js";
import {
  decideChatKey,
  isDraftHeroState as isHeroState,
  runChatShortcutAction,
  type ChatShortcutHandlers,
  type PanelTerminalSurfaceLike,
  type ProjectScriptLike,
  type TerminalFocusOwner,
} from "./chatViewLayout.logic.ts";
import { releasePendingThreadKey } from "./threadParking.logic.ts";
import { eventPathBlocksTypeToFocus, floatingLayerOpen } from "./typeToFocus.logic.ts";

export const createComposerOverlayHeight = () => {
  const [composerOverlayHeight, setHeight] = createSignal(0);
  let observer: ResizeObserver | null = null;
  const measure = (element: HTMLElement) => {
    // A detached or collapsed overlay measures 0: keep the last real height.
    const height = Math.ceil(element.getBoundingClientRect().height);
    if (height > 0) setHeight(height);
  };
  const setComposerOverlayElement = (element: HTMLElement | null) => {
    observer?.disconnect();
    observer = null;
    if (!element) return;
    measure(element);
    if (typeof ResizeObserver === "undefined") return;
    observer = new ResizeObserver(() => measure(element));
    observer.observe(element);
  };
  onCleanup(() => observer?.disconnect());
  return { composerOverlayHeight, setComposerOverlayElement };
};

export interface DraftHeroInput {
  readonly isLocalDraftThread: boolean;
  readonly timelineEntryCount: number;
  readonly isWorking: boolean;
  readonly activeThreadKey: string | null;
}

export const createDraftHero = (input: DraftHeroInput, captureComposerRect: () => void = () => undefined) => {
  const [dockedKey, setDockedKey] = createSignal<string | null>(null);
  const isDraftHeroState = createMemo(() =>
    isHeroState({
      isLocalDraftThread: input.isLocalDraftThread,
      timelineEntryCount: input.timelineEntryCount,
      isWorking: input.isWorking,
      dockRequested: input.activeThreadKey !== null && input.activeThreadKey === dockedKey(),
    }),
  );
  return {
    isDraftHeroState,
    dockDraftHero: (threadKey: string) => {
      captureComposerRect();
      setDockedKey(threadKey);
    },
    releaseDraftHeroDock: (threadKey: string | null) => {
      if (threadKey !== null) setDockedKey((current) => releasePendingThreadKey(current, threadKey));
    },
  };
};

/** The composer operations the key handler uses. */
export interface KeyboardComposer {
  readonly insertTextAtEnd: (text: string) => boolean;
  readonly isModelPickerOpen?: () => boolean;
}

export interface ChatKeyboardInput {
  readonly activeThreadId: string | null;
  readonly paletteOpen: boolean;
  readonly projectScripts: ReadonlyArray<ProjectScriptLike> | null;
  readonly composer: KeyboardComposer | null;
  readonly resolveCommand: (event: KeyboardEvent) => string | null;
  readonly handlers: ChatShortcutHandlers;
  /** The drawer's state and the terminal focus, read when a key is pressed. */
  readonly terminals?: {
    readonly focusOwner: () => TerminalFocusOwner | null;
    readonly open: () => boolean;
    readonly activeTerminalId: () => string;
    readonly rightPanelActiveSurface: () => PanelTerminalSurfaceLike | null;
  };
}

const INTERACTIVE = "input, textarea, select, button, a[href], [contenteditable=''], [contenteditable='true'], [role='textbox']";
const targetInteractive = (target: EventTarget | null): boolean =>
  target instanceof Element && (target.closest(INTERACTIVE) !== null || (target as HTMLElement).isContentEditable === true);

/** One capture-phase listener for the life of the view; every input is read when a key is pressed. */
export const createChatKeyboard = (input: ChatKeyboardInput, target: Window = window): void => {
  const onKeyDown = (event: KeyboardEvent) => {
    untrack(() => {
      const composer = input.composer;
      const decision = decideChatKey({
        hasActiveThread: input.activeThreadId !== null,
        paletteOpen: input.paletteOpen,
        modelPickerOpen: composer?.isModelPickerOpen?.() ?? false,
        key: {
          key: event.key,
          defaultPrevented: event.defaultPrevented,
          isComposing: event.isComposing,
          metaKey: event.metaKey,
          ctrlKey: event.ctrlKey,
          altKey: event.altKey,
          targetInteractive: targetInteractive(event.target) || eventPathBlocksTypeToFocus(event.composedPath()),
          overlayOpen: floatingLayerOpen(target.document),
        },
        command: event.ctrlKey || event.metaKey || event.altKey ? input.resolveCommand(event) : null,
        projectScripts: input.projectScripts,
        repeat: event.repeat,
        ...(input.terminals
          ? {
              terminalFocusOwner: input.terminals.focusOwner(),
              terminalOpen: input.terminals.open(),
              activeTerminalId: input.terminals.activeTerminalId(),
              rightPanelActiveSurface: input.terminals.rightPanelActiveSurface(),
            }
          : {}),
      });
      if (decision.kind === "ignore") return;
      if (decision.kind === "type-to-focus") {
        if (!composer?.insertTextAtEnd(event.key)) return;
        event.preventDefault();
        event.stopPropagation();
        return;
      }
      event.preventDefault();
      event.stopPropagation();
      runChatShortcutAction(decision.action, input.handlers);
    });
  };
  target.addEventListener("keydown", onKeyDown, { capture: true });
  onCleanup(() => target.removeEventListener("keydown", onKeyDown, { capture: true }));
};

export type { Accessor };
