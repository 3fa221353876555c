import { render } from "@solidjs/testing-library";
import { createSignal } from "solid-js";
import { insert } from "solid-js/web";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { drivenResizeObserver } from "../../testing/drivenResizeObserver.ts";
import { createListMotion } from "./listMotion.ts";
import { afterFrameInTurn, SidebarWindow } from "./SidebarWindow.tsx";

describe("work taken in turn after frames", () => {
  // The jobs' own cost is told by a clock of the test's: each job moves it on by what it "runs".
  let clock = 0;
  beforeEach(() => {
    clock = 0;
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "requestAnimationFrame", "cancelAnimationFrame", "Date"] });
    vi.spyOn(performance, "now").mockImplementation(() => clock);
  });
  afterEach(() => {
    vi.restoreAllMocks();
    vi.useRealTimers();
  });
  const frameOf = () => Math.round(Date.now() / 16);

  it.each([
    // cheap jobs share a turn, and what one queues joins it too
    ["cheap jobs", [0.2, 0.2, 0.2, 0.2], [0, 0, 0, 0]],
    // a job that runs past the turn's share ends it: the next waits for a frame of its own
    ["expensive jobs", [10, 10, 10, 10], [0, 1, 2, 3]],
    // the share is counted over the turn: two jobs of 3 ms fill it
    ["jobs that fill the share together", [3, 3, 3, 3], [0, 0, 1, 1]],
  ])("%s: run in the order queued, skipping cancelled ones; a job may queue the next", (_name, costs, turnsOfJobs) => {
    const ran: Array<{ readonly name: string; readonly frame: number; readonly spent: number }> = [];
    const job = (name: string, cost: number, then?: () => void) => (spentMs: number) => {
      ran.push({ name, frame: frameOf(), spent: spentMs });
      clock += cost;
      then?.();
    };
    afterFrameInTurn(job("a", costs[0]!));
    const cancelB = afterFrameInTurn(job("b", 100));
    afterFrameInTurn(job("c", costs[1]!, () => afterFrameInTurn(job("e", costs[3]!))));
    afterFrameInTurn(job("d", costs[2]!));
    cancelB();
    vi.advanceTimersByTime(200);
    expect(ran.map((entry) => entry.name)).toEqual(["a", "c", "d", "e"]);
    const first = ran[0]!.frame;
    expect(ran.map((entry) => entry.frame - first)).toEqual(turnsOfJobs);
    // each job is told what its turn had run before it
    expect(ran[0]!.spent).toBe(0);
    if (ran[1]!.frame === ran[0]!.frame) expect(ran[1]!.spent).toBe(costs[0]);
  });

  it("runs a job queued for after once nothing else waits, behind the jobs the others queue meanwhile", () => {
    const ran: string[] = [];
    const expensive = (name: string, then?: () => void) => () => {
      ran.push(name);
      clock += 10;
      then?.();
    };
    afterFrameInTurn(expensive("footer"), "after");
    afterFrameInTurn(expensive("list", () => afterFrameInTurn(expensive("sort", () => afterFrameInTurn(expensive("rows"))))));
    afterFrameInTurn(expensive("rail"), "after");
    vi.advanceTimersByTime(200);
    expect(ran).toEqual(["list", "sort", "rows", "footer", "rail"]);
  });

  it("runs jobs that show nothing in the tasks after a turn, without waiting for a frame each; a job that shows waits", () => {
    // frames counted from the test's start: the fake frames fall on its 16 ms steps, a task soon after one within it
    const started = Date.now();
    const ran: string[] = [];
    const expensive = (name: string) => () => {
      ran.push(`${name}@${Math.floor((Date.now() - started) / 16)}`);
      clock += 10;
    };
    afterFrameInTurn(expensive("grouping"));
    afterFrameInTurn(expensive("slice"), "first", { unseen: true });
    afterFrameInTurn(expensive("sort"), "alone", { unseen: true });
    afterFrameInTurn(expensive("rows"));
    afterFrameInTurn(expensive("footer"), "after", { unseen: true });
    vi.advanceTimersByTime(200);
    expect(ran).toEqual(["grouping@1", "slice@1", "sort@1", "rows@2", "footer@2"]);
  });

  it("starts a turn of its own for a job queued alone, however cheap the one before it", () => {
    const ran: Array<{ readonly name: string; readonly frame: number }> = [];
    const cheap = (name: string) => () => {
      ran.push({ name, frame: frameOf() });
      clock += 0.1;
    };
    afterFrameInTurn(cheap("header"));
    afterFrameInTurn(cheap("large list"), "alone");
    afterFrameInTurn(cheap("next"));
    vi.advanceTimersByTime(200);
    const first = ran[0]!.frame;
    expect(ran.map((entry) => `${entry.name}@${entry.frame - first}`)).toEqual(["header@0", "large list@1", "next@1"]);
  });
});

describe("the windowed list's measuring", () => {
  // the rows' reports come only when the test gives them, all of one report at once as the page gives them
  const { install, report } = drivenResizeObserver(240);
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "requestAnimationFrame", "cancelAnimationFrame"] });
    install();
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.useRealTimers();
  });

  it("keeps an entry first measured at no height at the list's end, and places it by the height it reports next", () => {
    // a shelf header and its only row, in a viewport much taller than both
    const view = render(() => {
      const viewport = document.createElement("div");
      viewport.setAttribute("data-slot", "scroll-area-viewport");
      insert(viewport, () =>
        SidebarWindow({
          keys: ["shelf", "row"],
          estimate: (key) => (key === "shelf" ? 32 : 37),
          renderEntry: (key) => document.createTextNode(key),
        }),
      );
      return viewport;
    });
    const list = view.container.querySelector<HTMLElement>("[data-window]")!;
    const entry = (key: string) => list.querySelector<HTMLElement>(`[data-window-key="${key}"]`);
    expect(entry("row")).not.toBeNull();
    // the row's first report gives no height (it was built while the page had not laid it out)
    report([
      [list, 33],
      [entry("shelf")!, 33],
      [entry("row")!, 0],
    ]);
    expect(list.style.height).toBe("33px");
    expect(entry("row")).not.toBeNull();
    // and it stays once the list's first build is done
    vi.advanceTimersByTime(1_000);
    expect(list.hasAttribute("data-window-built")).toBe(true);
    expect(entry("row")).not.toBeNull();
    report([[entry("row")!, 37]]);
    expect(list.style.height).toBe("70px");
    expect(entry("row")!.style.transform).toBe("translateY(33px)");
  });
});

describe("a staged first build", () => {
  const { install } = drivenResizeObserver(240);
  let fades: Array<string>;
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "requestAnimationFrame", "cancelAnimationFrame"] });
    install();
    fades = [];
    (HTMLElement.prototype as unknown as { animate: unknown }).animate = function (this: HTMLElement, frames: Array<{ opacity?: number }>) {
      if (frames[0]?.opacity === 0) fades.push(this.dataset.row ?? "");
      return { onfinish: null, oncancel: null } as unknown as Animation;
    };
  });
  afterEach(() => {
    delete (HTMLElement.prototype as unknown as { animate?: unknown }).animate;
    vi.unstubAllGlobals();
    vi.useRealTimers();
  });

  // Rows join the first list a share a frame; one that joins the list meanwhile is built with the change and fades in
  // as the list's motion sees it join (built a frame later, its key was already known and it appeared without motion).
  it.each([
    ["before the first share is built", 0],
    ["while the screen's rows join", 48],
    ["once the screen is built, while the rows around it wait", 72],
  ])("a row that joins the list %s is built with the change and fades in", async (_name, elapsedMs) => {
    const [keys, setKeys] = createSignal(Array.from({ length: 40 }, (_, index) => `row-${index}`));
    let list: HTMLElement | undefined;
    const view = render(() => {
      const viewport = document.createElement("div");
      viewport.setAttribute("data-slot", "scroll-area-viewport");
      const motion = createListMotion({ keys, container: () => list });
      const holder = document.createElement("div");
      list = holder;
      viewport.appendChild(holder);
      insert(holder, () =>
        SidebarWindow({
          get keys() {
            return keys();
          },
          estimate: () => 30,
          staged: true,
          entriesAfterFirstFrame: true,
          renderEntry: (key) => {
            const row = document.createElement("div");
            row.dataset.row = key;
            motion.entry(key)(row);
            return row;
          },
        }),
      );
      return viewport;
    });
    const built = () => [...view.container.querySelectorAll<HTMLElement>("[data-row]")].map((row) => row.dataset.row);
    vi.advanceTimersByTime(elapsedMs);
    const before = built();
    expect(before).not.toContain("row-39");
    setKeys(["joining", ...keys()]);
    expect(built()).toContain("joining");
    await Promise.resolve();
    expect(fades).toEqual(["joining"]);
    // the first build goes on with its shares; none of its rows fades
    vi.advanceTimersByTime(2_000);
    expect(built().length).toBeGreaterThan(before.length + 1);
    expect(fades).toEqual(["joining"]);
    view.unmount();
  });
});
