import { cleanup, fireEvent, render, screen } from "@solidjs/testing-library";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { Combobox } from "../../../ui/popups/combobox.tsx";
import { RefRows } from "./BranchToolbarBranchSelector.tsx";

afterEach(cleanup);
beforeAll(() => {
  Element.prototype.scrollIntoView ??= () => undefined;
  Element.prototype.scrollTo ??= function (this: Element, options?: ScrollToOptions | number) {
    if (typeof options === "object" && options.top !== undefined) this.scrollTop = options.top;
  } as Element["scrollTo"];
  globalThis.ResizeObserver ??= class {
    observe() {}
    unobserve() {}
    disconnect() {}
  } as unknown as typeof ResizeObserver;
});

// jsdom lays nothing out: the list is given a height of 1,000 px with 200 px showing.
const layOut = (list: HTMLElement) => {
  Object.defineProperty(list, "scrollHeight", { configurable: true, value: 1_000 });
  Object.defineProperty(list, "clientHeight", { configurable: true, value: 200 });
};
const scrollTo = (list: HTMLElement, top: number) => {
  list.scrollTop = top;
  fireEvent.scroll(list);
};

describe("ref picker paging", () => {
  const mount = () => {
    const loadMore = vi.fn();
    const items = Array.from({ length: 36 }, (_, index) => `topic-${index}`);
    render(() => (
      <Combobox items={items} filteredItems={items} virtualized open value={null}>
        <RefRows items={items} open query="" refsByName={new Map()} projectCwd={null} canLoadMore loadMore={loadMore} onRowContextMenu={() => undefined} />
      </Combobox>
    ));
    const list = screen.getByTestId("ref-picker-list");
    layOut(list);
    return { list, loadMore };
  };

  it("loads the next page on a scroll down that ends near the bottom, not on one that ends further up", () => {
    const { list, loadMore } = mount();
    scrollTo(list, 600);
    expect(loadMore).not.toHaveBeenCalled();
    scrollTo(list, 720);
    expect(loadMore).toHaveBeenCalledTimes(1);
  });

  it("a scroll back up near the bottom, or a scroll event that did not move, loads nothing", () => {
    const { list, loadMore } = mount();
    scrollTo(list, 800);
    expect(loadMore).toHaveBeenCalledTimes(1);
    scrollTo(list, 760);
    scrollTo(list, 760);
    expect(loadMore).toHaveBeenCalledTimes(1);
  });
});
