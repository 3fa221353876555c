// Marks everything outside open popups: the kit's inert marker (which tells the layer stack what existed when
// a popup opened) and, where a popup asks for it, aria-hidden. Counted per element, so stacked popups share
// marks and each undo removes only its own.

/** The kit's inert marker; it changes no behaviour by itself. */
export const INERT_MARKER = "data-kit-inert";

interface Marks {
  counts: WeakMap<Element, number>;
  setHere: WeakSet<Element>;
}

const ariaMarks: Marks = { counts: new WeakMap(), setHere: new WeakSet() };
const inertMarks: Marks = { counts: new WeakMap(), setHere: new WeakSet() };
// How often each element's marks were taken off ahead of their undos (`unmark`): an undo passes by an element
// unmarked since it marked it.
const unmarked = new WeakMap<Element, number>();

/** The siblings along each inside element's ancestor chain, skipping script and style elements. */
export function outsideElements(inside: Element[], body: HTMLElement = document.body): Element[] {
  const kept = new Set<Element>();
  const insideSet = new Set(inside);
  for (const element of inside) {
    for (let node: Element | null = element; node && node !== body; node = node.parentElement) kept.add(node);
  }
  const outside: Element[] = [];
  const visit = (parent: Element) => {
    for (const child of Array.from(parent.children)) {
      if (kept.has(child)) {
        if (!insideSet.has(child)) visit(child);
      } else if (child.tagName !== "SCRIPT" && child.tagName !== "STYLE") {
        outside.push(child);
      }
    }
  };
  if (inside.length > 0) visit(body);
  return outside;
}

function isLiveRegion(element: Element): boolean {
  return element.hasAttribute("aria-live") || element.querySelector("[aria-live]") !== null;
}

function mark(elements: Element[], marks: Marks, apply: (element: Element) => boolean, attribute: string, value: string) {
  const times = elements.map((element) => unmarked.get(element) ?? 0);
  for (const element of elements) {
    const count = marks.counts.get(element) ?? 0;
    marks.counts.set(element, count + 1);
    if (count === 0 && apply(element)) {
      element.setAttribute(attribute, value);
      marks.setHere.add(element);
    }
  }
  return () => {
    for (const [at, element] of elements.entries()) {
      if ((unmarked.get(element) ?? 0) !== times[at]) continue;
      const count = (marks.counts.get(element) ?? 1) - 1;
      if (count > 0) {
        marks.counts.set(element, count);
        continue;
      }
      marks.counts.delete(element);
      if (marks.setHere.has(element)) {
        element.removeAttribute(attribute);
        marks.setHere.delete(element);
      }
    }
  };
}

/**
 * Takes the marks of the popups open now off an element, as if it had come into the page after them: a kept popup
 * shown again, which stayed in the page hidden while they opened. Their undos leave it as it is then.
 */
export function unmark(element: Element): void {
  unmarked.set(element, (unmarked.get(element) ?? 0) + 1);
  for (const [marks, attribute] of [
    [inertMarks, INERT_MARKER],
    [ariaMarks, "aria-hidden"],
  ] as const) {
    marks.counts.delete(element);
    if (marks.setHere.delete(element)) element.removeAttribute(attribute);
  }
}

/**
 * Marks the elements outside `inside`: the inert marker always, aria-hidden unless `ariaHidden` is false
 * (over the outside of `inside` plus `ariaInside`). Returns the undo.
 */
export function markOthers(inside: Element[], options: { ariaInside?: Element[]; ariaHidden?: boolean } = {}): () => void {
  const outside = outsideElements(inside);
  const undoInert = mark(outside, inertMarks, (el) => !el.hasAttribute(INERT_MARKER), INERT_MARKER, "");
  let undoAria = () => {};
  if (options.ariaHidden !== false) {
    const ariaTargets = [...outside, ...(options.ariaInside ?? [])];
    undoAria = mark(
      ariaTargets,
      ariaMarks,
      (el) => !isLiveRegion(el) && el.getAttribute("aria-hidden") !== "true",
      "aria-hidden",
      "true",
    );
  }
  let done = false;
  return () => {
    if (done) return;
    done = true;
    undoInert();
    undoAria();
  };
}
