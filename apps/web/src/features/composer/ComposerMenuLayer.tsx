// The layer the composer's menus (commands, stash) open in: portalled, placed 8 px above the editor block and as wide
// as it, and placed again whenever the block or anything around it moves or resizes.
import { createSignal, onCleanup, onMount, type JSX } from "solid-js";
import { Portal } from "solid-js/web";

/** The menu placed 8 px above the editor block, as wide as it, recomputed when anything around it moves. */
export function ComposerMenuLayer(props: { readonly anchor: HTMLElement; readonly children: JSX.Element }): JSX.Element {
  const [box, setBox] = createSignal({ bottom: 0, left: 0, width: 0, maxHeight: 96 }, {
    equals: (a, b) => a.bottom === b.bottom && a.left === b.left && a.width === b.width && a.maxHeight === b.maxHeight,
  });
  const measure = () => {
    const rect = props.anchor.getBoundingClientRect();
    setBox({ bottom: window.innerHeight - rect.top + 8, left: rect.left, width: rect.width, maxHeight: Math.max(96, rect.top - 24) });
  };
  onMount(() => {
    measure();
    window.addEventListener("resize", measure);
    window.addEventListener("scroll", measure, true);
    const observer = typeof ResizeObserver === "function" ? new ResizeObserver(measure) : null;
    for (let node: Element | null = props.anchor; node; node = node.parentElement) observer?.observe(node);
    onCleanup(() => {
      window.removeEventListener("resize", measure);
      window.removeEventListener("scroll", measure, true);
      observer?.disconnect();
    });
  });
  // Its stacking level puts it over the chat's own chrome, and so over a dialog or the command palette too: while
  // a popup holds the page (the layer stack's inert marker on this portal), the menu steps aside.
  return (
    <Portal>
      <div
        data-testid="composer-menu-layer"
        class="pointer-events-auto fixed z-[70] flex flex-col justify-end [[data-kit-inert]>&]:hidden"
        style={{ bottom: `${box().bottom}px`, left: `${box().left}px`, width: `${box().width}px`, "max-height": `${box().maxHeight}px` }}
      >
        {props.children}
      </div>
    </Portal>
  );
}
