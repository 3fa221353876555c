import { fireEvent, render } from "@solidjs/testing-library";
import { describe, expect, it } from "vitest";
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
