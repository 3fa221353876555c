// Icons of the sidebar rows, built cheaply: a row shows several icons and a screenful of rows builds dozens of them at
// once, where each icon component would otherwise build its SVG node by node.
// - `rowIcon`: a clone of one rendered copy (an SVG element, for icons a check or a reader looks for as such).
// - `rowMaskIcon`: one empty element painted in the text colour through the icon as a mask. The shape is rendered and
//   registered once as a style rule; each use is then a single element with nothing to lay out inside it.
import type { LucideProps } from "lucide-solid";
import { createRenderEffect, createRoot, type Component, type JSX } from "solid-js";

export interface RowIconProps {
  readonly class?: string | undefined;
  readonly role?: string | undefined;
  readonly "aria-label"?: string | undefined;
}

const setOrRemove = (node: Element, name: string, value: string | undefined) => {
  if (value === undefined) node.removeAttribute(name);
  else node.setAttribute(name, value);
};

const renderOnce = (Icon: Component<LucideProps>): SVGElement =>
  createRoot((dispose) => {
    const node = Icon({}) as unknown as SVGElement;
    dispose();
    return node;
  });

/** Class, role and label of an icon element, reactive; a labelled icon is no longer hidden from readers. */
const bindIconProps = (node: Element, baseClass: string, props: RowIconProps) => {
  createRenderEffect(() => node.setAttribute("class", props.class ? `${baseClass} ${props.class}` : baseClass));
  createRenderEffect(() => setOrRemove(node, "role", props.role));
  createRenderEffect(() => {
    setOrRemove(node, "aria-label", props["aria-label"]);
    if (props["aria-label"] !== undefined) node.removeAttribute("aria-hidden");
  });
};

/** The icon rendered once, then cloned for every use; class, role and label stay reactive. */
export function rowIcon(Icon: Component<LucideProps>): (props: RowIconProps) => JSX.Element {
  let template: SVGElement | undefined;
  let baseClass = "";
  return (props) => {
    if (!template) {
      template = renderOnce(Icon);
      baseClass = template.getAttribute("class") ?? "";
    }
    const node = template.cloneNode(true) as SVGElement;
    bindIconProps(node, baseClass, props);
    return node as unknown as JSX.Element;
  };
}

let maskSheet: HTMLStyleElement | null = null;
let maskCount = 0;

/** Registers the icon's shape as a mask rule and answers its class. */
const registerMask = (Icon: Component<LucideProps>): string => {
  const svg = renderOnce(Icon);
  // The mask takes the shape's coverage only; the colour comes from the element's own text colour.
  svg.setAttribute("stroke", "black");
  svg.removeAttribute("class");
  const url = `url("data:image/svg+xml,${encodeURIComponent(new XMLSerializer().serializeToString(svg))}")`;
  if (!maskSheet) {
    maskSheet = document.createElement("style");
    maskSheet.dataset.rowIcons = "";
    // In the components layer, so the utility classes a use gives (size, colour, display) win as they do on an SVG.
    maskSheet.textContent =
      "@layer components{.row-mask-icon{display:inline-block;flex-shrink:0;width:24px;height:24px;background-color:currentColor;" +
      "-webkit-mask-repeat:no-repeat;mask-repeat:no-repeat;-webkit-mask-size:100% 100%;mask-size:100% 100%}}\n";
    document.head.append(maskSheet);
  }
  maskCount += 1;
  const name = `row-mask-icon-${maskCount}`;
  maskSheet.textContent += `@layer components{.${name}{-webkit-mask-image:${url};mask-image:${url}}}\n`;
  return `row-mask-icon ${name}`;
};

/** The icon as one element painted through its shape (see above); class, role and label stay reactive. */
export function rowMaskIcon(Icon: Component<LucideProps>): (props: RowIconProps) => JSX.Element {
  let baseClass: string | undefined;
  return (props) => {
    baseClass ??= registerMask(Icon);
    const node = document.createElement("span");
    node.setAttribute("aria-hidden", "true");
    bindIconProps(node, baseClass, props);
    return node as unknown as JSX.Element;
  };
}
