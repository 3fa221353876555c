import { fireEvent, render } from "@solidjs/testing-library";
import { afterEach, describe, expect, it, vi } from "vitest";
import { SidebarChromeHeader } from "./SidebarHeader.tsx";
import { StageBackdropArt } from "./SidebarStage.tsx";

const mount = (stageLabel: string, mode: "artwork" | "pill" | "none") => {
  const visits: Array<string> = [];
  const view = render(() => (
    <SidebarChromeHeader stageLabel={stageLabel} mode={mode} navigate={(to) => visits.push(to)} />
  ));
  return { view, visits };
};

describe("sidebar chrome header", () => {
  afterEach(() => vi.unstubAllGlobals());

  it.each([
    ["Nightly", "artwork", "nightly", null],
    [" Latest ", "artwork", "stable", null],
    ["Alpha", "artwork", null, null],
    ["Dev", "pill", null, "Dev"],
    ["Dev", "none", null, null],
  ] as const)("stage %j in mode %s: art %s, pill %s", (stage, mode, art, pill) => {
    const { view } = mount(stage, mode);
    expect(view.container.querySelector("[data-stage-art]")?.getAttribute("data-stage-art") ?? null).toBe(art);
    expect(view.container.querySelector('[data-environment-identification="pill"]')?.textContent ?? null).toBe(pill);
    view.unmount();
  });

  it("navigates in place on a plain click and leaves a Ctrl-click to the browser", () => {
    const { view, visits } = mount("Alpha", "none");
    const brand = view.getByLabelText("Go to threads");
    fireEvent.click(brand, { ctrlKey: true });
    expect(visits).toEqual([]);
    fireEvent.click(brand);
    fireEvent.click(view.getByLabelText("Home"));
    expect(visits).toEqual(["/", "/"]);
    view.unmount();
  });

  it("builds the home link's tooltip only once the mouse has rested on it", () => {
    vi.useFakeTimers();
    try {
      const { view } = mount("Alpha", "none");
      const home = view.getByLabelText("Home");
      const hover = (type: string) => home.dispatchEvent(Object.assign(new Event(type), { pointerType: "mouse" }));
      expect(document.querySelector('[data-slot="tooltip-popup"]')).toBeNull();
      hover("pointerenter");
      vi.advanceTimersByTime(300);
      expect(document.querySelector('[data-slot="tooltip-popup"]')).toBeNull();
      vi.advanceTimersByTime(400);
      expect(home.hasAttribute("data-popup-open")).toBe(true);
      expect(document.querySelector('[data-slot="tooltip-popup"]')?.textContent).toBe("Home");
      hover("pointerleave");
      expect(home.hasAttribute("data-popup-open")).toBe(false);
      view.unmount();
    } finally {
      vi.useRealTimers();
    }
  });

  it("shows the brand's still gradient until the sweep, built after the first frame, sits on the word's baseline", async () => {
    let report = () => {};
    vi.stubGlobal(
      "ResizeObserver",
      class {
        constructor(callback: () => void) {
          report = callback;
        }
        observe() {}
        disconnect() {}
      },
    );
    const { view } = mount("Alpha", "none");
    const word = view.container.querySelector<HTMLElement>(".sidebar-brand-metal")!;
    expect(word.querySelector(".sidebar-brand-sheen")).toBeNull();
    const marker = await vi.waitFor(() => {
      const built = word.querySelector<HTMLElement>(".size-0");
      expect(built).not.toBeNull();
      return built!;
    });
    expect(word.hasAttribute("data-sheen")).toBe(false);
    word.getBoundingClientRect = () => ({ top: 14 }) as DOMRect;
    marker.getBoundingClientRect = () => ({ top: 29.5 }) as DOMRect;
    report();
    expect(word.hasAttribute("data-sheen")).toBe(true);
    const clip = word.querySelector("clipPath")!;
    expect(clip.querySelector("text")!.getAttribute("y")).toBe("15.5");
    expect(word.querySelector<HTMLElement>(".sidebar-brand-sheen")!.style.clipPath).toBe(`url(#${clip.id})`);
    view.unmount();
  });

  it("gives each scene its own definition ids", () => {
    const view = render(() => (
      <>
        <StageBackdropArt variant="nightly" />
        <StageBackdropArt variant="nightly" />
      </>
    ));
    const ids = [...view.container.querySelectorAll("[id]")].map((element) => element.id);
    expect(new Set(ids).size).toBe(ids.length);
    expect(ids.every((id) => !id.includes(":"))).toBe(true);
    view.unmount();
  });
});
