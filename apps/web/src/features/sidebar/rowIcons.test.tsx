import { render } from "@solidjs/testing-library";
import { PinIcon } from "lucide-solid";
import { createSignal } from "solid-js";
import { describe, expect, it } from "vitest";
import { rowIcon } from "./rowIcons.ts";

const PinGlyph = rowIcon(PinIcon);

describe("rowIcon", () => {
  it("clones the icon with fixed attributes, and follows attributes given reactively", () => {
    const [label, setLabel] = createSignal<string | undefined>(undefined);
    const [tone, setTone] = createSignal("text-a");
    const view = render(() => (
      <>
        <PinGlyph class="size-3" role="img" aria-label="Pinned" />
        <PinGlyph class={tone()} aria-label={label()} />
      </>
    ));
    const [fixed, live] = [...view.container.querySelectorAll("svg")];
    expect(fixed!.getAttribute("class")).toMatch(/ size-3$/);
    expect(fixed!.getAttribute("role")).toBe("img");
    expect(fixed!.getAttribute("aria-label")).toBe("Pinned");
    expect(fixed!.hasAttribute("aria-hidden")).toBe(false);
    expect(fixed!.innerHTML).toBe(live!.innerHTML);
    expect(live!.getAttribute("class")).toMatch(/ text-a$/);
    expect(live!.hasAttribute("aria-label")).toBe(false);
    setTone("text-b");
    setLabel("Pinned now");
    expect(live!.getAttribute("class")).toMatch(/ text-b$/);
    expect(live!.getAttribute("class")).not.toMatch(/text-a/);
    expect(live!.getAttribute("aria-label")).toBe("Pinned now");
    view.unmount();
  });
});
