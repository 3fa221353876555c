// Icons of the sidebar rows as clones of one rendered copy: a row shows several icons and a screenful of rows builds
// dozens of them at once, where each icon component would otherwise build its SVG node by node.
import type { LucideProps } from "lucide-solid";
import { createRenderEffect, createRoot, type Component, type JSX } from "solid-js";

export interface RowIconProps {
  readonly class?: string | undefined;
  readonly role?: string | undefined;
  readonly "aria-label"?: string | undefined;
}

const DYNAMIC_PROPS = ["class", "role", "aria-label"] as const;

const setOrRemove = (node: Element, name: string, value: string | undefined) => {
  if (value === undefined) node.removeAttribute(name);
  else node.setAttribute(name, value);
};

/** The icon rendered once, then cloned for every use; class, role and label stay reactive when given reactively. */
export function rowIcon(Icon: Component<LucideProps>): (props: RowIconProps) => JSX.Element {
  let template: SVGElement | undefined;
  let baseClass = "";
  return (props) => {
    if (!template) {
      template = createRoot((dispose) => {
        const node = Icon({}) as unknown as SVGElement;
        dispose();
        return node;
      });
      baseClass = template.getAttribute("class") ?? "";
    }
    const node = template.cloneNode(true) as SVGElement;
    const apply = () => {
      node.setAttribute("class", props.class ? `${baseClass} ${props.class}` : baseClass);
      setOrRemove(node, "role", props.role);
      setOrRemove(node, "aria-label", props["aria-label"]);
      if (props["aria-label"] !== undefined) node.removeAttribute("aria-hidden");
    };
    // Most icons are given fixed attributes: those are written once, with no computation kept per icon.
    if (DYNAMIC_PROPS.some((name) => Object.getOwnPropertyDescriptor(props, name)?.get !== undefined)) createRenderEffect(apply);
    else apply();
    return node as unknown as JSX.Element;
  };
}
