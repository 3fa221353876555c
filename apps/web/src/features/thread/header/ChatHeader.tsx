// The bar across the top of a thread: the project (a button that starts a new thread there) and the thread's title
// (the thread's action menu, renamed in place), then the thread's controls: the pool account, the project's
// scripts, open in editor and git. The header
// decides what shows and performs the rename; the thread view feeds it.
import ChevronDownIcon from "lucide-solid/icons/chevron-down";
import type { EditorId, ResolvedKeybindingsConfig, ScopedThreadRef } from "@kavri/contracts";
import { createEffect, createSignal, on, onCleanup, onMount, Show, untrack, type JSX } from "solid-js";
import { ProjectFavicon } from "../../../ui/controls/brand-icons.tsx";
import { resolveRenameCommit, shouldShowOpenInPicker } from "./chatHeader.logic.ts";
import type { CommandOutcome } from "./commandOutcome.ts";
import type { GitToasts } from "./createGitActionRunner.ts";
import { GitActionsControl } from "./GitActionsControl.tsx";
import { createIsMobile } from "./headerState.ts";
import { OpenInPicker } from "./OpenInPicker.tsx";
import { QlixThreadAccountControl } from "../../qlix/index.ts";
import { WINDOW_DRAG_REGION_CLASS } from "../../../platform/DesktopWindowControls.tsx";

/** Below this width (of the header's content box) the controls show as icons only. */
export const WIDE_HEADER_MIN_PX = 720;
/**
 * Below this width the project shows as its icon alone and the actions give up their free margin. In a phone-sized
 * window the title also keeps a share of the bar and the actions scroll sideways instead of pushing the title out.
 */
export const PHONE_HEADER_MAX_PX = 480;

export interface ChatHeaderProps {
  readonly activeThreadEnvironmentId: string;
  readonly activeThreadId: string;
  /** Set while the route shows a draft. */
  readonly draftId?: string | null | undefined;
  readonly activeThreadTitle: string;
  readonly isServerThread: boolean;
  readonly activeProjectName: string | undefined;
  readonly activeProjectCwd: string | null;
  readonly openInCwd: string | null;
  readonly gitCwd: string | null;
  readonly keybindings: ResolvedKeybindingsConfig;
  readonly availableEditors: ReadonlyArray<EditorId>;
  readonly primaryEnvironmentId: string | null;
  readonly rightPanelOpen: boolean;
  /** The project's actions (its scripts), first in the actions group; told whether the header is wide. */
  readonly projectActions?: ((wide: () => boolean) => JSX.Element) | undefined;
  /** The panel layout controls, placed here while the right panel is closed. */
  readonly panelControls?: JSX.Element | undefined;
  readonly renameRequest: number;
  readonly onNewThreadInProject: () => void;
  readonly onOpenThreadMenu: (position: { readonly x: number; readonly y: number }) => void;
  readonly rename: (title: string) => Promise<CommandOutcome<unknown>>;
  readonly openInEditor: (input: { readonly cwd: string; readonly editor: EditorId }) => void;
  readonly openFile: (path: string) => Promise<{ readonly message: string } | null>;
  readonly persistThreadBranch: (branch: string) => void;
  readonly toasts: GitToasts;
  readonly warningToast: (title: string) => void;
  readonly errorToast: (title: string, description: string) => void;
  /** Reserves room for the window's own controls and the shell's sidebar toggle. */
  readonly class?: string | undefined;
  readonly classList?: Record<string, boolean> | undefined;
}

export function ChatHeader(props: ChatHeaderProps) {
  let header: HTMLElement | undefined;
  let actionsArea: HTMLDivElement | undefined;
  const [width, setWidth] = createSignal(Number.POSITIVE_INFINITY);
  const wide = () => width() >= WIDE_HEADER_MIN_PX;
  const narrow = () => width() < PHONE_HEADER_MAX_PX;
  // A narrow header in a wide window (beside the right panel) is not a phone's: its title gives way to the controls.
  const phoneWindow = createIsMobile();
  const phone = () => narrow() && phoneWindow();
  const [renaming, setRenaming] = createSignal<{ readonly threadId: string; readonly title: string } | null>(null);
  // Enter or Escape ends the rename; the blur that follows must not commit it again.
  let settled = false;

  onMount(() => {
    if (!header || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(([entry]) => setWidth(entry?.contentRect.width ?? 0));
    observer.observe(header);
    onCleanup(() => observer.disconnect());
  });

  createEffect(
    on(
      () => props.renameRequest,
      () => {
        settled = false;
        setRenaming({ threadId: props.activeThreadId, title: props.activeThreadTitle });
      },
      { defer: true },
    ),
  );
  // Another thread shown drops a rename without committing it.
  createEffect(
    on(
      () => props.activeThreadId,
      (threadId) => {
        if (untrack(renaming)?.threadId !== threadId) setRenaming(null);
      },
      { defer: true },
    ),
  );
  const renamingHere = () => {
    const current = renaming();
    return current !== null && current.threadId === props.activeThreadId ? current : null;
  };

  const commit = async (text: string) => {
    setRenaming(null);
    const decision = resolveRenameCommit({ title: text, originalTitle: props.activeThreadTitle });
    if (decision.kind === "reject-empty") return props.warningToast("Thread title cannot be empty");
    if (decision.kind === "noop") return;
    const outcome = await props.rename(decision.title);
    if (outcome.kind === "failed") props.errorToast("Failed to rename thread", outcome.message);
  };

  const openMenu = (event: MouseEvent) => {
    const rect = (event.currentTarget as HTMLElement).getBoundingClientRect();
    props.onOpenThreadMenu({ x: Math.round(rect.left), y: Math.round(rect.bottom + 4) });
  };

  const onContextMenu = (event: MouseEvent) => {
    if (!props.isServerThread || renamingHere() !== null) return;
    if (actionsArea && event.target instanceof Node && actionsArea.contains(event.target)) return;
    event.preventDefault();
    props.onOpenThreadMenu({ x: event.clientX, y: event.clientY });
  };

  return (
    <header
      ref={header}
      class={`flex h-[52px] min-w-0 shrink-0 items-center gap-2 px-4 font-medium ${WINDOW_DRAG_REGION_CLASS} ${props.class ?? ""}`}
      classList={props.classList}
      data-testid="thread-title"
      data-wide={wide() ? "true" : "false"}
      data-phone={phone() ? "true" : "false"}
      onContextMenu={onContextMenu}
    >
      {/* The title side truncates instead of sliding under the actions; on a phone it keeps its minimum and the actions scroll. */}
      <div class="flex flex-1 items-center gap-1.5 overflow-hidden" classList={{ "min-w-0": !phone(), "min-w-36": phone() }}>
        <Show when={props.activeProjectName}>
          {(name) => (
            <>
              <button
                type="button"
                classList={{ "min-w-0": !narrow(), "shrink-0": narrow() }}
                class="flex max-w-48 items-center gap-1.5 rounded-md px-1.5 py-1 text-sm text-muted-foreground hover:bg-accent hover:text-foreground [-webkit-app-region:no-drag]"
                aria-label={`New thread in ${name()}`}
                title={`New thread in ${name()}`}
                onClick={() => props.onNewThreadInProject()}
                data-testid="thread-header-project"
              >
                <ProjectFavicon environmentId={props.activeThreadEnvironmentId} cwd={props.activeProjectCwd ?? ""} />
                <span class="truncate" classList={{ hidden: narrow() }}>
                  {name()}
                </span>
              </button>
              <span class="text-muted-foreground/60" aria-hidden="true">
                /
              </span>
            </>
          )}
        </Show>
        <Show
          when={renamingHere()}
          fallback={
            <Show
              when={props.isServerThread}
              fallback={
                <h1 class="min-w-0 truncate text-sm" title={props.activeThreadTitle} data-testid="thread-header-title">
                  {props.activeThreadTitle}
                </h1>
              }
            >
              <button
                type="button"
                class="group flex min-w-0 items-center gap-1 rounded-md px-1.5 py-1 text-sm hover:bg-accent focus-visible:bg-accent [-webkit-app-region:no-drag]"
                aria-label={`Thread actions for ${props.activeThreadTitle}`}
                aria-haspopup="menu"
                title={props.activeThreadTitle}
                onClick={openMenu}
                data-testid="thread-actions"
              >
                <span class="min-w-0 truncate">{props.activeThreadTitle}</span>
                {/* A phone has no hover to show it by; the title keeps its room instead. */}
                <Show when={!phone()}>
                  <ChevronDownIcon class="size-3.5 shrink-0 opacity-0 group-hover:opacity-100 group-focus-visible:opacity-100" />
                </Show>
              </button>
            </Show>
          }
        >
          {(current) => (
            <input
              ref={(element) => queueMicrotask(() => element.focus())}
              class="min-w-0 flex-1 rounded-md border border-input bg-background px-1.5 py-0.5 text-sm outline-none focus:border-ring [-webkit-app-region:no-drag]"
              aria-label="Thread title"
              value={current().title}
              onFocus={(event) => event.currentTarget.select()}
              onKeyDown={(event) => {
                if (event.key === "Enter") {
                  event.preventDefault();
                  settled = true;
                  void commit(event.currentTarget.value);
                } else if (event.key === "Escape") {
                  event.preventDefault();
                  settled = true;
                  setRenaming(null);
                }
              }}
              onBlur={(event) => {
                if (settled) return;
                settled = true;
                void commit(event.currentTarget.value);
              }}
              data-testid="thread-title-input"
            />
          )}
        </Show>
      </div>
      <div
        ref={actionsArea}
        class="flex items-center [-webkit-app-region:no-drag]"
        classList={{
          "gap-2": wide(),
          "gap-1": !wide(),
          "me-16": !props.rightPanelOpen && !narrow(),
          "shrink-0": !phone(),
          "min-w-0 overflow-x-auto [scrollbar-width:none]": phone(),
        }}
        data-header-actions
      >
        <Show when={props.isServerThread}>
          <QlixThreadAccountControl environmentId={props.activeThreadEnvironmentId} threadId={props.activeThreadId} />
        </Show>
        <Show when={props.activeProjectName ? props.projectActions : undefined}>{(render) => render()(wide)}</Show>
        <Show when={shouldShowOpenInPicker({ activeProjectName: props.activeProjectName, activeThreadEnvironmentId: props.activeThreadEnvironmentId, primaryEnvironmentId: props.primaryEnvironmentId })}>
          <OpenInPicker
            keybindings={props.keybindings}
            availableEditors={props.availableEditors}
            openInCwd={props.openInCwd}
            wide={wide()}
            open={(input) => props.openInEditor(input)}
          />
        </Show>
        <Show when={props.activeProjectName}>
          <GitActionsControl
            environmentId={props.activeThreadEnvironmentId}
            gitCwd={props.gitCwd}
            activeThreadRef={{ environmentId: props.activeThreadEnvironmentId, threadId: props.activeThreadId } as ScopedThreadRef}
            draftId={props.draftId ?? null}
            isServerThread={props.isServerThread}
            wide={wide()}
            toasts={props.toasts}
            persistThreadBranch={(branch) => props.persistThreadBranch(branch)}
            openFile={(path) => props.openFile(path)}
            errorToast={(title, description) => props.errorToast(title, description)}
          />
        </Show>
        {props.panelControls}
      </div>
    </header>
  );
}
