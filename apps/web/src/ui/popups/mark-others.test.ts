import { afterEach, expect, test } from "vitest";
import { INERT_MARKER, markOthers, outsideElements, unmark } from "./mark-others.ts";

afterEach(() => {
  document.body.innerHTML = "";
});

function page() {
  document.body.innerHTML = `
    <div id="app"><nav id="nav"></nav><main id="main"><button id="trigger"></button><p id="text"></p></main></div>
    <section id="toasts"><div aria-live="polite"></div></section>
    <aside id="before" aria-hidden="true"></aside>
    <script></script>
    <div id="portal"><div id="popup"></div></div>`;
  return (id: string) => document.getElementById(id)!;
}

test("the outside is every sibling along the inside elements' ancestor chains, without scripts", () => {
  const get = page();
  const outside = outsideElements([get("portal"), get("trigger")]).map((element) => element.id);
  expect(outside.sort()).toEqual(["before", "nav", "text", "toasts"]);
});

test("live regions stay audible, elements hidden before stay hidden, and stacked marks undo in any order", () => {
  const get = page();
  const undoLower = markOthers([get("portal")]);
  expect(get("app").getAttribute("aria-hidden")).toBe("true");
  expect(get("toasts").hasAttribute("aria-hidden")).toBe(false);
  expect(get("toasts").hasAttribute(INERT_MARKER)).toBe(true);
  const upper = document.createElement("div");
  document.body.appendChild(upper);
  const undoUpper = markOthers([upper]);
  expect(get("portal").getAttribute("aria-hidden")).toBe("true");
  undoLower();
  // the upper layer still hides the page
  expect(get("app").getAttribute("aria-hidden")).toBe("true");
  undoUpper();
  expect(get("app").hasAttribute("aria-hidden")).toBe(false);
  expect(get("before").getAttribute("aria-hidden")).toBe("true");
  expect(document.querySelectorAll(`[${INERT_MARKER}]`)).toHaveLength(0);
});

test("without assistive hiding only the inert marker is set, and a static marker is left in place", () => {
  const get = page();
  get("nav").setAttribute(INERT_MARKER, "");
  const undo = markOthers([get("portal")], { ariaHidden: false });
  expect(get("app").hasAttribute("aria-hidden")).toBe(false);
  expect(get("app").hasAttribute(INERT_MARKER)).toBe(true);
  undo();
  expect(get("app").hasAttribute(INERT_MARKER)).toBe(false);
  expect(get("nav").hasAttribute(INERT_MARKER)).toBe(true);
});

test("an element unmarked while marked is as if it came after: the undos that marked it leave it, later marks hold", () => {
  const get = page();
  const kept = get("before");
  kept.removeAttribute("aria-hidden");
  const undoModal = markOthers([get("portal")]);
  expect(kept.getAttribute("aria-hidden")).toBe("true");
  unmark(kept);
  expect([kept.hasAttribute("aria-hidden"), kept.hasAttribute(INERT_MARKER)]).toEqual([false, false]);
  // a popup opened from it, over it
  const upper = document.createElement("div");
  document.body.appendChild(upper);
  const undoUpper = markOthers([upper]);
  expect(kept.getAttribute("aria-hidden")).toBe("true");
  undoModal();
  expect(kept.getAttribute("aria-hidden")).toBe("true");
  expect(get("app").getAttribute("aria-hidden")).toBe("true");
  undoUpper();
  expect(document.querySelectorAll(`[${INERT_MARKER}], [aria-hidden]`)).toHaveLength(0);
});
