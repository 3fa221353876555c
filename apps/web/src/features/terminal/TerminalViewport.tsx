// One server terminal of a thread as the user sees it: the attach stream mirrored into a terminal surface, its input
// and size sent back, exit handling, the selection's "Add to chat"/"Copy" menu and link opening. The surface is made
// when the view mounts and again only when the terminal's identity or launch location changes; the rest is read live.
import { Result } from "@effect-atom/atom";
import type { ResolvedKeybindingRule, TerminalSummary } from "@kavri/contracts";
import { getDesktopBridge } from "@kavri/contracts";
import {
  EMPTY_TERMINAL_BUFFER_STATE,
  combineTerminalSessionState,
  isAtomCommandInterrupted,
  runAtomCommand,
  squashAtomCommandFailure,
  terminalOutputSince,
  terminalOutputText,
  type AtomCommand,
  type ScopedThreadRef,
  type TerminalBufferState,
  type TerminalSessionState,
} from "@kavri/client-runtime";
import { Exit } from "effect";
import { createComputed, createEffect, createMemo, createSignal, on, onCleanup, untrack } from "solid-js";
import { createAtomValue, useAtomRegistry } from "../../lib/atomRegistry.tsx";
import { writeTextToClipboard } from "../../lib/clipboard.ts";
import { resolvePathLinkTarget } from "../../lib/terminalLinks.ts";
import type { TerminalContextSelection } from "../../lib/terminalContext.ts";
import { readLocalApi } from "../../platform/localApi.ts";
import { readContextMenu } from "../../ui/popups/pageActionDialogs.tsx";
import { useAppAtoms } from "../../state/appAtomsContext.tsx";
import { environmentRequestErrorText } from "../../state/environmentAccessors.ts";
import { terminalThemeFromApp } from "./terminalTheme.ts";
import { createTerminalFontSetting } from "./terminalFont.ts";
import {
  buildTerminalAttachInput,
  normalizeTerminalSelectionText,
  resolveTerminalSelectionActionPosition,
  shouldHandleTerminalExit,
  sameTerminalAttachView,
  shouldHandleTerminalSelectionMouseUp,
  terminalFontOptions,
  terminalSelectionActionDelayForClickCount,
  terminalSelectionLineRange,
  terminalSurfaceIdentity,
  terminalSystemMessage,
  terminalViewportKeyDecision,
  type TerminalExitSync,
} from "./terminalViewport.logic.ts";
import { VtTerminalSurface } from "./vt/VtTerminalSurface.ts";

export interface TerminalViewportProps {
  readonly threadRef: ScopedThreadRef;
  readonly threadId: string;
  readonly terminalId: string;
  readonly terminalLabel: string;
  readonly cwd: string;
  readonly worktreePath?: string | null;
  readonly runtimeEnv?: Readonly<Record<string, string>>;
  readonly onSessionExited: () => void;
  readonly onAddTerminalContext?: (selection: TerminalContextSelection) => void;
  readonly focusRequestId?: number;
  readonly autoFocus?: boolean;
  readonly resizeEpoch?: number;
  readonly drawerHeight?: number;
  readonly keybindings: ReadonlyArray<ResolvedKeybindingRule>;
  readonly fontFamily?: string | null;
  readonly fontSize?: number | null;
  /** Opens a file (path with an optional :line:column) in the preferred editor. */
  readonly openInEditor?: (targetPath: string) => Promise<unknown>;
  /** Takes a web link first (the thread's browser may open it); `fallback` opens it in the system browser. */
  readonly openWebLink?: (url: string, position: { readonly x: number; readonly y: number }, fallback: (url: string) => void) => void;
}

const WEB_LINK = /^[a-z][a-z0-9+.-]*:\/\//i;
const FIRST_FIT_DELAY_MS = 30;
// Output queued for the surface past which it starts over from the retained buffer (some 64 MB of text).
const TERMINAL_MAX_PENDING_OUTPUT = 32 * 1024 * 1024;
const platform = (): string => (typeof navigator !== "undefined" ? navigator.platform : "");
const messageOf = (error: unknown, fallback: string): string =>
  error instanceof Error && error.message.trim() !== "" ? error.message : fallback;

export function TerminalViewport(props: TerminalViewportProps) {
  const atoms = useAppAtoms();
  const registry = useAtomRegistry();
  let container!: HTMLDivElement;
  let surface: VtTerminalSurface | null = null;
  // The settings' font unless the host gives one.
  const settingsFont = createTerminalFontSetting();
  const fontOptions = createMemo(
    () => terminalFontOptions(props.fontFamily ?? settingsFont().family, props.fontSize ?? settingsFont().size),
    undefined,
    { equals: (a, b) => a.family === b.family && a.size === b.size },
  );

  const environmentId = () => props.threadRef.environmentId;
  const attachInput = createMemo(
    () =>
      buildTerminalAttachInput({
        threadId: props.threadId,
        terminalId: props.terminalId,
        cwd: props.cwd,
        ...(props.worktreePath !== undefined ? { worktreePath: props.worktreePath } : {}),
        ...(props.runtimeEnv ? { runtimeEnv: props.runtimeEnv } : {}),
      }),
    undefined,
    { equals: (left, right) => JSON.stringify(left) === JSON.stringify(right) },
  );
  // The attach stream's states reach the surface through its feed, outside the reactive graph: a busy terminal
  // delivers thousands of items a second, and only their status and error concern the rest of the view, which
  // follows the registry value (it also keeps the stream open).
  type AttachResult = Result.Result<TerminalBufferState, never>;
  const attachTarget = createMemo(() => ({ environmentId: environmentId(), input: attachInput() }));
  const attachAtom = createMemo(() => atoms.terminalEnvironment.attach(attachTarget()));
  const attachFeed = createMemo(() => atoms.terminalEnvironment.attachFeed(attachTarget()));
  // A stream outlives its viewport for a while, and one that saw its terminal closed follows no shell any more: a
  // later shell opened under the same id reaches it only in part, after the closed one's output. A viewport mounting
  // on such a stream (a closed terminal's id taken again) starts it afresh, with the new shell's own history.
  createComputed(() => {
    const atom = attachAtom();
    const current = untrack(() => registry.get(atom));
    if (Result.isSuccess(current) && current.value.status === "closed" && current.value.version > 0) registry.refresh(atom);
  });
  let latestAttach: AttachResult = registry.get(untrack(attachAtom));
  const [attach, setAttach] = createSignal<AttachResult>(latestAttach, { equals: sameTerminalAttachView });
  const metadata = createAtomValue(() => atoms.terminalEnvironment.metadata({ environmentId: environmentId(), input: {} }));
  const summary = createMemo<TerminalSummary | null>(() => {
    const summaries = metadata();
    return (
      (Result.isSuccess(summaries) ? (summaries.value as ReadonlyArray<TerminalSummary>) : []).find(
        (item) => item.threadId === props.threadId && item.terminalId === props.terminalId,
      ) ?? null
    );
  });
  const sessionOf = (attached: AttachResult, known: TerminalSummary | null): TerminalSessionState => {
    if (Result.isFailure(attached)) {
      return { ...combineTerminalSessionState(known, EMPTY_TERMINAL_BUFFER_STATE), status: "error", error: environmentRequestErrorText(attached.cause) };
    }
    return combineTerminalSessionState(known, Result.isSuccess(attached) ? attached.value : EMPTY_TERMINAL_BUFFER_STATE);
  };
  // Status and error, for the view; its output is that of the last status change, so output is read with `liveSession`.
  const session = createMemo<TerminalSessionState>(() => sessionOf(attach(), summary()));
  const liveSession = (): TerminalSessionState =>
    Result.isFailure(latestAttach)
      ? sessionOf(latestAttach, untrack(summary))
      : combineTerminalSessionState(untrack(summary), untrack(attachFeed).current());

  const writeSystemMessage = (message: string) => surface?.write(terminalSystemMessage(message));
  const focusNextFrame = () => requestAnimationFrame(() => surface?.focus());

  const commandIn = <I,>(environment: string, atom: unknown, input: I, failure: string, onFailure = writeSystemMessage) =>
    void runAtomCommand(registry, atom as AtomCommand<{ environmentId: string; input: I }, unknown, unknown>, { environmentId: environment, input }, {
      reportFailure: false,
    }).then((exit) => {
      if (Exit.isSuccess(exit) || isAtomCommandInterrupted(exit)) return;
      onFailure(messageOf(squashAtomCommandFailure(exit.cause), failure));
    });
  const command = <I,>(atom: unknown, input: I, failure: string, onFailure = writeSystemMessage) => commandIn(environmentId(), atom, input, failure, onFailure);
  const sendInput = (data: string, failure = "Terminal write failed") =>
    command(atoms.terminalEnvironment.write, { threadId: props.threadId, terminalId: props.terminalId, data }, failure);

  // Exit synchronisation and the last state the surface shows.
  let exitSync: TerminalExitSync = { status: "closed", handled: false };
  let shown: TerminalSessionState = session();
  const syncExit = (status: TerminalSessionState["status"]) => {
    const step = shouldHandleTerminalExit(exitSync, status);
    exitSync = step.next;
    if (step.message === null) return;
    writeSystemMessage(step.message);
    setTimeout(() => {
      if (exitSync.handled) props.onSessionExited();
    }, 0);
  };

  // Selection action menu.
  let gesture = false;
  let pointer: { x: number; y: number } | null = null;
  let actionTimer: ReturnType<typeof setTimeout> | undefined;
  let actionFrame = 0;
  let menuRequest = 0;
  let menuOpen = false;
  const cancelSelectionAction = () => {
    if (actionTimer !== undefined) clearTimeout(actionTimer);
    if (actionFrame !== 0) cancelAnimationFrame(actionFrame);
    actionTimer = undefined;
    actionFrame = 0;
  };
  const showSelectionAction = () => {
    const live = surface;
    if (!live || !getDesktopBridge() || menuOpen) return;
    const raw = live.getSelection();
    const text = normalizeTerminalSelectionText(raw);
    const range = live.getSelectionPosition();
    if (!live.hasSelection() || text === "" || !range) return cancelSelectionAction();
    const selection: TerminalContextSelection = {
      terminalId: props.terminalId,
      terminalLabel: props.terminalLabel,
      text,
      ...terminalSelectionLineRange(range.start.y, range.end.y),
    };
    const rect = container.getBoundingClientRect();
    const position = resolveTerminalSelectionActionPosition({
      selectionEnd: live.getSelectionEndClientRect(),
      pointer,
      container: rect,
      viewport: { width: window.innerWidth, height: window.innerHeight },
    });
    const request = ++menuRequest;
    menuOpen = true;
    // The desktop's native menu where the shell has one, else the page's own.
    readContextMenu()(
      [
        { id: "add-to-chat", label: "Add to chat" },
        { id: "copy", label: "Copy" },
      ],
      position,
    )
      .then(async (picked) => {
        if (request !== menuRequest) return;
        if (picked === "add-to-chat") {
          props.onAddTerminalContext?.(selection);
          surface?.clearSelection();
          surface?.focus();
        } else if (picked === "copy") {
          await writeTextToClipboard(raw, "terminal selection");
          surface?.focus();
        }
      })
      .catch((error: unknown) => {
        if (request !== menuRequest) return;
        writeSystemMessage(messageOf(error, "Unable to copy terminal selection"));
        surface?.focus();
      })
      .finally(() => {
        if (request === menuRequest) menuOpen = false;
      });
  };

  const openInSystemBrowser = (url: string) => {
    const api = getDesktopBridge() ? readLocalApi() : undefined;
    // In a plain browser the page already is the system browser: the link opens in a tab of its own, unable to
    // reach back into this page.
    // Terminal output is anyone's text: only web addresses are opened so.
    if (!api) {
      if (!/^https?:\/\//i.test(url) || typeof window.open !== "function") return writeSystemMessage("Opening links is unavailable here.");
      window.open(url, "_blank", "noopener,noreferrer");
      return;
    }
    api.shell.openExternal(url).catch((error: unknown) => writeSystemMessage(messageOf(error, "Unable to open link")));
  };
  const activateLink = (text: string, event: MouseEvent) => {
    if (!surface) return;
    if (WEB_LINK.test(text)) {
      if (props.openWebLink) props.openWebLink(text, { x: event.clientX, y: event.clientY }, openInSystemBrowser);
      else openInSystemBrowser(text);
      return;
    }
    const target = resolvePathLinkTarget(text, props.cwd);
    if (!props.openInEditor) return writeSystemMessage("Unable to open path");
    props.openInEditor(target).catch((error: unknown) => writeSystemMessage(messageOf(error, "Unable to open path")));
  };

  const beforeKey = (event: KeyboardEvent): boolean => {
    const decision = terminalViewportKeyDecision(event, props.keybindings, platform());
    switch (decision.kind) {
      case "terminal":
        return true;
      case "window":
        return false;
      case "close":
        event.preventDefault();
        return false;
      case "send":
        event.preventDefault();
        sendInput(decision.data, decision.failure);
        return false;
    }
  };

  const fitKeepingBottom = () => {
    const live = surface;
    if (!live) return;
    const atBottom = live.isAtBottom();
    live.fit();
    if (atBottom) live.scrollToBottom();
  };

  const identity = createMemo(() =>
    terminalSurfaceIdentity({
      cwd: props.cwd,
      environmentId: environmentId(),
      runtimeEnv: props.runtimeEnv,
      terminalId: props.terminalId,
      threadId: props.threadId,
      worktreePath: props.worktreePath,
    }),
  );

  createEffect(
    on(identity, () => {
      let cancelled = false;
      let made: VtTerminalSurface | null = null;
      const cleanups: Array<() => void> = [];
      const teardown = () => {
        cancelled = true;
        cancelSelectionAction();
        for (const cleanup of cleanups.splice(0).reverse()) cleanup();
        if (surface === made) surface = null;
        made?.dispose();
      };
      onCleanup(teardown);
      // The surface reports its last size as it is taken down, while the view comes down: what it reports to is
      // read now, since reading the view's props then could update, and take down, the views being taken down.
      const target = { environmentId: environmentId(), threadId: props.threadId, terminalId: props.terminalId };
      const font = untrack(fontOptions);
      void (async () => {
        try {
          made = await VtTerminalSurface.create(container, {
            theme: terminalThemeFromApp(container),
            font,
            onData: (data) => sendInput(data),
            onResize: (cols, rows) =>
              commandIn(target.environmentId, atoms.terminalEnvironment.resize, { threadId: target.threadId, terminalId: target.terminalId, cols, rows }, "Terminal resize failed"),
            onSelectionChange: () => {
              if (!surface?.hasSelection()) cancelSelectionAction();
            },
            onCopy: (text) => void writeTextToClipboard(text, "terminal selection").catch((error: unknown) => writeSystemMessage(messageOf(error, "Unable to copy terminal selection"))),
            beforeKey,
            onLinkActivate: (text, event) => activateLink(text, event),
            cwd: () => props.cwd,
          });
          if (cancelled) return made.dispose();
          made.setTheme(terminalThemeFromApp(container));
          const latestFont = untrack(fontOptions);
          if (JSON.stringify(latestFont) !== JSON.stringify(font)) void made.setFont(latestFont);
          surface = made;
          const state = liveSession();
          const text = terminalOutputText(state.output);
          if (text !== "") made.resetAndWrite(text);
          if (state.error) writeSystemMessage(state.error);
          exitSync = { status: "closed", handled: false };
          syncExit(state.status);
          shown = state;
          if (untrack(() => props.autoFocus)) focusNextFrame();

          const onMouseUp = (event: MouseEvent) => {
            if (!shouldHandleTerminalSelectionMouseUp(gesture, event.button)) return;
            gesture = false;
            pointer = { x: event.clientX, y: event.clientY };
            cancelSelectionAction();
            actionTimer = setTimeout(() => {
              actionTimer = undefined;
              actionFrame = requestAnimationFrame(() => {
                actionFrame = 0;
                showSelectionAction();
              });
            }, terminalSelectionActionDelayForClickCount(event.detail));
          };
          const onPointerDown = (event: PointerEvent) => {
            cancelSelectionAction();
            gesture = event.button === 0;
          };
          window.addEventListener("mouseup", onMouseUp);
          container.addEventListener("pointerdown", onPointerDown);
          cleanups.push(() => window.removeEventListener("mouseup", onMouseUp), () => container.removeEventListener("pointerdown", onPointerDown));
          const observer = new MutationObserver(() => surface?.setTheme(terminalThemeFromApp(container)));
          observer.observe(document.documentElement, { attributes: true, attributeFilter: ["class", "style"] });
          cleanups.push(() => observer.disconnect());
          const firstFit = setTimeout(fitKeepingBottom, FIRST_FIT_DELAY_MS);
          cleanups.push(() => clearTimeout(firstFit));
        } catch (error) {
          for (const cleanup of cleanups.splice(0).reverse()) cleanup();
          made?.dispose();
          if (surface === made) surface = null;
          if (cancelled) return;
          container.textContent = `${messageOf(error, "The terminal core failed to initialise.")} - close and reopen the terminal to retry.`;
        }
      })();
    }),
  );

  // Output: continue what the surface has been given, or replay the whole buffer when it was replaced. What arrived
  // is handed over with every stream item, so more than the buffer's limit arriving between two frames is never cut
  // off; the surface writes it into the terminal over as many tasks as it takes.
  createEffect(on(session, () => applySession(liveSession())));
  // A socket message brings many stream items: their states are applied once, in a task of its own after them, so
  // what arrived is read from the output once per message instead of once per item (a short piece joins the output's
  // last chunk, and reading past it copied that whole chunk again for every piece).
  const applyChannel = typeof MessageChannel === "function" ? new MessageChannel() : null;
  let applyPosted = false;
  const applyPosting = () => {
    applyPosted = false;
    applySession(liveSession());
  };
  if (applyChannel) applyChannel.port1.onmessage = applyPosting;
  onCleanup(() => applyChannel?.port1.close());
  createComputed(() => {
    const stop = attachFeed().listen(() => {
      if (applyPosted) return;
      applyPosted = true;
      if (applyChannel) applyChannel.port2.postMessage(null);
      else setTimeout(applyPosting, 0);
    });
    onCleanup(stop);
  });
  createComputed(() => {
    const atom = attachAtom();
    const stop = registry.subscribe(
      atom,
      (next) => {
        latestAttach = next;
        // Reaches the view (and applies the state through the effect above) only when its status or error changed.
        setAttach(() => next);
        applySession(liveSession());
      },
      { immediate: true },
    );
    onCleanup(stop);
  });
  function applySession(state: TerminalSessionState): void {
    const live = surface;
    if (!live) {
      shown = state;
      return;
    }
    syncExit(state.status);
    if (state.version === shown.version) {
      shown = state;
      return;
    }
    const continuation = terminalOutputSince(shown.output, state.output);
    // A surface that fell this far behind catches up from the buffer instead of holding ever more output.
    if (continuation === null || live.pendingOutput > TERMINAL_MAX_PENDING_OUTPUT) live.resetAndWrite(terminalOutputText(state.output));
    else if (continuation !== "") live.write(continuation);
    live.clearSelection();
    if (state.error && state.error !== shown.error) writeSystemMessage(state.error);
    if (shown.version === 0 && props.autoFocus) focusNextFrame();
    shown = state;
  }

  createEffect(
    on(
      fontOptions,
      (font) => void surface?.setFont(font),
      { defer: true },
    ),
  );
  createEffect(
    on([() => props.autoFocus, () => props.focusRequestId], ([autoFocus]) => {
      if (autoFocus && surface) focusNextFrame();
    }),
  );
  createEffect(
    on(
      [() => props.drawerHeight, environmentId, () => props.resizeEpoch, () => props.terminalId, () => props.threadId],
      () => {
        const frame = requestAnimationFrame(fitKeepingBottom);
        onCleanup(() => cancelAnimationFrame(frame));
      },
      { defer: true },
    ),
  );

  return (
    <div
      ref={container}
      class="relative size-full overflow-hidden rounded-[4px] bg-background"
      data-terminal-id={props.terminalId}
      data-terminal-status={session().status}
    />
  );
}
