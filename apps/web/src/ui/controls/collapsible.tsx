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
import { chain, createControllable, flag, renderTrigger, type TransitionStatus, type TriggerRender } from "../popups/popup.tsx";

interface PanelSize {
  height: string;
  width: string;
}

interface CollapsibleState {
  open: Accessor<boolean>;
  toggle(event: Event): void;
  disabled: Accessor<boolean>;
  status: Accessor<TransitionStatus>;
  panelId: Accessor<string | undefined>;
  setPanelId(id: string | undefined): void;
  mounted: Accessor<boolean>;
  size: Accessor<PanelSize>;
  setPanel(element: HTMLElement | undefined, keepMounted: boolean): void;
}

const CollapsibleContext = createContext<CollapsibleState>();

function useCollapsible(part: string): CollapsibleState {
  const state = useContext(CollapsibleContext);
  if (!state) throw new Error(`${part} must be rendered inside a Collapsible.`);
  return state;
}

/** Resolves once every animation running on the element has settled (at once where none can be listed). */
function animationsSettled(element: HTMLElement): Promise<unknown> {
  const animations = typeof element.getAnimations === "function" ? element.getAnimations() : [];
  return Promise.allSettled(animations.map((animation) => animation.finished));
}

export interface CollapsibleProps extends JSX.HTMLAttributes<HTMLDivElement> {
  open?: boolean | undefined;
  defaultOpen?: boolean | undefined;
  onOpenChange?: (open: boolean, event: Event) => void;
  disabled?: boolean | undefined;
}

/** A disclosure whose panel opens to its measured height, settles to automatic height and is removed once closed. */
export function Collapsible(props: CollapsibleProps) {
  const [local, rest] = splitProps(props, ["open", "defaultOpen", "onOpenChange", "disabled", "children"]);
  const [open, setOpen] = createControllable<boolean, Event>({
    value: () => local.open,
    initial: local.defaultOpen ?? false,
    onChange: (value, event) => local.onOpenChange?.(value, event),
  });
  const initiallyOpen = untrack(open);
  const [status, setStatus] = createSignal<TransitionStatus>();
  const [mounted, setMounted] = createSignal(initiallyOpen);
  const [size, setSize] = createSignal<PanelSize>(
    initiallyOpen ? { height: "auto", width: "auto" } : { height: "0px", width: "0px" },
  );
  const [panelId, setPanelId] = createSignal<string>();
  let panel: HTMLElement | undefined;
  let keepMounted = false;
  let generation = 0;
  const frames = new Set<number>();
  const frame = (run: () => void) => {
    const id = requestAnimationFrame(() => {
      frames.delete(id);
      run();
    });
    frames.add(id);
  };
  const pin = (element: HTMLElement) => {
    const pinned = { height: `${element.scrollHeight}px`, width: `${element.scrollWidth}px` };
    // written straight away as well, so the forced layout below sees it
    element.style.setProperty("--collapsible-panel-height", pinned.height);
    element.style.setProperty("--collapsible-panel-width", pinned.width);
    setSize(pinned);
  };

  createEffect(
    on(
      open,
      (isOpen) => {
        const mine = ++generation;
        for (const id of frames) cancelAnimationFrame(id);
        frames.clear();
        if (isOpen) {
          setMounted(true);
          setStatus("starting");
          queueMicrotask(() => {
            if (mine === generation && panel) pin(panel);
          });
          frame(() => {
            if (mine !== generation) return;
            void panel?.offsetHeight;
            setStatus(undefined);
            frame(() => {
              if (!panel) return;
              void animationsSettled(panel).then(() => {
                if (mine === generation) setSize({ height: "auto", width: "auto" });
              });
            });
          });
        } else {
          if (!panel) return;
          pin(panel);
          void panel.offsetHeight;
          setStatus("ending");
          frame(() => {
            if (!panel) return;
            void animationsSettled(panel).then(() => {
              if (mine !== generation) return;
              setStatus(undefined);
              if (!keepMounted) setMounted(false);
            });
          });
        }
      },
      { defer: true },
    ),
  );
  onCleanup(() => {
    generation++;
    for (const id of frames) cancelAnimationFrame(id);
  });

  const state: CollapsibleState = {
    open,
    toggle: (event) => {
      if (!local.disabled) setOpen(!open(), event);
    },
    disabled: () => local.disabled ?? false,
    status,
    panelId,
    setPanelId,
    mounted,
    size,
    setPanel(element, keep) {
      panel = element;
      keepMounted = keep;
    },
  };
  return (
    <CollapsibleContext.Provider value={state}>
      <div
        {...rest}
        data-open={flag(open())}
        data-closed={flag(!open())}
        data-starting-style={flag(status() === "starting")}
        data-ending-style={flag(status() === "ending")}
        data-disabled={flag(local.disabled)}
        data-slot="collapsible"
      >
        {local.children}
      </div>
    </CollapsibleContext.Provider>
  );
}

export interface CollapsibleTriggerProps extends JSX.ButtonHTMLAttributes<HTMLButtonElement> {
  render?: TriggerRender;
}

export function CollapsibleTrigger(props: CollapsibleTriggerProps) {
  const state = useCollapsible("A collapsible trigger");
  const [local, rest] = splitProps(props, ["render", "children", "onClick", "class"]);
  const triggerProps = {
    get tabIndex() {
      return 0;
    },
    get "aria-disabled"() {
      return state.disabled() ? "true" : "false";
    },
    get "aria-expanded"() {
      return state.open();
    },
    get "aria-controls"() {
      return state.open() ? state.panelId() : undefined;
    },
    get "data-panel-open"() {
      return flag(state.open());
    },
    get "data-starting-style"() {
      return flag(state.status() === "starting");
    },
    get "data-ending-style"() {
      return flag(state.status() === "ending");
    },
    get "data-disabled"() {
      return flag(state.disabled());
    },
    "data-slot": "collapsible-trigger",
    get class() {
      return cn("cursor-pointer", local.class);
    },
    onClick: chain<MouseEvent>(local.onClick, (event) => state.toggle(event)),
  };
  return renderTrigger(local.render, rest as Record<string, unknown>, triggerProps, () => local.children);
}

export interface CollapsiblePanelProps extends JSX.HTMLAttributes<HTMLDivElement> {
  keepMounted?: boolean;
}

export function CollapsiblePanel(props: CollapsiblePanelProps) {
  const state = useCollapsible("A collapsible panel");
  const [local, rest] = splitProps(props, ["keepMounted", "id", "class", "style", "children"]);
  const generated = `collapsible-panel-${createUniqueId()}`;
  const id = () => local.id ?? generated;
  createEffect(() => {
    state.setPanelId(id());
    onCleanup(() => state.setPanelId(undefined));
  });
  return (
    <Show when={state.mounted() || local.keepMounted}>
      <div
        {...rest}
        ref={(element) => {
          state.setPanel(element, local.keepMounted ?? false);
          onCleanup(() => state.setPanel(undefined, false));
        }}
        data-open={flag(state.open())}
        data-closed={flag(!state.open())}
        data-starting-style={flag(state.status() === "starting")}
        data-ending-style={flag(state.status() === "ending")}
        id={id()}
        data-slot="collapsible-panel"
        hidden={local.keepMounted && !state.open() && !state.status() ? true : undefined}
        class={cn(
          "h-(--collapsible-panel-height) overflow-hidden transition-[height] duration-200 ease-[cubic-bezier(.4,0,.2,1)]",
          "data-starting-style:h-0 data-ending-style:h-0",
          local.class,
        )}
        style={{
          "--collapsible-panel-height": state.size().height,
          "--collapsible-panel-width": state.size().width,
          ...(typeof local.style === "object" ? local.style : {}),
        }}
      >
        {local.children}
      </div>
    </Show>
  );
}

export { CollapsiblePanel as CollapsibleContent };
