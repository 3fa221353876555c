// The right panel's tab strip (one tab per surface, the add menu, the native tab menu, the layout controls) over the
// active surface, or the "Open a surface" picker when nothing is active.
import FileIcon from "lucide-solid/icons/file";
import FileDiffIcon from "lucide-solid/icons/file-diff";
import FolderIcon from "lucide-solid/icons/folder";
import GlobeIcon from "lucide-solid/icons/globe";
import PlugIcon from "lucide-solid/icons/plug";
import PlusIcon from "lucide-solid/icons/plus";
import SquareTerminalIcon from "lucide-solid/icons/square-terminal";
import UsersIcon from "lucide-solid/icons/users";
import XIcon from "lucide-solid/icons/x";
import { createEffect, createMemo, createSignal, For, on, onCleanup, Show, untrack, type JSX } from "solid-js";
import { Dynamic } from "solid-js/web";
import { cn } from "../../lib/cn.ts";
import { isDesktopShell } from "../../platform/desktopHost.ts";
import { drawsOwnWindowControls, WINDOW_DRAG_REGION_CLASS } from "../../platform/DesktopWindowControls.tsx";
import { readLocalApi } from "../../platform/localApi.ts";
import { SafeBoundary } from "../../ui/boundary/SafeBoundary.tsx";
import { Menu, MenuItem, MenuPopup, MenuTrigger } from "../../ui/popups/menu.tsx";
import { Tooltip, TooltipPopup, TooltipTrigger } from "../../ui/popups/tooltip.tsx";
import {
  isAddEntryAvailable,
  RIGHT_PANEL_ADD_ENTRIES,
  rightPanelSurfaceTitle,
  rightPanelTabContextMenu,
  type PreviewTitleSource,
  type RightPanelAddEntry,
  type RightPanelAddKind,
  type RightPanelAvailability,
  type RightPanelMode,
  type RightPanelTabMenuAction,
} from "./rightPanelChrome.logic.ts";
import type { RightPanelKind, RightPanelSurface } from "./rightPanelSurfaces.logic.ts";

/** What the active surface shows; a new key mounts it afresh. */
export interface RightPanelSurfaceContent {
  readonly kind: RightPanelKind;
  readonly key: string;
  readonly render: () => JSX.Element;
}

export interface RightPanelTabsProps {
  readonly mode: RightPanelMode;
  readonly maximized: boolean;
  readonly layoutControlsContent?: JSX.Element;
  readonly surfaces: ReadonlyArray<RightPanelSurface>;
  readonly activeSurfaceId: string | null;
  readonly pendingSurfaceIds?: ReadonlySet<string>;
  readonly previewSessions?: Readonly<Record<string, PreviewTitleSource>>;
  readonly terminalLabelsById?: Readonly<Record<string, string>>;
  readonly onActivate: (surfaceId: string) => void;
  readonly onCloseSurface: (surfaceId: string) => void;
  readonly onCloseOtherSurfaces: (surfaceId: string) => void;
  readonly onCloseSurfacesToRight: (surfaceId: string) => void;
  readonly onCloseAllSurfaces: () => void;
  readonly onCopyFilePath: (relativePath: string) => void;
  readonly onAdd: (kind: RightPanelAddKind) => void;
  readonly availability: RightPanelAvailability;
  /** The kinds whose surfaces exist in this build; others are not offered at all. */
  readonly offeredKinds: ReadonlySet<RightPanelAddKind>;
  readonly content: RightPanelSurfaceContent | null;
}

const ICONS: Record<RightPanelKind, (props: { class?: string }) => JSX.Element> = {
  diff: FileDiffIcon,
  files: FolderIcon,
  file: FileIcon,
  preview: GlobeIcon,
  terminal: SquareTerminalIcon,
  mcp: PlugIcon,
  qlix: UsersIcon,
};
const ADD_ICONS: Record<RightPanelAddKind, (props: { class?: string }) => JSX.Element> = {
  browser: GlobeIcon,
  terminal: SquareTerminalIcon,
  files: FolderIcon,
  diff: FileDiffIcon,
  mcp: PlugIcon,
  qlix: UsersIcon,
};

function UnavailableTooltip(props: { readonly reason: string | null; readonly children: (trigger: Record<string, unknown>) => JSX.Element }) {
  return (
    <Show when={props.reason} fallback={props.children({})}>
      {(reason) => (
        <Tooltip>
          <TooltipTrigger render={(trigger) => props.children(trigger as Record<string, unknown>)} />
          <TooltipPopup side="left">{reason()}</TooltipPopup>
        </Tooltip>
      )}
    </Show>
  );
}

interface AddProps {
  readonly availability: RightPanelAvailability;
  readonly offeredKinds: ReadonlySet<RightPanelAddKind>;
  readonly onAdd: (kind: RightPanelAddKind) => void;
}

const offeredEntries = (offered: ReadonlySet<RightPanelAddKind>) => RIGHT_PANEL_ADD_ENTRIES.filter((entry) => offered.has(entry.kind));

function AddMenu(props: AddProps) {
  return (
    <Menu>
      <MenuTrigger
        aria-label="Add panel surface"
        class="inline-flex size-6 shrink-0 items-center justify-center rounded-md text-muted-foreground hover:bg-accent hover:text-foreground"
        data-testid="right-panel-add"
      >
        <PlusIcon class="size-3.5" aria-hidden="true" />
      </MenuTrigger>
      <MenuPopup>
        <For each={offeredEntries(props.offeredKinds)}>
          {(entry) => {
            const available = () => isAddEntryAvailable(entry, props.availability);
            return (
              // A disabled item takes no pointer: a wrapper around it is the tooltip's trigger, so it still says why.
              <UnavailableTooltip reason={available() ? null : entry.unavailableReason}>
                {(trigger) => {
                  const item = (
                    <MenuItem disabled={!available()} onClick={() => available() && props.onAdd(entry.kind)} data-add-kind={entry.kind}>
                      <Dynamic component={ADD_ICONS[entry.kind]} class="size-3.5" />
                      {entry.label}
                    </MenuItem>
                  );
                  return available() ? (
                    item
                  ) : (
                    <div {...trigger} class="block" data-add-unavailable={entry.kind}>
                      {item}
                    </div>
                  );
                }}
              </UnavailableTooltip>
            );
          }}
        </For>
      </MenuPopup>
    </Menu>
  );
}

/** The cards shown while no surface is active. */
export function OpenSurfacePicker(props: AddProps) {
  const card = (entry: RightPanelAddEntry) => {
    const available = () => isAddEntryAvailable(entry, props.availability);
    return (
      <UnavailableTooltip reason={available() ? null : entry.unavailableReason}>
        {(trigger) => (
          <button
            {...trigger}
            type="button"
            aria-disabled={available() ? undefined : "true"}
            data-surface-card={entry.kind}
            class={cn(
              "flex items-start gap-3 rounded-lg border border-border/70 bg-card p-3 text-start transition-colors",
              available() ? "cursor-pointer hover:bg-accent" : "cursor-default opacity-50",
            )}
            onClick={() => available() && props.onAdd(entry.kind)}
          >
            <Dynamic component={ADD_ICONS[entry.kind]} class="mt-0.5 size-4 shrink-0 text-muted-foreground" />
            <span class="flex min-w-0 flex-col gap-0.5">
              <span class="text-sm font-medium">{entry.label}</span>
              <span class="text-xs text-muted-foreground">{entry.description}</span>
            </span>
          </button>
        )}
      </UnavailableTooltip>
    );
  };
  return (
    <div class="flex min-h-0 flex-1 flex-col items-center justify-center overflow-auto p-6" data-testid="right-panel-picker">
      <div class="flex w-full max-w-md flex-col gap-4">
        <div class="flex flex-col gap-1 text-center">
          <h2 class="text-base font-semibold">Open a surface</h2>
          <p class="text-sm text-muted-foreground">Choose what to show in the right panel.</p>
        </div>
        <div class="grid grid-cols-1 gap-2 sm:grid-cols-2">
          <For each={offeredEntries(props.offeredKinds)}>{card}</For>
        </div>
      </div>
    </div>
  );
}

export function RightPanelTabs(props: RightPanelTabsProps): JSX.Element {
  let strip: HTMLDivElement | undefined;
  const [pill, setPill] = createSignal<{ left: number; width: number } | null>(null);
  const measure = () => {
    const active = strip?.querySelector<HTMLElement>("[data-active-tab='true']");
    setPill(active ? { left: active.offsetLeft, width: active.offsetWidth } : null);
  };
  createEffect(
    on(
      () => [props.activeSurfaceId, props.surfaces.length] as const,
      () => {
        queueMicrotask(() => {
          measure();
          strip?.querySelector<HTMLElement>("[data-active-tab='true']")?.scrollIntoView?.({ block: "nearest", inline: "nearest" });
        });
      },
    ),
  );
  if (typeof ResizeObserver !== "undefined") {
    const observer = new ResizeObserver(() => measure());
    queueMicrotask(() => strip && observer.observe(strip));
    onCleanup(() => observer.disconnect());
  }

  const onTabMenu = (event: MouseEvent, surface: RightPanelSurface) => {
    // The tab menu is the desktop app's native one; a plain browser keeps its own.
    const api = isDesktopShell() ? readLocalApi() : undefined;
    if (!api) return;
    event.preventDefault();
    const items = rightPanelTabContextMenu(props.surfaces, surface.id);
    void api.contextMenu.show(items.map((item) => ({ ...item })), { x: event.clientX, y: event.clientY }).then((choice) => {
      const handlers: Record<RightPanelTabMenuAction, () => void> = {
        "copy-path": () => surface.kind === "file" && props.onCopyFilePath(surface.relativePath),
        close: () => props.onCloseSurface(surface.id),
        "close-others": () => props.onCloseOtherSurfaces(surface.id),
        "close-right": () => props.onCloseSurfacesToRight(surface.id),
        "close-all": () => props.onCloseAllSurfaces(),
      };
      if (choice !== null && choice in handlers) handlers[choice as RightPanelTabMenuAction]();
    });
  };

  const inline = () => props.mode === "inline";
  // Mounted afresh only when the content's key changes, not on every new content object.
  const contentKey = createMemo(() => (props.content ? `${props.content.kind}\u0000${props.content.key}` : null));
  return (
    <div class="flex min-h-0 min-w-0 flex-1 flex-col" data-testid="right-panel-tabs">
      <div
        // Beside the chat, and as the sheet of a narrow window, the strip runs to the window's top right corner, under
        // the caption buttons the page draws: its own buttons there took the caption buttons' clicks (Close among them).
        class={cn(
          "flex h-10 shrink-0 items-center gap-1 border-b border-border/70 px-1.5",
          inline() && WINDOW_DRAG_REGION_CLASS,
          (inline() || props.mode === "sheet") && drawsOwnWindowControls() && "pe-[140px]",
        )}
        data-window-drag-region={inline() ? "" : undefined}
        // A press on its tabs and buttons, pulled away, would select the chat's text beside it.
        onSelectStart={(event) => event.preventDefault()}
      >
        <div ref={strip} role="tablist" aria-label="Right panel surfaces" class="relative flex min-w-0 flex-1 items-center gap-0.5 overflow-x-auto">
          <Show when={pill()}>
            {(position) => (
              <span
                aria-hidden="true"
                class="pointer-events-none absolute top-0.5 bottom-0.5 rounded-md bg-accent transition-[left,width] duration-200 ease-out"
                style={{ left: `${position().left}px`, width: `${position().width}px` }}
              />
            )}
          </Show>
          <For each={props.surfaces}>
            {(surface) => {
              const active = () => surface.id === props.activeSurfaceId;
              const title = () => rightPanelSurfaceTitle(surface, { terminalLabelsById: props.terminalLabelsById ?? {}, previewSessions: props.previewSessions ?? {} });
              return (
                <div
                  role="tab"
                  tabIndex={active() ? 0 : -1}
                  aria-selected={active()}
                  data-active-tab={active() ? "true" : "false"}
                  data-surface-id={surface.id}
                  class={cn(
                    // The tabs, not the strip's free room: that stays the window's title bar.
                    "group relative z-10 flex h-7 max-w-48 shrink-0 cursor-pointer items-center [-webkit-app-region:no-drag] gap-1.5 rounded-md px-2 text-xs",
                    active() ? "text-foreground" : "text-muted-foreground hover:text-foreground",
                  )}
                  title={surface.kind === "file" ? surface.relativePath : undefined}
                  onClick={() => props.onActivate(surface.id)}
                  onKeyDown={(event) => {
                    if (event.key === "Enter" || event.key === " ") {
                      event.preventDefault();
                      props.onActivate(surface.id);
                    }
                  }}
                  onAuxClick={(event) => {
                    if (event.button !== 1) return;
                    event.preventDefault();
                    props.onCloseSurface(surface.id);
                  }}
                  onMouseDown={(event) => event.button === 1 && event.preventDefault()}
                  onContextMenu={(event) => onTabMenu(event, surface)}
                >
                  <span class="relative flex size-3.5 shrink-0 items-center justify-center">
                    <Dynamic component={ICONS[surface.kind]} class="size-3.5 group-hover:invisible" />
                    <button
                      type="button"
                      aria-label={`Close ${title()}`}
                      class="invisible absolute inset-0 flex items-center justify-center rounded-sm hover:bg-foreground/10 group-hover:visible"
                      onClick={(event) => {
                        event.stopPropagation();
                        props.onCloseSurface(surface.id);
                      }}
                    >
                      <XIcon class="size-3" aria-hidden="true" />
                    </button>
                    <Show when={props.pendingSurfaceIds?.has(surface.id)}>
                      <span class="absolute -top-0.5 -right-0.5 size-1.5 rounded-full bg-primary" aria-label="Unsaved changes" />
                    </Show>
                  </span>
                  <span class="truncate">{title()}</span>
                </div>
              );
            }}
          </For>
        </div>
        <Show when={props.surfaces.length > 0}>
          <div class="[-webkit-app-region:no-drag]">
            <AddMenu availability={props.availability} offeredKinds={props.offeredKinds} onAdd={props.onAdd} />
          </div>
        </Show>
        <Show when={props.layoutControlsContent}>
          <div class="[-webkit-app-region:no-drag] flex shrink-0 items-center">{props.layoutControlsContent}</div>
        </Show>
      </div>
      <Show when={props.activeSurfaceId !== null} fallback={<OpenSurfacePicker availability={props.availability} offeredKinds={props.offeredKinds} onAdd={props.onAdd} />}>
        <Show when={contentKey()} keyed>
          {(_key) => {
            const content = untrack(() => props.content)!;
            return (
              <div class="flex min-h-0 flex-1 flex-col right-panel-reveal" data-surface-kind={content.kind}>
                <SafeBoundary name={`Right panel ${content.kind} surface`} message="Couldn't render this panel.">
                  {content.render()}
                </SafeBoundary>
              </div>
            );
          }}
        </Show>
      </Show>
    </div>
  );
}
