import { render } from "solid-js/web";
import { afterEach, describe, expect, it, vi } from "vitest";
import { buildExpandedImagePreview } from "./expandedImagePreview.logic.ts";
import { ExpandedImageDialog } from "./ExpandedImageDialog.tsx";

let dispose: (() => void) | undefined;
afterEach(() => {
  dispose?.();
  document.body.innerHTML = "";
});

const images = [
  { id: "1", name: "one.png", previewUrl: "blob:1" },
  { id: "2", name: "no-preview.png" },
  { id: "3", name: "two.png", previewUrl: "blob:2" },
  { id: "4", name: "three.png", previewUrl: "blob:3" },
];

const mount = (selected: string, onClose = vi.fn()) => {
  const host = document.createElement("div");
  document.body.append(host);
  dispose = render(() => <ExpandedImageDialog preview={buildExpandedImagePreview(images, selected)!} onClose={onClose} />, host);
  const popup = () => document.querySelector<HTMLElement>("[data-expanded-image]")!;
  const shown = () => [popup().querySelector("img")!.getAttribute("src"), popup().querySelector("figcaption")!.textContent];
  const press = (key: string) => popup().dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true }));
  return { popup, shown, press, onClose };
};

describe("ExpandedImageDialog", () => {
  it("opens at the chosen image in the kit's dialog and pages both ways with wrap-around", () => {
    const { popup, shown, press } = mount("3");
    expect(popup().getAttribute("role")).toBe("dialog");
    expect(popup().getAttribute("aria-label")).toBe("Expanded image preview");
    expect(shown()).toEqual(["blob:2", "two.png (2/3)"]);
    press("ArrowRight");
    press("ArrowRight");
    expect(shown()).toEqual(["blob:1", "one.png (1/3)"]);
    press("ArrowLeft");
    expect(shown()).toEqual(["blob:3", "three.png (3/3)"]);
    popup().querySelector<HTMLButtonElement>("[aria-label='Previous image']")!.click();
    expect(shown()).toEqual(["blob:2", "two.png (2/3)"]);
  });

  it("closes through the dialog's close button", () => {
    const { popup, onClose } = mount("1");
    popup().querySelector<HTMLButtonElement>("[aria-label='Close image preview']")!.click();
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});
