import XIcon from "lucide-solid/icons/x";
import {
  type Accessor,
  createContext,
  createEffect,
  createSignal,
  createUniqueId,
  type JSX,
  on,
  onCleanup,
  Show,
  splitProps,
  untrack,
  useContext,
} from "solid-js";
import { cn } from "../../lib/cn.ts";
import { Button } from "../controls/button.tsx";
import { focusFirst, tabbables } from "./focus.ts";
import { VISUALLY_HIDDEN_INPUT_STYLE } from "../controls/hidden-input.ts";
import { createPopupLayer } from "./layer.tsx";
import { INERT_MARKER, markOthers } from "./mark-others.ts";
import {
  chain,
  createControllable,
  createPresence,
  flag,
  type OpenMethod,
  openMethodOf,
  PORTAL_ATTRIBUTE,
  PopupPortal,
  popupStateAttributes,
  renderTrigger,
  type TriggerRender,
} from "./popup.tsx";
import { ScrollArea } from "../controls/scroll-area.tsx";
import { createScrollLock } from "./scroll-lock.ts";

export type ModalChangeReason = "trigger-press" | "close-press" | "escape-key" | "outside-press" | "focus-out" | "none";
export interface ModalChangeDetails {
  reason: ModalChangeReason;
  event?: Event | undefined;
}
type FocusValue = boolean | HTMLElement | null | undefined;
export type ModalFocusTarget = FocusValue | ((method: OpenMethod | undefined) => FocusValue);
export type ModalSlot = "dialog" | "alert-dialog" | "sheet";

const FOCUS_GUARD_ATTRIBUTE = "data-kit-focus-guard";

export interface ModalRootProps {
  open?: boolean | undefined;
  defaultOpen?: boolean | undefined;
  onOpenChange?: ((open: boolean, details: ModalChangeDetails) => void) | undefined;
  onOpenChangeComplete?: ((open: boolean) => void) | undefined;
  modal?: boolean | undefined;
  disablePointerDismissal?: boolean | undefined;
  children?: JSX.Element;
}

interface ModalContextValue {
  slot: ModalSlot;
  role: "dialog" | "alertdialog";
  popupId: string;
  open: Accessor<boolean>;
  setOpen(open: boolean, details: ModalChangeDetails): void;
  method: Accessor<OpenMethod | undefined>;
  setMethod(method: OpenMethod | undefined): void;
  modal: () => boolean;
  pointerDismissal: () => boolean;
  trigger: Accessor<HTMLElement | undefined>;
  setTrigger(element: HTMLElement | undefined): void;
  titleId: Accessor<string | undefined>;
  setTitleId(id: string | undefined): void;
  descriptionId: Accessor<string | undefined>;
  setDescriptionId(id: string | undefined): void;
  parent: ModalContextValue | undefined;
  nested: Accessor<number>;
  addNested(): () => void;
  popup: Accessor<HTMLElement | undefined>;
  setPopup(element: HTMLElement | undefined): void;
  internalBackdrop: Accessor<HTMLElement | undefined>;
  setInternalBackdrop(element: HTMLElement | undefined): void;
  onOpenChangeComplete: (open: boolean) => void;
}

const ModalContext = createContext<ModalContextValue>();

function useModal(part: string): ModalContextValue {
  const context = useContext(ModalContext);
  if (!context) throw new Error(`${part} must be rendered inside its dialog root.`);
  return context;
}

function slotName(slot: ModalSlot): string {
  return slot === "alert-dialog" ? "alert dialog" : slot;
}

/** The state shared by the dialog, the alert dialog, the sheet and the command dialog. */
export function ModalRoot(props: ModalRootProps & { slot: ModalSlot; role: "dialog" | "alertdialog"; alert?: boolean }) {
  const parent = useContext(ModalContext);
  const [open, setOpenState] = createControllable<boolean, ModalChangeDetails>({
    value: () => props.open,
    initial: untrack(() => props.defaultOpen) ?? false,
    onChange: (value, details) => props.onOpenChange?.(value, details),
  });
  const [method, setMethod] = createSignal<OpenMethod>();
  const [trigger, setTrigger] = createSignal<HTMLElement>();
  const [titleId, setTitleId] = createSignal<string>();
  const [descriptionId, setDescriptionId] = createSignal<string>();
  const [nested, setNested] = createSignal(0);
  const [internalBackdrop, setInternalBackdrop] = createSignal<HTMLElement>();
  const [popupElement, setPopupElement] = createSignal<HTMLElement>();
  const context: ModalContextValue = {
    slot: untrack(() => props.slot),
    role: untrack(() => props.role),
    popupId: `${untrack(() => props.slot)}-popup-${createUniqueId()}`,
    open,
    setOpen: (value, details) => setOpenState(value, details),
    method,
    setMethod,
    modal: () => props.modal ?? true,
    pointerDismissal: () => !props.alert && !props.disablePointerDismissal,
    trigger,
    setTrigger,
    titleId,
    setTitleId,
    descriptionId,
    setDescriptionId,
    parent,
    nested,
    addNested() {
      setNested((n) => n + 1);
      return () => setNested((n) => n - 1);
    },
    popup: popupElement,
    setPopup: setPopupElement,
    internalBackdrop,
    setInternalBackdrop,
    onOpenChangeComplete: (value) => props.onOpenChangeComplete?.(value),
  };
  // counted into the enclosing dialog while open, so the parent recedes behind it
  createEffect(() => {
    if (open() && parent) onCleanup(parent.addNested());
  });
  return <ModalContext.Provider value={context}>{props.children}</ModalContext.Provider>;
}

export function ModalTrigger(props: JSX.ButtonHTMLAttributes<HTMLButtonElement> & { render?: TriggerRender | undefined }) {
  const modal = useModal("A dialog trigger");
  const [local, rest] = splitProps(props, ["render", "children", "onClick", "onPointerDown"]);
  let pointerType: string | undefined;
  const generated = `${modal.slot}-trigger-${createUniqueId()}`;
  return renderTrigger(
    local.render,
    rest,
    {
      ref: (element: HTMLElement) => modal.setTrigger(element),
      get id() {
        return (rest as { id?: string }).id ?? generated;
      },
      "data-slot": `${modal.slot}-trigger`,
      tabIndex: 0,
      "data-kit-click-trigger": "",
      "aria-haspopup": "dialog",
      get "aria-expanded"() {
        return modal.open() ? "true" : "false";
      },
      get "data-popup-open"() {
        return flag(modal.open());
      },
      get "aria-controls"() {
        return modal.open() ? (modal.popup()?.id ?? modal.popupId) : undefined;
      },
      onPointerDown: chain<PointerEvent>(local.onPointerDown, (event) => {
        pointerType = event.pointerType;
      }),
      onClick: chain<MouseEvent>(local.onClick, (event) => {
        modal.setMethod(openMethodOf(event, pointerType));
        modal.setOpen(!modal.open(), { reason: "trigger-press", event });
      }),
    },
    () => local.children,
  );
}

export function ModalClose(props: JSX.ButtonHTMLAttributes<HTMLButtonElement> & { render?: TriggerRender | undefined }) {
  const modal = useModal("A dialog close");
  const [local, rest] = splitProps(props, ["render", "children", "onClick"]);
  return renderTrigger(
    local.render,
    rest,
    {
      "data-slot": `${modal.slot}-close`,
      tabIndex: 0,
      onClick: chain<MouseEvent>(local.onClick, (event) => modal.setOpen(false, { reason: "close-press", event })),
    },
    () => local.children,
  );
}

export function ModalTitle(props: JSX.HTMLAttributes<HTMLHeadingElement>) {
  const modal = useModal("A dialog title");
  const [local, rest] = splitProps(props, ["id", "class"]);
  const id = local.id ?? `${modal.slot}-title-${createUniqueId()}`;
  modal.setTitleId(id);
  onCleanup(() => modal.setTitleId(undefined));
  return <h2 {...rest} id={id} data-slot={`${modal.slot}-title`} class={cn("font-heading font-semibold text-xl leading-none", local.class)} />;
}

export function ModalDescription(props: JSX.HTMLAttributes<HTMLParagraphElement>) {
  const modal = useModal("A dialog description");
  const [local, rest] = splitProps(props, ["id", "class"]);
  const id = local.id ?? `${modal.slot}-description-${createUniqueId()}`;
  modal.setDescriptionId(id);
  onCleanup(() => modal.setDescriptionId(undefined));
  return <p {...rest} id={id} data-slot={`${modal.slot}-description`} class={cn("text-muted-foreground text-sm", local.class)} />;
}

/** Focus in a popup opened after this one (a menu from inside the dialog) goes away with it. */
function inLaterPortal(active: Element, popup: Element | undefined): boolean {
  const own = popup?.closest(`[${PORTAL_ATTRIBUTE}]`);
  const other = active.closest(`[${PORTAL_ATTRIBUTE}]`);
  return !!own && !!other && other !== own && !!(own.compareDocumentPosition(other) & Node.DOCUMENT_POSITION_FOLLOWING);
}

// The caller's own style (a sheet's width variable) stays beside the nesting variable the frame sets.
const popupStyle = (style: JSX.HTMLAttributes<HTMLDivElement>["style"]): JSX.CSSProperties =>
  typeof style === "object" && style !== null ? style : {};

function resolveFocus(target: ModalFocusTarget, method: OpenMethod | undefined): FocusValue {
  return typeof target === "function" ? target(method) : target;
}

export interface ModalFrameProps {
  initialFocus?: ModalFocusTarget;
  finalFocus?: ModalFocusTarget;
  /** Render the backdrop (dialogs always; sheets only the outermost). */
  backdrop: boolean;
  /** Keep the parts in the page while closed, hidden and taking no presses. */
  keepMounted?: boolean | undefined;
  backdropClass: string;
  viewportClass: string;
  popupClass: string;
  popupProps?: JSX.HTMLAttributes<HTMLDivElement> | undefined;
  /** Receives the popup element once it is made. */
  popupRef?: ((element: HTMLDivElement) => void) | undefined;
  onBackdropPointerDown?: ((event: PointerEvent) => void) | undefined;
  slot?: string | undefined;
  children?: JSX.Element;
}

/**
 * Portal, backdrop, viewport and popup of a modal: focus moves in on opening and back on closing, focus
 * guards keep Tab inside, the page scroll is locked and the outside hidden while open.
 */
export function ModalFrame(props: ModalFrameProps) {
  const modal = useModal(`A ${slotName(useContext(ModalContext)?.slot ?? "dialog")} popup`);
  const slot = () => props.slot ?? modal.slot;
  const [popup, setPopup] = createSignal<HTMLDivElement>();
  const [backdrop, setBackdrop] = createSignal<HTMLDivElement>();
  const [internal, setInternal] = createSignal<HTMLDivElement>();
  const presence = createPresence(modal.open, popup);
  const isModal = () => modal.modal();
  const onOwnBackdrop = (target: Node) => {
    const popupElement = popup();
    if (!props.backdrop) return true;
    if (target === backdrop() || target === internal()) return true;
    return target instanceof Element && !!popupElement && target !== popupElement && target.contains(popupElement) && !target.hasAttribute(PORTAL_ATTRIBUTE);
  };
  const { Provider } = createPopupLayer({
    open: modal.open,
    elements: () => [popup()],
    get modal() {
      return isModal();
    },
    markOutside: false,
    onDismiss: (reason, event) => {
      if (reason === "focus-out") return;
      if (reason === "outside-press") {
        if (!modal.pointerDismissal()) return;
        const target = event.composedPath()[0] as Node | undefined;
        if (isModal() && (!target || !onOwnBackdrop(target))) return;
      }
      modal.setOpen(false, { reason, event });
    },
  });
  createScrollLock(() => modal.open() && isModal());
  createEffect(() => {
    const element = popup();
    if (!modal.open() || !isModal() || !element) return;
    const container = element.closest(`[${PORTAL_ATTRIBUTE}]`) ?? element;
    const inside = [container];
    for (let parent = modal.parent; parent; parent = parent.parent) {
      const backdropElement = parent.internalBackdrop();
      if (backdropElement) inside.push(backdropElement);
    }
    onCleanup(markOthers(inside));
  });
  createEffect(() => modal.setInternalBackdrop(internal()));

  // focus in on opening, back on closing
  let before: Element | null = null;
  createEffect(
    on(
      () => [modal.open(), popup()] as const,
      ([open, element], previous) => {
        const wasOpen = previous?.[0] ?? false;
        if (open && element && !(wasOpen && previous?.[1] === element)) {
          before = document.activeElement;
          queueMicrotask(() => {
            if (!modal.open()) return;
            const chosen = resolveFocus(props.initialFocus, modal.method());
            if (chosen === false) return;
            if (chosen instanceof HTMLElement) chosen.focus({ preventScroll: true });
            else if (modal.method() === "touch") element.focus({ preventScroll: true });
            else focusFirst(tabbables(element), element, { preventScroll: true });
          });
        } else if (!open && wasOpen) {
          const popupElement = previous?.[1];
          const chosen = resolveFocus(props.finalFocus, modal.method());
          if (chosen === false) return;
          const target = chosen instanceof HTMLElement ? chosen : (modal.trigger() ?? (before as HTMLElement | null));
          queueMicrotask(() => {
            const active = document.activeElement;
            if (active && active !== document.body && !popupElement?.contains(active) && !inLaterPortal(active, popupElement)) return;
            if (target?.isConnected) target.focus({ preventScroll: true });
          });
        }
      },
    ),
  );

  // only the innermost modal pulls focus back
  createEffect(() => {
    const element = popup();
    if (!modal.open() || !isModal() || !element) return;
    const onFocusIn = (event: FocusEvent) => {
      if (modal.nested() > 0) return;
      const target = event.target as Element | null;
      if (!target || element.contains(target) || target.closest(`[${PORTAL_ATTRIBUTE}]`)) return;
      element.focus({ preventScroll: true });
    };
    document.addEventListener("focusin", onFocusIn);
    onCleanup(() => document.removeEventListener("focusin", onFocusIn));
  });

  createEffect(
    on(presence.mounted, (mounted, was) => {
      if (!mounted && was) modal.onOpenChangeComplete(false);
    }),
  );
  createEffect(() => {
    const element = popup();
    if (!modal.open() || !element || presence.status() === "starting") return;
    requestAnimationFrame(() => {
      const animations = typeof element.getAnimations === "function" ? element.getAnimations() : [];
      void Promise.allSettled(animations.map((a) => a.finished)).then(() => {
        if (modal.open()) modal.onOpenChangeComplete(true);
      });
    });
  });

  const guard = (where: "before" | "after") => (
    <span
      tabIndex={0}
      data-type="inside"
      aria-hidden="true"
      {...{ [FOCUS_GUARD_ATTRIBUTE]: "", [INERT_MARKER]: "" }}
      style={VISUALLY_HIDDEN_INPUT_STYLE}
      onFocus={() => {
        const element = popup();
        if (!element) return;
        const inside = tabbables(element);
        focusFirst(where === "before" ? inside.reverse() : inside, element);
      }}
    />
  );

  const state = () => popupStateAttributes(modal.open(), presence.status());
  return (
    <Show when={presence.mounted() || props.keepMounted}>
      <PopupPortal>
        <Show when={isModal() && presence.mounted()}>
          <div
            ref={setInternal}
            role="presentation"
            aria-hidden="true"
            {...{ [INERT_MARKER]: "" }}
            class="fixed inset-0 select-none"
          />
        </Show>
        <Show when={props.backdrop}>
          <div
            ref={setBackdrop}
            role="presentation"
            aria-hidden="true"
            data-slot={`${slot()}-backdrop`}
            {...{ [INERT_MARKER]: modal.open() ? "" : undefined }}
            {...state()}
            hidden={!presence.mounted()}
            class={cn("fixed inset-0 z-50 select-none", props.backdropClass)}
            onPointerDown={(event) => props.onBackdropPointerDown?.(event)}
          />
        </Show>
        <div
          role="presentation"
          data-slot={`${slot()}-viewport`}
          data-nested={flag(!!modal.parent)}
          data-nested-dialog-open={flag(modal.nested() > 0)}
          {...state()}
          hidden={!presence.mounted()}
          class={cn("fixed inset-0 z-50", !modal.open() && "pointer-events-none", props.viewportClass)}
        >
          <Show when={isModal()}>{guard("before")}</Show>
          <div
            {...props.popupProps}
            ref={(element: HTMLDivElement) => {
              setPopup(element);
              modal.setPopup(element);
              props.popupRef?.(element);
            }}
            id={props.popupProps?.id ?? modal.popupId}
            tabIndex={-1}
            data-kit-focusable=""
            role={modal.role}
            aria-labelledby={modal.titleId()}
            aria-describedby={modal.descriptionId()}
            data-slot={`${slot()}-popup`}
            data-nested={flag(!!modal.parent)}
            data-nested-dialog-open={flag(modal.nested() > 0)}
            {...state()}
            hidden={!presence.mounted()}
            style={{ ...popupStyle(props.popupProps?.style), "--nested-dialogs": String(modal.nested()) }}
            class={cn("outline-none", props.popupClass)}
            onKeyDown={chain<KeyboardEvent>(props.popupProps?.onKeyDown, (event) => {
              if (event.key.startsWith("Arrow") || event.key === "Home" || event.key === "End") event.stopPropagation();
            })}
          >
            <ModalContext.Provider value={modal}>
              <Provider>{props.children}</Provider>
            </ModalContext.Provider>
          </div>
          <Show when={isModal()}>{guard("after")}</Show>
        </div>
      </PopupPortal>
    </Show>
  );
}

const DIALOG_BACKDROP_CLASS =
  "dialog-backdrop transition-opacity duration-250 ease-(--ease-smooth-out) data-ending-style:duration-150 data-starting-style:opacity-0 data-ending-style:opacity-0";
const DIALOG_VIEWPORT_CLASS = "grid grid-rows-[1fr_auto_1fr] justify-items-center p-4";
const DIALOG_VIEWPORT_STICK_CLASS = "max-sm:grid-rows-[1fr_auto] max-sm:p-0 max-sm:pt-12";
export const DIALOG_POPUP_CLASS = cn(
  "dialog-glass relative row-start-2 flex max-h-full w-full max-w-lg flex-col rounded-2xl border text-foreground",
  "[translate:0_calc(-1.25rem*var(--nested-dialogs))] [scale:calc(1-0.1*var(--nested-dialogs))] opacity-[calc(1-0.1*var(--nested-dialogs))]",
  "transition-[scale,opacity,translate] duration-250 ease-(--ease-smooth-out) data-ending-style:duration-150",
  "data-starting-style:[scale:0.96] data-starting-style:opacity-0 data-ending-style:[scale:0.96] data-ending-style:opacity-0",
  "data-nested:data-starting-style:[translate:0_2rem] data-nested:data-ending-style:[translate:0_2rem] data-nested-dialog-open:origin-top",
);

// below the small breakpoint the popup sits on the bottom edge, and a parent vanishes behind a nested dialog
const DIALOG_POPUP_STICK_CLASS = cn(
  "max-sm:max-w-none max-sm:rounded-none max-sm:border-x-0 max-sm:border-b-0",
  "max-sm:opacity-[calc(1-min(var(--nested-dialogs),1))]",
  "max-sm:data-starting-style:[translate:0_1rem] max-sm:data-ending-style:[translate:0_1rem]",
  "max-sm:data-starting-style:opacity-0 max-sm:data-ending-style:opacity-0",
);

function CornerClose() {
  const modal = useModal("A dialog close");
  return (
    <Button
      variant="ghost"
      size="icon"
      aria-label="Close"
      class="absolute end-2 top-2"
      onClick={(event) => modal.setOpen(false, { reason: "close-press", event })}
    >
      <XIcon />
    </Button>
  );
}

export interface DialogPopupProps extends JSX.HTMLAttributes<HTMLDivElement> {
  showCloseButton?: boolean | undefined;
  bottomStickOnMobile?: boolean | undefined;
  initialFocus?: ModalFocusTarget;
  finalFocus?: ModalFocusTarget;
}

export function Dialog(props: ModalRootProps) {
  return <ModalRoot {...props} slot="dialog" role="dialog" />;
}

export function DialogPopup(props: DialogPopupProps) {
  const [local, rest] = splitProps(props, ["showCloseButton", "bottomStickOnMobile", "initialFocus", "finalFocus", "class", "children"]);
  return (
    <ModalFrame
      initialFocus={local.initialFocus}
      finalFocus={local.finalFocus}
      backdrop
      backdropClass={DIALOG_BACKDROP_CLASS}
      viewportClass={cn(DIALOG_VIEWPORT_CLASS, (local.bottomStickOnMobile ?? true) && DIALOG_VIEWPORT_STICK_CLASS)}
      popupClass={cn(DIALOG_POPUP_CLASS, (local.bottomStickOnMobile ?? true) && DIALOG_POPUP_STICK_CLASS, local.class)}
      popupProps={rest}
    >
      {local.children}
      <Show when={local.showCloseButton ?? true}>
        <CornerClose />
      </Show>
    </ModalFrame>
  );
}

export function DialogHeader(props: JSX.HTMLAttributes<HTMLDivElement>) {
  const [local, rest] = splitProps(props, ["class"]);
  return <div {...rest} data-slot="dialog-header" class={cn("flex flex-col gap-2 p-6", local.class)} />;
}

export function DialogFooter(props: JSX.HTMLAttributes<HTMLDivElement> & { variant?: "default" | "bare" | undefined }) {
  const [local, rest] = splitProps(props, ["class", "variant"]);
  return (
    <div
      {...rest}
      data-slot="dialog-footer"
      // buttons that do not fit (a branch name in a label) wrap onto another row rather than run past the edge
      class={cn(
        "flex flex-col-reverse gap-2 px-6 py-4 sm:flex-row sm:flex-wrap sm:justify-end sm:rounded-b-[inherit]",
        (local.variant ?? "default") === "default" && "border-t bg-muted/72",
        local.class,
      )}
    />
  );
}

export function DialogPanel(props: JSX.HTMLAttributes<HTMLDivElement> & { scrollFade?: boolean | undefined }) {
  const [local, rest] = splitProps(props, ["class", "scrollFade", "children"]);
  return (
    <ScrollArea scrollFade={local.scrollFade ?? true} class="min-h-0 flex-1">
      <div {...rest} data-slot="dialog-panel" class={cn("p-6 in-[[data-slot=dialog-popup]:has([data-slot=dialog-header])]:pt-1", local.class)}>
        {local.children}
      </div>
    </ScrollArea>
  );
}

export {
  DialogPopup as DialogContent,
  ModalClose as DialogClose,
  ModalDescription as DialogDescription,
  ModalTitle as DialogTitle,
  ModalTrigger as DialogTrigger,
};

export function AlertDialog(props: Omit<ModalRootProps, "disablePointerDismissal">) {
  return <ModalRoot {...props} slot="alert-dialog" role="alertdialog" alert />;
}

export function AlertDialogPopup(props: Omit<DialogPopupProps, "showCloseButton">) {
  const [local, rest] = splitProps(props, ["bottomStickOnMobile", "initialFocus", "finalFocus", "class", "children"]);
  return (
    <ModalFrame
      initialFocus={local.initialFocus}
      finalFocus={local.finalFocus}
      backdrop
      backdropClass={DIALOG_BACKDROP_CLASS}
      viewportClass={cn(DIALOG_VIEWPORT_CLASS, (local.bottomStickOnMobile ?? true) && DIALOG_VIEWPORT_STICK_CLASS)}
      popupClass={cn(DIALOG_POPUP_CLASS, (local.bottomStickOnMobile ?? true) && DIALOG_POPUP_STICK_CLASS, local.class)}
      popupProps={rest}
    >
      {local.children}
    </ModalFrame>
  );
}

export function AlertDialogHeader(props: JSX.HTMLAttributes<HTMLDivElement>) {
  const [local, rest] = splitProps(props, ["class"]);
  return <div {...rest} data-slot="alert-dialog-header" class={cn("flex flex-col gap-2 p-6 text-center sm:text-start", local.class)} />;
}

export function AlertDialogFooter(props: JSX.HTMLAttributes<HTMLDivElement> & { variant?: "default" | "bare" | undefined }) {
  const [local, rest] = splitProps(props, ["class", "variant"]);
  return (
    <div
      {...rest}
      data-slot="alert-dialog-footer"
      // buttons that do not fit (a branch name in a label) wrap onto another row rather than run past the edge
      class={cn(
        "flex flex-col-reverse gap-2 px-6 sm:flex-row sm:flex-wrap sm:justify-end sm:rounded-b-[inherit]",
        (local.variant ?? "default") === "default" ? "border-t bg-muted/72 py-4" : "pb-6",
        local.class,
      )}
    />
  );
}

export {
  AlertDialogPopup as AlertDialogContent,
  ModalClose as AlertDialogClose,
  ModalDescription as AlertDialogDescription,
  ModalTitle as AlertDialogTitle,
  ModalTrigger as AlertDialogTrigger,
};

export type SheetSide = "right" | "left" | "top" | "bottom";

export function Sheet(props: ModalRootProps) {
  return <ModalRoot {...props} slot="sheet" role="dialog" />;
}

const sheetViewport: Record<SheetSide, string> = {
  bottom: "grid grid-rows-[1fr_auto] pt-12",
  top: "grid grid-rows-[auto_1fr] pb-12",
  left: "flex justify-start",
  right: "flex justify-end",
};
const sheetPopup: Record<SheetSide, string> = {
  bottom: "row-start-2 border-t data-starting-style:translate-y-8 data-ending-style:translate-y-8",
  top: "border-b data-starting-style:-translate-y-8 data-ending-style:-translate-y-8",
  left: "h-full w-[calc(100%-3rem)] max-w-md border-e data-starting-style:-translate-x-8 data-ending-style:-translate-x-8 rtl:data-starting-style:translate-x-8 rtl:data-ending-style:translate-x-8",
  right: "h-full w-[calc(100%-3rem)] max-w-md border-s data-starting-style:translate-x-8 data-ending-style:translate-x-8 rtl:data-starting-style:-translate-x-8 rtl:data-ending-style:-translate-x-8",
};

export interface SheetPopupProps extends JSX.HTMLAttributes<HTMLDivElement> {
  showCloseButton?: boolean | undefined;
  keepMounted?: boolean | undefined;
  side?: SheetSide | undefined;
  variant?: "default" | "inset" | undefined;
  initialFocus?: ModalFocusTarget;
  finalFocus?: ModalFocusTarget;
}

export function SheetPopup(props: SheetPopupProps) {
  const modal = useModal("A sheet popup");
  const [local, rest] = splitProps(props, ["showCloseButton", "keepMounted", "side", "variant", "initialFocus", "finalFocus", "class", "children"]);
  const side = () => local.side ?? "right";
  const outermost = () => {
    for (let parent = modal.parent; parent; parent = parent.parent) if (parent.slot === "sheet") return false;
    return true;
  };
  return (
    <ModalFrame
      initialFocus={local.initialFocus}
      finalFocus={local.finalFocus}
      keepMounted={local.keepMounted}
      backdrop={outermost()}
      backdropClass="bg-background/60 backdrop-blur-[2px] transition-opacity duration-200 data-starting-style:opacity-0 data-ending-style:opacity-0"
      viewportClass={cn(sheetViewport[side()], local.variant === "inset" && "sm:p-4")}
      popupClass={cn(
        "relative flex flex-col bg-popover text-foreground shadow-lg transition-[opacity,translate] duration-200 ease-in-out data-starting-style:opacity-0 data-ending-style:opacity-0",
        sheetPopup[side()],
        local.variant === "inset" && "sm:rounded-2xl sm:border",
        local.class,
      )}
      popupProps={rest}
    >
      {local.children}
      <Show when={local.showCloseButton ?? true}>
        <CornerClose />
      </Show>
    </ModalFrame>
  );
}

export function SheetHeader(props: JSX.HTMLAttributes<HTMLDivElement>) {
  const [local, rest] = splitProps(props, ["class"]);
  return <div {...rest} data-slot="sheet-header" class={cn("flex flex-col gap-2 p-6", local.class)} />;
}

export {
  ModalClose as SheetClose,
  ModalDescription as SheetDescription,
  ModalTitle as SheetTitle,
  ModalTrigger as SheetTrigger,
  SheetPopup as SheetContent,
};
