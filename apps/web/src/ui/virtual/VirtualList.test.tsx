import { render } from "@solidjs/testing-library";
import { createSignal } from "solid-js";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { VirtualList } from "./VirtualList.tsx";

interface Item {
  readonly id: string;
  readonly text: string;
}

const ROWS = 10_000;

beforeEach(() => {
  vi.stubGlobal(
    "ResizeObserver",
    class {
      observe() {}
      unobserve() {}
      disconnect() {}
    },
  );
  // jsdom has no element scrolling
  Object.defineProperty(HTMLElement.prototype, "scrollTo", { configurable: true, value: () => undefined });
  // jsdom lays nothing out: every box is one viewport tall, so the list shows its last row and measures it
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockReturnValue(new DOMRect(0, 0, 400, 600));
  vi.spyOn(Element.prototype, "clientWidth", "get").mockReturnValue(400);
  vi.spyOn(Element.prototype, "clientHeight", "get").mockReturnValue(600);
});
afterEach(() => {
  Reflect.deleteProperty(HTMLElement.prototype, "scrollTo");
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

/** Mounts a list of ten thousand rows at its end; counts how often a row's size is estimated. */
const mountLongList = () => {
  const [data, setData] = createSignal<ReadonlyArray<Item>>(Array.from({ length: ROWS }, (_, index) => ({ id: `row-${index}`, text: `text ${index}` })));
  let estimates = 0;
  const view = render(() =>
    VirtualList<Item>({
      get data() {
        return data();
      },
      keyExtractor: (item) => item.id,
      get estimatedItemSize() {
        estimates += 1;
        return 40;
      },
      initialScrollAtEnd: true,
      renderItem: (row) => <p>{row.item.text}</p>,
    }),
  );
  return { view, data, setData, estimates: () => estimates };
};

describe("VirtualList under a streamed row", () => {
  it.each([
    ["the last row grows", ROWS - 1],
    ["a row far above the viewport changes", 10],
  ])("%s: the row is replaced and the other rows are not laid out again", async (_, changed) => {
    const list = mountLongList();
    await vi.waitFor(() => expect(list.view.container.textContent).toContain(`text ${ROWS - 1}`));
    // the first layout estimated every row once
    expect(list.estimates()).toBeGreaterThanOrEqual(ROWS);
    const before = list.estimates();
    for (let token = 0; token < 5; token += 1) {
      list.setData((rows) => rows.map((row, index) => (index === changed ? { ...row, text: `${row.text} word${token}` } : row)));
    }
    await Promise.resolve();
    // a layout of every row would estimate the unmeasured ones again: thousands per token
    expect(list.estimates() - before).toBeLessThan(50);
    if (changed === ROWS - 1) expect(list.view.container.textContent).toContain(`text ${ROWS - 1} word0 word1 word2 word3 word4`);
  });

  it("a new row at the end is laid out and shown", async () => {
    const list = mountLongList();
    await vi.waitFor(() => expect(list.view.container.textContent).toContain(`text ${ROWS - 1}`));
    list.setData((rows) => [...rows, { id: "row-new", text: "the new row" }]);
    await vi.waitFor(() => expect(list.view.container.textContent).toContain("the new row"));
  });
});
