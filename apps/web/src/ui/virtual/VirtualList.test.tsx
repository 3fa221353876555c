import { render } from "@solidjs/testing-library";
import { createSignal } from "solid-js";
import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from "vitest";
import { drivenResizeObserver } from "../../testing/drivenResizeObserver.ts";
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
const mountLongList = (options: { followEnd?: boolean } = {}) => {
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
      maintainScrollAtEnd: options.followEnd ?? false,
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

describe("VirtualList following the end while data changes", () => {
  // [case, the change, whether the list pins to the end (reading the new content height) right after it]
  const changes: ReadonlyArray<[string, (rows: ReadonlyArray<Item>) => ReadonlyArray<Item>, boolean]> = [
    ["a streamed token (every row kept)", (rows) => rows.map((row, index) => (index === rows.length - 1 ? { ...row, text: `${row.text} more` } : row)), false],
    ["a new row at the end", (rows) => [...rows, { id: "row-new", text: "the new row" }], true],
    ["a row removed", (rows) => rows.slice(0, -1), true],
  ];
  it.each(changes)("%s", async (_, change, pins) => {
    // scrolling as a layout engine would do it: the content is as tall as its rows (each measured one viewport tall)
    const offsets = new WeakMap<Element, number>();
    let heightReads = 0;
    const contentHeight = () => ROWS * 600;
    vi.spyOn(Element.prototype, "scrollHeight", "get").mockImplementation(() => {
      heightReads += 1;
      return contentHeight();
    });
    const clamp = (top: number) => Math.max(0, Math.min(top, contentHeight() - 600));
    // One accessor replaced whole and put back after the test: two spies on its getter and setter restore in
    // creation order, which leaves the first one's getter in place for every later file of the worker.
    const scrollTop = Object.getOwnPropertyDescriptor(Element.prototype, "scrollTop")!;
    Object.defineProperty(Element.prototype, "scrollTop", {
      configurable: true,
      get(this: Element) {
        return offsets.get(this) ?? 0;
      },
      set(this: Element, top: number) {
        offsets.set(this, clamp(top));
      },
    });
    Object.defineProperty(HTMLElement.prototype, "scrollTo", {
      configurable: true,
      value(this: Element, options: ScrollToOptions) {
        offsets.set(this, clamp(options.top ?? 0));
      },
    });
    onTestFinished(() => {
      Object.defineProperty(Element.prototype, "scrollTop", scrollTop);
      Reflect.deleteProperty(HTMLElement.prototype, "scrollTo");
    });
    const list = mountLongList({ followEnd: true });
    // shown once it has settled at its end
    await vi.waitFor(() => expect(list.view.container.querySelector<HTMLElement>("[data-index]")?.parentElement?.style.opacity).toBe(""));
    await new Promise((resolve) => setTimeout(resolve, 50));
    heightReads = 0;
    list.setData(change);
    await new Promise((resolve) => setTimeout(resolve, 0));
    // a token's row grows through its measurement, which pins; reading the layout here would force one per token
    expect(heightReads > 0).toBe(pins);
  });
});

describe("VirtualList given other rows of the same count and sizes", () => {
  // (a picker switching between two providers' equal model lists) every box measures 600 here: an estimate of 600
  // leaves nothing to measure again once the new rows arrive; a list given its viewport's height as it is laid out
  // has its range of rows from the start, and that range never moves
  it.each([
    ["measured as it mounts", {}],
    ["given the viewport's height", { fixedViewportHeight: 600, rowsDrawnAtEstimate: true }],
  ])("%s: shows the new rows", async (_, options) => {
    const rows = (prefix: string) => Array.from({ length: 5 }, (_, index) => ({ id: `${prefix}-${index}`, text: `${prefix} model ${index}` }));
    const [data, setData] = createSignal<ReadonlyArray<Item>>(rows("first"));
    const view = render(() =>
      VirtualList<Item>({
        get data() {
          return data();
        },
        keyExtractor: (item) => item.id,
        estimatedItemSize: 600,
        ...options,
        renderItem: (row) => <p>{row.item.text}</p>,
      }),
    );
    await vi.waitFor(() => expect(view.container.textContent).toContain("first model 0"));
    setData(rows("second"));
    await vi.waitFor(() => expect(view.container.textContent).toContain("second model 0"));
    expect(view.container.textContent).not.toContain("first model");
  });
});

describe("VirtualList keyed by place", () => {
  // (a search's rows: each keystroke gives fewer or more rows, none kept by key) the rows in view are those of the
  // data at their places, whatever the count before
  it("shows the first rows of each new count at their places", async () => {
    const rows = (prefix: string, count: number) => Array.from({ length: count }, (_, index) => ({ id: `${prefix}-${index}`, text: `${prefix}${index}` }));
    const [data, setData] = createSignal<ReadonlyArray<Item>>(rows("a", 5));
    const view = render(() =>
      VirtualList<Item>({
        get data() {
          return data();
        },
        estimatedItemSize: 200,
        fixedViewportHeight: 600,
        rowsDrawnAtEstimate: true,
        // the rows in view alone, before and after the list widens its range when idle
        drawDistance: 0,
        renderItem: (row) => <p>{row.item.text}</p>,
      }),
    );
    const shown = () => [...view.container.querySelectorAll("[data-index]")].map((row) => `${row.getAttribute("data-index")}:${row.textContent}`);
    await vi.waitFor(() => expect(shown()).toEqual(["0:a0", "1:a1", "2:a2"]));
    for (const [prefix, count, expected] of [
      ["b", 2, ["0:b0", "1:b1"]],
      ["c", 0, []],
      ["d", 8, ["0:d0", "1:d1", "2:d2"]],
      ["e", 8, ["0:e0", "1:e1", "2:e2"]],
    ] as const) {
      setData(rows(prefix, count));
      await vi.waitFor(() => expect(shown()).toEqual(expected));
    }
  });
});

describe("VirtualList rows drawn at the estimate", () => {
  // A resize observer whose reports the test gives: the rows' first reports come after the frame's layout.
  const driven = drivenResizeObserver(400);
  const report = (target: Element, blockSize: number) => driven.report([[target, blockSize]]);
  beforeEach(() => driven.install());

  const mount = (drawnAtEstimate: boolean, fixedViewportHeight?: number) => {
    let rowBoxReads = 0;
    // every box is 600 tall here, the rows' estimate 40
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
      if (this.hasAttribute("data-index")) rowBoxReads += 1;
      return new DOMRect(0, 0, 400, 600);
    });
    const view = render(() =>
      VirtualList<Item>({
        data: Array.from({ length: 50 }, (_, index) => ({ id: `row-${index}`, text: `row ${index}` })),
        keyExtractor: (item) => item.id,
        estimatedItemSize: 40,
        rowsDrawnAtEstimate: drawnAtEstimate,
        fixedViewportHeight,
        renderItem: (row) => <p>{row.item.text}</p>,
      }),
    );
    const row = (index: number) => view.container.querySelector<HTMLElement>(`[data-index="${index}"]`);
    return { view, row, rowBoxReads: () => rowBoxReads };
  };

  it("reads no row's box as the rows mount; a row's report of another size moves the rows below it", async () => {
    const list = mount(true);
    await vi.waitFor(() => expect(list.row(1)).not.toBeNull());
    expect(list.rowBoxReads()).toBe(0);
    expect(list.row(1)!.style.top).toBe("40px");
    report(list.row(0)!, 90);
    await vi.waitFor(() => expect(list.row(1)!.style.top).toBe("90px"));
    expect(list.row(2)!.style.top).toBe("130px");
    expect(list.rowBoxReads()).toBe(0);
  });

  it("given the viewport's height, builds the rows for it without reading a box as it mounts; a resize report of another height is taken", () => {
    let boxReads = 0;
    vi.spyOn(Element.prototype, "clientHeight", "get").mockImplementation(() => {
      boxReads += 1;
      return 600;
    });
    const { view } = mount(true, 200);
    const rowCount = () => view.container.querySelectorAll("[data-index]").length;
    expect(boxReads).toBe(0);
    expect(rowCount()).toBe(5);
    const scrollNode = view.container.firstElementChild!;
    report(scrollNode, 600);
    expect(rowCount()).toBe(15);
  });

  // A kept popup's list leaves the page when it closes: its element comes back at offset zero, without a box until
  // its size report.
  it("parked, follows its data as the rows of its top without reading the page; put back, scrolls from its top", async () => {
    const offsets = new WeakMap<Element, number>();
    const scrollTop = Object.getOwnPropertyDescriptor(Element.prototype, "scrollTop")!;
    Object.defineProperty(Element.prototype, "scrollTop", {
      configurable: true,
      get(this: Element) {
        return offsets.get(this) ?? 0;
      },
      set(this: Element, top: number) {
        offsets.set(this, top);
      },
    });
    onTestFinished(() => {
      Object.defineProperty(Element.prototype, "scrollTop", scrollTop);
    });
    let reads = 0;
    vi.spyOn(Element.prototype, "clientHeight", "get").mockImplementation(() => {
      reads += 1;
      return 200;
    });
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(() => {
      reads += 1;
      return new DOMRect(0, 0, 400, 200);
    });
    const rowsOf = (name: string) => Array.from({ length: 50 }, (_, index) => ({ id: `${name}-${index}`, text: `${name} ${index}` }));
    const [data, setData] = createSignal<ReadonlyArray<Item>>(rowsOf("first"));
    const [parked, setParked] = createSignal(false);
    const view = render(() =>
      VirtualList<Item>({
        get data() {
          return data();
        },
        keyExtractor: (item) => item.id,
        estimatedItemSize: 40,
        rowsDrawnAtEstimate: true,
        fixedViewportHeight: 200,
        get parked() {
          return parked();
        },
        renderItem: (row) => <p>{row.item.text}</p>,
      }),
    );
    const scrollNode = view.container.firstElementChild!;
    const shown = () => [...view.container.querySelectorAll("p")].map((row) => row.textContent);
    const scrollTo = (top: number) => {
      offsets.set(scrollNode, top);
      scrollNode.dispatchEvent(new Event("scroll"));
    };
    report(scrollNode, 200);
    scrollTo(800);
    await vi.waitFor(() => expect(shown()).toContain("first 20"));

    reads = 0;
    setParked(true);
    // out of the page, its zero size is not the list's
    report(scrollNode, 0);
    setData(rowsOf("second"));
    expect(shown()).toEqual(["second 0", "second 1", "second 2", "second 3", "second 4"]);
    expect(reads).toBe(0);

    offsets.set(scrollNode, 0);
    setParked(false);
    expect(shown()).toEqual(["second 0", "second 1", "second 2", "second 3", "second 4"]);
    expect(reads).toBe(0);
    report(scrollNode, 200);
    // the virtualiser takes its element again at the first scroll, from that scroll's offset
    scrollTo(800);
    await vi.waitFor(() => expect(shown()).toContain("second 20"));
    expect(shown()).not.toContain("second 0");
    expect(offsets.get(scrollNode)).toBe(800);
  });

  // A kept popup's list may stay in the page hidden while it is closed: its element keeps its offset and its box.
  it.each([
    ["in the next idle moment", true],
    ["as it is put back, when that comes first", false],
  ])("parked in the page, turns its element to its top %s, and hears none of its scroll events", async (_, idleFirst) => {
    const offsets = new WeakMap<Element, number>();
    const scrollTop = Object.getOwnPropertyDescriptor(Element.prototype, "scrollTop")!;
    Object.defineProperty(Element.prototype, "scrollTop", {
      configurable: true,
      get(this: Element) {
        return offsets.get(this) ?? 0;
      },
      set(this: Element, top: number) {
        offsets.set(this, top);
      },
    });
    onTestFinished(() => {
      Object.defineProperty(Element.prototype, "scrollTop", scrollTop);
    });
    const idle: IdleRequestCallback[] = [];
    vi.stubGlobal("requestIdleCallback", (callback: IdleRequestCallback) => idle.push(callback));
    vi.stubGlobal("cancelIdleCallback", (handle: number) => (idle[handle - 1] = () => undefined));
    const runIdle = () => idle.splice(0).forEach((callback) => callback({ didTimeout: false, timeRemaining: () => 50 }));
    let reads = 0;
    vi.spyOn(Element.prototype, "clientHeight", "get").mockImplementation(() => {
      reads += 1;
      return 200;
    });
    const [parked, setParked] = createSignal(false);
    const heard: number[] = [];
    const view = render(() =>
      VirtualList<Item>({
        data: Array.from({ length: 50 }, (_, index) => ({ id: `row-${index}`, text: `row ${index}` })),
        keyExtractor: (item) => item.id,
        estimatedItemSize: 40,
        rowsDrawnAtEstimate: true,
        fixedViewportHeight: 200,
        get parked() {
          return parked();
        },
        onScroll: (event) => heard.push((event.currentTarget as Element).scrollTop),
        renderItem: (row) => <p>{row.item.text}</p>,
      }),
    );
    const scrollNode = view.container.firstElementChild!;
    const shown = () => [...view.container.querySelectorAll("p")].map((row) => row.textContent);
    report(scrollNode, 200);
    offsets.set(scrollNode, 800);
    scrollNode.dispatchEvent(new Event("scroll"));
    await vi.waitFor(() => expect(shown()).toContain("row 20"));
    runIdle();
    expect(heard).toEqual([800]);

    reads = 0;
    setParked(true);
    expect(shown()).toEqual(["row 0", "row 1", "row 2", "row 3", "row 4"]);
    // the offset is written later, not in the closing
    expect(offsets.get(scrollNode)).toBe(800);
    if (idleFirst) {
      runIdle();
      expect(offsets.get(scrollNode)).toBe(0);
    }
    // the event of its own turn to the top
    scrollNode.dispatchEvent(new Event("scroll"));
    expect(heard).toEqual([800]);
    expect(reads).toBe(0);

    setParked(false);
    expect(offsets.get(scrollNode)).toBe(0);
    runIdle();
    expect(offsets.get(scrollNode)).toBe(0);
    expect(shown()).toEqual(["row 0", "row 1", "row 2", "row 3", "row 4"]);
  });

  it("otherwise measures each row as it mounts", async () => {
    const list = mount(false);
    await vi.waitFor(() => expect(list.row(1)?.style.top).toBe("600px"));
    expect(list.rowBoxReads()).toBeGreaterThan(0);
  });
});
