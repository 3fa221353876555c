// One tooltip for the whole panel, opening without delay: it follows the element under the mouse (or focused
// from the keyboard) that carries `data-tooltip`, on the side its `data-tooltip-side` names ("left" unless said
// otherwise) and `data-tooltip-offset` pixels away. The rows a search rebuilds carry only attributes, no
// listeners or tooltip of their own.
import { createComputed, createSignal, type JSX } from "solid-js";
import type { PopupSide } from "../../ui/popups/popup.logic.ts";
import { usePopupShown } from "../../ui/popups/popup.tsx";
import { Tooltip, TooltipPopup } from "../../ui/popups/tooltip.tsx";

interface Shown {
  readonly anchor: HTMLElement;
  readonly text: string;
  readonly side: PopupSide;
  readonly offset: number;
}

const focusVisible = (element: Element): boolean => {
  try {
    return element.matches(":focus-visible");
  } catch {
    return true;
  }
};

/** Watches `children` (events bubble through it; it draws no box of its own) and draws the tooltip. */
export function ModelPickerTooltipHost(props: { readonly children: JSX.Element }): JSX.Element {
  const [shown, setShown] = createSignal<Shown | null>(null);
  // the panel leaving the page (a kept one closing) takes its tooltip away, whatever the pointer did
  const panelShown = usePopupShown();
  createComputed(() => {
    if (!panelShown()) setShown(null);
  });
  let root!: HTMLDivElement;
  const tipOf = (node: EventTarget | null): HTMLElement | null => {
    if (!(node instanceof Element)) return null;
    const element = node.closest<HTMLElement>("[data-tooltip]");
    return element !== null && root.contains(element) ? element : null;
  };
  const show = (element: HTMLElement | null) => {
    const text = element?.getAttribute("data-tooltip") ?? "";
    if (element === null || text === "") {
      setShown(null);
      return;
    }
    const current = shown();
    if (current !== null && current.anchor === element && current.text === text) return;
    setShown({
      anchor: element,
      text,
      side: (element.getAttribute("data-tooltip-side") as PopupSide | null) ?? "left",
      offset: Number(element.getAttribute("data-tooltip-offset") ?? 4),
    });
  };
  return (
    <div
      ref={root}
      style={{ display: "contents" }}
      onPointerOver={(event) => {
        if (event.pointerType === "mouse") show(tipOf(event.target));
      }}
      onPointerOut={(event) => {
        if (event.pointerType === "mouse" && tipOf(event.relatedTarget) === null) setShown(null);
      }}
      onPointerDown={() => setShown(null)}
      onFocusIn={(event) => {
        if (event.target instanceof Element && focusVisible(event.target)) show(tipOf(event.target));
      }}
      onFocusOut={() => setShown(null)}
    >
      {props.children}
      <Tooltip open={shown() !== null} onOpenChange={(open) => !open && setShown(null)}>
        <TooltipPopup anchor={shown()?.anchor} side={shown()?.side ?? "left"} sideOffset={shown()?.offset ?? 4} data-model-picker-tooltip="">
          {shown()?.text}
        </TooltipPopup>
      </Tooltip>
    </div>
  );
}
