import { cleanup, render } from "@solidjs/testing-library";
import { FolderIcon, PinIcon } from "lucide-solid";
import { afterEach, describe, expect, it } from "vitest";
import { rowMaskIcon } from "./rowIcons.ts";

const Folder = rowMaskIcon(FolderIcon);
const Pin = rowMaskIcon(PinIcon);
const maskRules = () => document.querySelector("style[data-row-icons]")?.textContent ?? "";

describe("mask icons", () => {
  afterEach(cleanup);

  it("registers each shape once and builds every use as one empty element", () => {
    const view = render(() => (
      <div>
        <Folder class="size-4" />
        <Folder class="size-3" />
        <Pin class="size-3" />
      </div>
    ));
    const icons = [...view.container.querySelectorAll("span")];
    expect(icons.map((icon) => icon.childNodes.length)).toEqual([0, 0, 0]);
    const [first, second, pin] = icons.map((icon) => icon.getAttribute("class")!.split(" "));
    // The two folders share their shape's class; the pin has its own.
    expect(first![1]).toBe(second![1]);
    expect(pin![1]).not.toBe(first![1]);
    expect(first).toContain("size-4");
    const rules = maskRules();
    expect(rules.split(`.${first![1]}{`).length - 1).toBe(1);
    expect(rules.split(`.${pin![1]}{`).length - 1).toBe(1);
    expect(rules).toContain("data:image/svg+xml,");
  });

  it.each([
    { props: {}, role: null, label: null, hidden: "true" },
    { props: { role: "img", "aria-label": "Pinned" }, role: "img", label: "Pinned", hidden: null },
  ])("reads $label as role $role, hidden $hidden", ({ props, role, label, hidden }) => {
    const view = render(() => <Pin {...props} />);
    const icon = view.container.firstElementChild!;
    expect([icon.getAttribute("role"), icon.getAttribute("aria-label"), icon.getAttribute("aria-hidden")]).toEqual([role, label, hidden]);
  });
});
