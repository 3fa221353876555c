import { cleanup, render } from "@solidjs/testing-library";
import { createSignal } from "solid-js";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { TooltipPopup } from "../../ui/popups/tooltip.tsx";
import { createRowHoverCard, RowHoverCardTooltip } from "./rowHoverCard.tsx";

const pointer = (type: string, pointerType = "mouse") => Object.assign(new Event(type, { bubbles: type === "pointerdown" }), { pointerType }) as PointerEvent;

describe("row hover card", () => {
  // Each case starts well past the sweep window of a card the previous case closed (which opens the next at once).
  let clock = 1_000_000;
  beforeEach(() => {
    vi.useFakeTimers();
    clock += 10_000;
    vi.spyOn(performance, "now").mockImplementation(() => clock);
  });
  afterEach(() => {
    cleanup();
    vi.restoreAllMocks();
    vi.useRealTimers();
  });

  const mount = () => {
    const [disabled, setDisabled] = createSignal(false);
    let card!: ReturnType<typeof createRowHoverCard>;
    const view = render(() => {
      card = createRowHoverCard(disabled);
      return (
        <div>
          <div ref={card.setAnchor} data-testid="row" onPointerEnter={card.onPointerEnter} onPointerLeave={card.onPointerLeave} onPointerDown={card.onPointerDown} />
          <RowHoverCardTooltip card={card}>
            <TooltipPopup anchor={card.anchor()}>card body</TooltipPopup>
          </RowHoverCardTooltip>
        </div>
      );
    });
    return { view, card: () => card, row: view.getByTestId("row"), setDisabled };
  };

  it("builds nothing until the mouse rests on the row, then opens once after the delay and shuts on leave", () => {
    const { card, row } = mount();
    expect(document.body.textContent).not.toContain("card body");
    row.dispatchEvent(pointer("pointerenter"));
    expect(card().open()).toBe(false);
    vi.advanceTimersByTime(200);
    expect(card().open()).toBe(true);
    expect(document.body.textContent).toContain("card body");
    row.dispatchEvent(pointer("pointerleave"));
    expect(card().open()).toBe(false);
  });

  it.each([
    ["a touch", (row: HTMLElement) => row.dispatchEvent(pointer("pointerenter", "touch"))],
    ["a leave before the delay", (row: HTMLElement) => (row.dispatchEvent(pointer("pointerenter")), row.dispatchEvent(pointer("pointerleave")))],
    ["a press before the delay", (row: HTMLElement) => (row.dispatchEvent(pointer("pointerenter")), row.dispatchEvent(pointer("pointerdown")))],
  ])("%s opens nothing", (_name, act) => {
    const { card, row } = mount();
    act(row);
    vi.advanceTimersByTime(1_000);
    expect(card().open()).toBe(false);
    expect(document.body.textContent).not.toContain("card body");
  });

  it("stays shut while disabled", () => {
    const { card, row, setDisabled } = mount();
    setDisabled(true);
    row.dispatchEvent(pointer("pointerenter"));
    vi.advanceTimersByTime(1_000);
    expect(card().open()).toBe(false);
  });
});
