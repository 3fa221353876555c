// The column that holds the sidebar: on desktop a fixed column that slides off-canvas when collapsed and that the
// rail resizes; below the 768 px breakpoint a sheet from the left. The open state belongs to the shell, which hands
// it in through the provider.
import PanelLeftCloseIcon from "lucide-solid/icons/panel-left-close";
import PanelLeftIcon from "lucide-solid/icons/panel-left";
import { createContext, createSignal, onCleanup, Show, splitProps, useContext, type Accessor, type JSX } from "solid-js";
import { Sheet, SheetDescription, SheetPopup, SheetTitle } from "../popups/dialog.tsx";
import { ScrollArea } from "../controls/scroll-area.tsx";
import { Tooltip, TooltipPopup, TooltipTrigger } from "../popups/tooltip.tsx";
import { cn } from "../../lib/cn.ts";
import "./sidebar.css";

export const SIDEBAR_WIDTH = "16rem";
// An inline style: the stylesheet's spacing function is not known there, so the step is its variable times three.
const SIDEBAR_WIDTH_MOBILE = "calc(100vw - var(--spacing) * 3)";
export const SIDEBAR_RESIZE_DEFAULT_MIN_WIDTH = 256;
export const SIDEBAR_MOBILE_QUERY = "(max-width: 767px)";
/** A press that moves no more than this is a click, not a drag. */
export const SIDEBAR_DRAG_THRESHOLD_PX = 2;

export type SidebarState = "expanded" | "collapsed";

export interface SidebarLayoutState {
  readonly state: Accessor<SidebarState>;
  readonly open: Accessor<boolean>;
  readonly openMobile: Accessor<boolean>;
  readonly isMobile: Accessor<boolean>;
  readonly setOpen: (open: boolean) => void;
  readonly setOpenMobile: (open: boolean) => void;
  readonly toggleSidebar: () => void;
}

export const resolveSidebarState = (input: { isMobile: boolean; open: boolean; openMobile: boolean }): SidebarState =>
  (input.isMobile ? input.openMobile : input.open) ? "expanded" : "collapsed";

/** The layout state over the shell's desktop flag; the sheet's flag lives here, unpersisted. */
export function createSidebarLayoutState(input: {
  readonly open: Accessor<boolean>;
  readonly setOpen: (open: boolean) => void;
}): SidebarLayoutState {
  const query = typeof window === "undefined" || !window.matchMedia ? null : window.matchMedia(SIDEBAR_MOBILE_QUERY);
  const [isMobile, setIsMobile] = createSignal(query?.matches ?? false);
  const [openMobile, setOpenMobile] = createSignal(false);
  if (query) {
    const changed = (event: MediaQueryListEvent) => setIsMobile(event.matches);
    query.addEventListener("change", changed);
    onCleanup(() => query.removeEventListener("change", changed));
  }
  return {
    state: () => resolveSidebarState({ isMobile: isMobile(), open: input.open(), openMobile: openMobile() }),
    open: input.open,
    openMobile,
    isMobile,
    setOpen: input.setOpen,
    setOpenMobile,
    toggleSidebar: () => (isMobile() ? setOpenMobile(!openMobile()) : input.setOpen(!input.open())),
  };
}

const SidebarContext = createContext<SidebarLayoutState>();

export function SidebarProvider(props: { readonly value: SidebarLayoutState; readonly children: JSX.Element }) {
  return <SidebarContext.Provider value={props.value}>{props.children}</SidebarContext.Provider>;
}

export const useSidebar = (): SidebarLayoutState => {
  const context = useContext(SidebarContext);
  if (!context) throw new Error("useSidebar must be used within a SidebarProvider.");
  return context;
};

/** The sidebar's state where a view may be drawn without one (playgrounds, pages outside the shell). */
export const useOptionalSidebar = (): SidebarLayoutState | null => useContext(SidebarContext) ?? null;

export interface SidebarResizableOptions {
  readonly minWidth?: number;
  readonly maxWidth?: number;
  readonly onResize?: (width: number) => void;
  readonly shouldAcceptWidth?: (input: {
    readonly currentWidth: number;
    readonly nextWidth: number;
    readonly rail: HTMLElement;
    readonly side: "left";
    readonly sidebarRoot: HTMLElement;
    readonly wrapper: HTMLElement;
  }) => boolean;
}

// The rail reads the column's resize options from the column it sits in.
const ResizableContext = createContext<Accessor<SidebarResizableOptions | null>>(() => null);

export function SidebarWrapper(props: JSX.HTMLAttributes<HTMLDivElement>) {
  const sidebar = useSidebar();
  const [local, rest] = splitProps(props, ["class", "style"]);
  return (
    <div
      {...rest}
      data-slot="sidebar-wrapper"
      data-sidebar-state={sidebar.state()}
      class={cn("flex min-h-svh w-full", local.class)}
      style={{ "--sidebar-width": SIDEBAR_WIDTH, ...(typeof local.style === "object" ? local.style : {}) }}
    />
  );
}

export interface SidebarProps extends JSX.HTMLAttributes<HTMLDivElement> {
  readonly resizable?: boolean | SidebarResizableOptions | undefined;
}

export function Sidebar(props: SidebarProps) {
  const sidebar = useSidebar();
  const [local, rest] = splitProps(props, ["resizable", "class", "children"]);
  const resizeOptions = () => {
    if (sidebar.isMobile() || !local.resizable) return null;
    return local.resizable === true ? {} : local.resizable;
  };
  return (
    <ResizableContext.Provider value={resizeOptions}>
      <Show
        when={!sidebar.isMobile()}
        fallback={
          <Sheet open={sidebar.openMobile()} onOpenChange={(open) => sidebar.setOpenMobile(open)}>
            <SheetPopup
              side="left"
              showCloseButton={false}
              data-slot="sidebar"
              data-mobile="true"
              class="w-(--sidebar-width) max-w-none bg-background p-0 pt-[env(safe-area-inset-top)] pb-[env(safe-area-inset-bottom)] pl-[env(safe-area-inset-left)]"
              style={{ "--sidebar-width": SIDEBAR_WIDTH_MOBILE }}
            >
              <SheetTitle class="sr-only">Sidebar</SheetTitle>
              <SheetDescription class="sr-only">Displays the mobile sidebar.</SheetDescription>
              <div class="flex h-full w-full flex-col">{local.children}</div>
            </SheetPopup>
          </Sheet>
        }
      >
        <div
          {...rest}
          data-slot="sidebar"
          class="group peer hidden text-foreground md:block"
          data-state={sidebar.state()}
          data-collapsible={sidebar.state() === "collapsed" ? "offcanvas" : ""}
          data-side="left"
          data-variant="sidebar"
        >
          <div
            data-slot="sidebar-gap"
            class="relative w-(--sidebar-width) bg-transparent transition-[width] duration-200 ease-linear group-data-[collapsible=offcanvas]:w-0"
          />
          <div
            data-slot="sidebar-container"
            class={cn(
              "fixed inset-y-0 left-0 z-10 hidden h-svh w-(--sidebar-width) border-r border-border transition-[left,width] duration-200 ease-linear md:flex",
              "group-data-[collapsible=offcanvas]:left-[calc(var(--sidebar-width)*-1)]",
              local.class,
            )}
          >
            <div data-slot="sidebar-inner" class="flex h-full w-full flex-col bg-(--sidebar-background)">
              {local.children}
            </div>
          </div>
        </div>
      </Show>
    </ResizableContext.Provider>
  );
}

const clamp = (value: number, min: number, max: number): number => Math.min(Math.max(value, min), max);

export function SidebarRail(props: JSX.ButtonHTMLAttributes<HTMLButtonElement>) {
  const sidebar = useSidebar();
  const options = useContext(ResizableContext);
  const [local, rest] = splitProps(props, ["class", "onClick"]);
  const resizing = () => options() !== null;
  let swallowNextClick = false;
  let endDrag: (() => void) | null = null;
  onCleanup(() => endDrag?.());

  const onPointerDown = (event: PointerEvent) => {
    const resize = options();
    if (event.button !== 0 || resize === null || !sidebar.open()) return;
    const rail = event.currentTarget as HTMLButtonElement;
    const sidebarRoot = rail.closest<HTMLElement>("[data-slot='sidebar']");
    const wrapper = rail.closest<HTMLElement>("[data-slot='sidebar-wrapper']");
    const container = sidebarRoot?.querySelector<HTMLElement>("[data-slot='sidebar-container']");
    const gap = sidebarRoot?.querySelector<HTMLElement>("[data-slot='sidebar-gap']");
    if (!sidebarRoot || !wrapper || !container || !gap) return;
    event.preventDefault();
    const minWidth = resize.minWidth ?? SIDEBAR_RESIZE_DEFAULT_MIN_WIDTH;
    const maxWidth = resize.maxWidth ?? Number.POSITIVE_INFINITY;
    const startX = event.clientX;
    const startWidth = clamp(container.getBoundingClientRect().width, minWidth, maxWidth);
    let width = startWidth;
    let pending = startWidth;
    let dragged = false;
    let frame: number | null = null;
    const saved = {
      gap: gap.style.transitionDuration,
      container: container.style.transitionDuration,
      cursor: document.body.style.cursor,
      select: document.body.style.userSelect,
    };
    gap.style.transitionDuration = "0ms";
    container.style.transitionDuration = "0ms";
    wrapper.style.setProperty("--sidebar-width", `${startWidth}px`);
    rail.setPointerCapture?.(event.pointerId);
    document.body.style.cursor = "col-resize";
    document.body.style.userSelect = "none";
    const apply = () => {
      frame = null;
      if (pending === width) return;
      const accepted =
        resize.shouldAcceptWidth?.({ currentWidth: width, nextWidth: pending, rail, side: "left", sidebarRoot, wrapper }) ?? true;
      if (!accepted) return;
      width = pending;
      wrapper.style.setProperty("--sidebar-width", `${width}px`);
    };
    const move = (moved: PointerEvent) => {
      if (moved.pointerId !== event.pointerId) return;
      const delta = moved.clientX - startX;
      if (Math.abs(delta) > SIDEBAR_DRAG_THRESHOLD_PX) dragged = true;
      if (!dragged) return;
      pending = clamp(startWidth + delta, minWidth, maxWidth);
      frame ??= requestAnimationFrame(apply);
    };
    const finish = (ended?: PointerEvent) => {
      if (ended && ended.pointerId !== event.pointerId) return;
      rail.removeEventListener("pointermove", move);
      rail.removeEventListener("pointerup", finish);
      rail.removeEventListener("pointercancel", finish);
      endDrag = null;
      if (frame !== null) {
        cancelAnimationFrame(frame);
        apply();
      }
      swallowNextClick = dragged;
      gap.style.transitionDuration = saved.gap;
      container.style.transitionDuration = saved.container;
      if (rail.hasPointerCapture?.(event.pointerId)) rail.releasePointerCapture(event.pointerId);
      document.body.style.cursor = saved.cursor;
      document.body.style.userSelect = saved.select;
      resize.onResize?.(width);
    };
    rail.addEventListener("pointermove", move);
    rail.addEventListener("pointerup", finish);
    rail.addEventListener("pointercancel", finish);
    endDrag = () => finish();
  };

  const onClick = (event: MouseEvent & { currentTarget: HTMLButtonElement; target: Element }) => {
    if (typeof local.onClick === "function") local.onClick(event);
    if (swallowNextClick) {
      swallowNextClick = false;
      return;
    }
    if (resizing() && sidebar.open()) return;
    sidebar.toggleSidebar();
  };

  const label = () => (resizing() ? "Resize Sidebar" : "Toggle Sidebar");
  return (
    <Tooltip>
      <TooltipTrigger
        render={(trigger) => (
          <button
            {...rest}
            {...trigger}
            type="button"
            data-slot="sidebar-rail"
            aria-label={label()}
            tabIndex={-1}
            onPointerDown={(event) => {
              (trigger["onPointerDown"] as ((e: PointerEvent) => void) | undefined)?.(event);
              onPointerDown(event);
            }}
            onClick={onClick}
            class={cn(
              "absolute inset-y-0 -right-2 z-20 hidden w-4 sm:flex",
              "after:absolute after:inset-y-0 after:left-1/2 after:w-[2px] hover:after:bg-border",
              "in-data-[sidebar-state=collapsed]:pointer-events-none",
              resizing() ? "cursor-col-resize" : "cursor-pointer",
              local.class,
            )}
          />
        )}
      />
      <TooltipPopup side="right">{resizing() ? "Drag to resize sidebar" : "Toggle Sidebar"}</TooltipPopup>
    </Tooltip>
  );
}

export function SidebarTrigger(props: JSX.ButtonHTMLAttributes<HTMLButtonElement>) {
  const sidebar = useSidebar();
  const [local, rest] = splitProps(props, ["class", "onClick"]);
  const pressed = () => (sidebar.isMobile() ? sidebar.openMobile() : sidebar.open());
  return (
    <button
      {...rest}
      type="button"
      data-slot="sidebar-trigger"
      aria-pressed={pressed()}
      class={cn(
        "inline-flex size-7 items-center justify-center rounded-md text-muted-foreground hover:bg-accent hover:text-foreground [-webkit-app-region:no-drag]",
        local.class,
      )}
      onClick={(event) => {
        if (typeof local.onClick === "function") local.onClick(event);
        sidebar.toggleSidebar();
      }}
    >
      <Show when={pressed()} fallback={<PanelLeftIcon class="size-4" />}>
        <PanelLeftCloseIcon class="size-4" />
      </Show>
      <span class="sr-only">Toggle Sidebar</span>
    </button>
  );
}

export function SidebarInset(props: JSX.HTMLAttributes<HTMLElement>) {
  const [local, rest] = splitProps(props, ["class"]);
  return <main {...rest} data-slot="sidebar-inset" class={cn("relative flex min-w-0 flex-1 flex-col", local.class)} />;
}

export function SidebarHeader(props: JSX.HTMLAttributes<HTMLDivElement>) {
  const [local, rest] = splitProps(props, ["class"]);
  return <div {...rest} data-slot="sidebar-header" class={cn("flex flex-col gap-2 p-2", local.class)} />;
}

export function SidebarFooter(props: JSX.HTMLAttributes<HTMLDivElement>) {
  const [local, rest] = splitProps(props, ["class"]);
  return <div {...rest} data-slot="sidebar-footer" class={cn("flex flex-col gap-2 p-2", local.class)} />;
}

export function SidebarContent(props: JSX.HTMLAttributes<HTMLDivElement> & { readonly header?: JSX.Element }) {
  const [local, rest] = splitProps(props, ["class", "header", "children"]);
  return (
    <>
      <Show when={local.header}>
        <div class="w-full shrink-0">{local.header}</div>
      </Show>
      <ScrollArea hideScrollbars scrollFade class="min-h-0 flex-1">
        <div {...rest} data-slot="sidebar-content" class={cn("flex min-h-0 flex-col", local.class)}>
          {local.children}
        </div>
      </ScrollArea>
    </>
  );
}

export function SidebarGroup(props: JSX.HTMLAttributes<HTMLDivElement>) {
  const [local, rest] = splitProps(props, ["class"]);
  return <div {...rest} data-slot="sidebar-group" class={cn("relative flex flex-col p-(--sidebar-content-inset)", local.class)} />;
}

export function SidebarMenu(props: JSX.HTMLAttributes<HTMLUListElement>) {
  const [local, rest] = splitProps(props, ["class"]);
  return <ul {...rest} data-slot="sidebar-menu" class={cn("flex w-full min-w-0 flex-col gap-1", local.class)} />;
}

export function SidebarMenuItem(props: JSX.LiHTMLAttributes<HTMLLIElement>) {
  const [local, rest] = splitProps(props, ["class"]);
  return <li {...rest} data-slot="sidebar-menu-item" class={cn("relative", local.class)} />;
}

const MENU_BUTTON_SIZES = {
  default: "h-8 px-(--sidebar-row-content-inset) text-sm",
  icon: "size-8 justify-center p-0",
  lg: "h-12 px-(--sidebar-row-content-inset) text-sm",
  sm: "h-7 px-(--sidebar-row-content-inset) text-xs",
} as const;
const MENU_BUTTON_VARIANTS = {
  default: "font-medium text-muted-foreground/80",
  outline: "bg-popover ring-1 ring-border",
} as const;

export function SidebarMenuButton(
  props: JSX.ButtonHTMLAttributes<HTMLButtonElement> & {
    readonly isActive?: boolean;
    readonly size?: keyof typeof MENU_BUTTON_SIZES;
    readonly variant?: keyof typeof MENU_BUTTON_VARIANTS;
  },
) {
  const [local, rest] = splitProps(props, ["class", "isActive", "size", "variant"]);
  return (
    <button
      type="button"
      {...rest}
      data-slot="sidebar-menu-button"
      data-active={local.isActive ? "true" : undefined}
      class={cn(
        "flex w-full items-center gap-2 overflow-hidden rounded-md text-left outline-none",
        "hover:bg-(--sidebar-row-hover) active:bg-(--sidebar-row-active) data-[active=true]:bg-(--sidebar-row-selected) data-[active=true]:font-medium",
        "disabled:pointer-events-none disabled:opacity-50 focus-visible:ring-2 focus-visible:ring-ring",
        "[&>svg]:size-4 [&>svg]:shrink-0 [&>svg]:text-(--sidebar-icon) hover:[&>svg]:text-current data-[active=true]:[&>svg]:text-current",
        MENU_BUTTON_SIZES[local.size ?? "default"],
        MENU_BUTTON_VARIANTS[local.variant ?? "default"],
        local.class,
      )}
    />
  );
}

/** Primary button with no modifier: router links navigate in place only for these. */
export const isPlainLeftClick = (event: Pick<MouseEvent, "button" | "metaKey" | "ctrlKey" | "shiftKey" | "altKey">): boolean =>
  event.button === 0 && !event.metaKey && !event.ctrlKey && !event.shiftKey && !event.altKey;
