// Draws element descriptions. The live renderer keeps DOM nodes and component instances whose key and type
// survive a change, so a streamed reply grows in place; the static renderer builds once, with no computations.
import { createMemo, createRenderEffect, createRoot, createSignal, getOwner, onCleanup, runWithOwner, untrack, type Accessor, type JSX } from "solid-js";
import { insert } from "solid-js/web";
import {
  isVNode,
  MARKDOWN_CHILDREN,
  MarkdownFragment,
  vnodeChildren,
  type MarkdownChildrenAccessor,
  type MarkdownComponent,
  type MarkdownVChild,
  type MarkdownVNode,
  type MarkdownVNodeProps,
} from "./markdownPipeline.logic.ts";

export const VOID_ELEMENTS: ReadonlySet<string> = new Set([
  "area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source", "track", "wbr",
]);

const SVG_NAMESPACE = "http://www.w3.org/2000/svg";
const SVG_ELEMENTS = new Set([
  "svg", "g", "path", "circle", "ellipse", "line", "polyline", "polygon", "rect", "defs", "use", "symbol",
  "text", "tspan", "clipPath", "mask", "linearGradient", "radialGradient", "stop", "pattern", "foreignObject",
]);

const SKIPPED_PROPS = new Set(["children", "node"]);

function isStringHandler(name: string, value: unknown): boolean {
  return typeof value === "string" && name.length > 2 && name.slice(0, 2).toLowerCase() === "on";
}

function applyStyle(element: HTMLElement | SVGElement, next: unknown, previous: unknown): void {
  const nextStyle = (next && typeof next === "object" ? next : {}) as Record<string, unknown>;
  const previousStyle = (previous && typeof previous === "object" ? previous : {}) as Record<string, unknown>;
  for (const name of Object.keys(previousStyle)) {
    if (!(name in nextStyle)) element.style.removeProperty(name);
  }
  for (const [name, value] of Object.entries(nextStyle)) {
    if (value === null || value === undefined) element.style.removeProperty(name);
    else if (previousStyle[name] !== value) element.style.setProperty(name, String(value));
  }
}

function applyAttributes(element: HTMLElement | SVGElement, next: MarkdownVNodeProps, previous: MarkdownVNodeProps): void {
  for (const name of Object.keys(previous)) {
    if (SKIPPED_PROPS.has(name) || name in next) continue;
    if (name === "style") element.removeAttribute("style");
    else element.removeAttribute(name);
  }
  for (const [name, value] of Object.entries(next)) {
    if (SKIPPED_PROPS.has(name)) continue;
    if (name === "style") {
      if (typeof value === "string") element.setAttribute("style", value);
      else applyStyle(element, value, previous.style);
      continue;
    }
    if (isStringHandler(name, value) || typeof value === "function" || typeof value === "symbol") continue;
    if (Object.is(previous[name], value) && element.hasAttribute(name) === (value !== false && value != null)) continue;
    if (value === false || value === null || value === undefined) element.removeAttribute(name);
    else element.setAttribute(name, value === true ? "" : String(value));
  }
}

function createElementFor(tag: string): HTMLElement | SVGElement {
  return SVG_ELEMENTS.has(tag) ? document.createElementNS(SVG_NAMESPACE, tag) : document.createElement(tag);
}

/** Renders a changing list of descriptions, matched by key. */
export function renderMarkdownChildren(list: MarkdownChildrenAccessor): JSX.Element {
  interface Entry {
    set: (value: MarkdownVChild) => void;
    rendered: JSX.Element;
    dispose: () => void;
  }
  const owner = getOwner();
  const entries = new Map<string, Entry>();
  const disposeAll = (): void => {
    for (const entry of entries.values()) entry.dispose();
    entries.clear();
  };
  // The entries live in their own roots so that a re-run of the list does not dispose them; they go with
  // the list's owner.
  onCleanup(disposeAll);
  return createMemo(() => {
    const items = list();
    const taken = new Set<string>();
    const rendered: JSX.Element[] = [];
    items.forEach((child, index) => {
      let key = isVNode(child) && child.key !== undefined ? child.key : `#${index}`;
      if (taken.has(key)) key = `${key}#${index}`;
      taken.add(key);
      let entry = entries.get(key);
      if (entry) {
        entry.set(child);
      } else {
        entry = createRoot((dispose) => {
          const [description, setDescription] = createSignal<MarkdownVChild>(child, { equals: false });
          return { set: (value: MarkdownVChild) => setDescription(() => value), rendered: renderMarkdownChild(description), dispose };
        }, owner ?? undefined);
        entries.set(key, entry);
      }
      rendered.push(entry.rendered);
    });
    for (const [key, entry] of entries) {
      if (!taken.has(key)) {
        entry.dispose();
        entries.delete(key);
      }
    }
    return rendered;
  }) as unknown as JSX.Element;
}

const TEXT = Symbol("text");
const NOTHING = Symbol("nothing");

function classify(child: MarkdownVChild): MarkdownVNode["type"] | typeof TEXT | typeof NOTHING {
  if (typeof child === "string" || typeof child === "number") return TEXT;
  if (isVNode(child)) return child.type;
  return NOTHING;
}

/** Renders one changing description in place while its class and node type stay the same. */
export function renderMarkdownChild(description: Accessor<MarkdownVChild>): JSX.Element {
  const kind = createMemo(() => classify(description()));
  return createMemo(() => {
    const type = kind();
    return untrack(() => {
      if (type === NOTHING) return null;
      if (type === TEXT) return renderLiveText(description);
      const node = description as Accessor<MarkdownVNode>;
      if (type === MarkdownFragment) return renderMarkdownChildren(() => vnodeChildren(currentProps(node)));
      if (typeof type === "string") return renderLiveElement(type, node);
      return renderLiveComponent(type, node);
    });
  }) as unknown as JSX.Element;
}

function currentProps(node: Accessor<MarkdownVNode>): MarkdownVNodeProps {
  const value = node() as MarkdownVChild;
  return isVNode(value) ? value.props : {};
}

function renderLiveText(description: Accessor<MarkdownVChild>): Text {
  const text = document.createTextNode(String(untrack(description)));
  createRenderEffect(() => {
    const value = description();
    if (typeof value !== "string" && typeof value !== "number") return;
    const next = String(value);
    if (text.data !== next) text.data = next;
  });
  return text;
}

function renderLiveElement(tag: string, node: Accessor<MarkdownVNode>): Element {
  const element = createElementFor(tag);
  let previous: MarkdownVNodeProps = {};
  createRenderEffect(() => {
    const value = node() as MarkdownVChild;
    if (!isVNode(value)) return;
    applyAttributes(element, value.props, previous);
    previous = value.props;
  });
  if (!VOID_ELEMENTS.has(tag)) insert(element, renderMarkdownChildren(() => vnodeChildren(currentProps(node))));
  return element;
}

function renderLiveComponent(component: MarkdownComponent, node: Accessor<MarkdownVNode>): JSX.Element {
  const owner = getOwner();
  const childDescriptions: MarkdownChildrenAccessor = () => vnodeChildren(currentProps(node));
  let renderedChildren: JSX.Element | undefined;
  let built = false;
  // Built on first read, under the node's owner, so a component showing its children conditionally keeps them.
  const readChildren = (): JSX.Element => {
    if (!built) {
      built = true;
      renderedChildren = runWithOwner(owner, () => untrack(() => renderMarkdownChildren(childDescriptions)));
    }
    return renderedChildren;
  };
  const read = (key: string | symbol): unknown => {
    if (key === "children") return readChildren();
    if (key === MARKDOWN_CHILDREN) return childDescriptions;
    return currentProps(node)[key as string];
  };
  const props = new Proxy({} as Record<string | symbol, unknown>, {
    get: (_target, key) => read(key),
    has: (_target, key) => key === "children" || key === MARKDOWN_CHILDREN || (typeof key === "string" && key in currentProps(node)),
    ownKeys: () => [...new Set([...Object.keys(currentProps(node)), "children"])],
    getOwnPropertyDescriptor: (_target, key) => ({ configurable: true, enumerable: true, get: () => read(key) }),
    set: () => true,
    deleteProperty: () => true,
  });
  return untrack(() => component(props)) as JSX.Element;
}

/** Renders one description once, with no per-element computations. */
export function renderStaticMarkdownChild(child: MarkdownVChild): JSX.Element {
  if (typeof child === "string" || typeof child === "number") return document.createTextNode(String(child));
  if (!isVNode(child)) return null;
  const children = vnodeChildren(child.props);
  if (child.type === MarkdownFragment) return children.map(renderStaticMarkdownChild) as JSX.Element;
  if (typeof child.type === "string") {
    const element = createElementFor(child.type);
    applyAttributes(element, child.props, {});
    if (!VOID_ELEMENTS.has(child.type)) {
      for (const grandChild of children) appendStatic(element, renderStaticMarkdownChild(grandChild));
    }
    return element;
  }
  const component = child.type;
  let renderedChildren: JSX.Element | undefined;
  let built = false;
  const props: Record<string | symbol, unknown> = { ...child.props };
  Object.defineProperty(props, "children", {
    enumerable: true,
    get: () => {
      if (!built) {
        built = true;
        renderedChildren = children.map(renderStaticMarkdownChild) as JSX.Element;
      }
      return renderedChildren;
    },
  });
  props[MARKDOWN_CHILDREN] = () => children;
  return untrack(() => component(props)) as JSX.Element;
}

function appendStatic(parent: Element, value: JSX.Element): void {
  if (value === null || value === undefined || typeof value === "boolean") return;
  if (value instanceof Node) parent.appendChild(value);
  else if (Array.isArray(value)) for (const item of value) appendStatic(parent, item as JSX.Element);
  else insert(parent, value);
}
