import { describe, expect, it, vi } from "vitest";
import { createRouteViewTransitions, type RouteLeaveEvent } from "./viewTransitions.ts";

const leave = (to: string | number, defaultPrevented = false) => {
  const event = { to, defaultPrevented, prevented: false, retried: [] as Array<boolean | undefined> };
  const routeEvent: RouteLeaveEvent = {
    to,
    defaultPrevented,
    preventDefault: () => void (event.prevented = true),
    retry: (force) => void event.retried.push(force),
  };
  return { event, routeEvent };
};

const setup = (options: { api?: boolean; reduced?: boolean; hash?: string; throws?: boolean; active?: boolean } = {}) => {
  const doc = document.implementation.createHTMLDocument("t");
  if (options.active) Object.defineProperty(doc, "activeViewTransition", { value: {} });
  const updates: Array<() => Promise<void>> = [];
  let finish: () => void = () => undefined;
  const abort = () => Promise.reject(new DOMException("Transition was skipped", "AbortError"));
  if (options.api !== false) {
    Object.defineProperty(doc, "startViewTransition", {
      value: (update: () => Promise<void>) => {
        if (options.throws) throw new DOMException("hidden", "InvalidStateError");
        updates.push(update);
        return { ready: abort(), updateCallbackDone: abort(), finished: new Promise<void>((resolve) => (finish = resolve)) };
      },
    });
  }
  Object.defineProperty(doc, "defaultView", { value: { location: { hash: options.hash ?? "#/" } } });
  let settle: () => void = () => undefined;
  const settled = vi.fn(() => new Promise<void>((resolve) => (settle = resolve)));
  const holds = { taken: 0, released: 0 };
  const holdMotion = () => {
    holds.taken += 1;
    return () => void (holds.released += 1);
  };
  const listener = createRouteViewTransitions({ document: doc, prefersReducedMotion: () => options.reduced ?? false, routeSettled: settled, holdMotion });
  const mark = () => doc.documentElement.dataset["routeTransition"];
  return { listener, updates, settled, mark, holds, settle: () => settle(), finish: () => finish() };
};

describe("route view transitions", () => {
  it("hold a navigation back and let it through from the transition's update, which ends when the router settles", async () => {
    const { listener, updates, settled, settle } = setup();
    const { event, routeEvent } = leave("/env/thread-1");
    listener(routeEvent);
    expect(event.prevented).toBe(true);
    expect(event.retried).toEqual([]);
    let done = false;
    const update = updates[0]!().then(() => (done = true));
    expect(event.retried).toEqual([true]);
    expect(settled).toHaveBeenCalledTimes(1);
    await Promise.resolve();
    expect(done).toBe(false);
    settle();
    await update;
    expect(done).toBe(true);
  });

  it.each([
    ["without the API", { api: false }, leave("/settings")],
    ["under reduced motion", { reduced: true }, leave("/settings")],
    ["for back and forward, whose address has already changed", { hash: "#/settings" }, leave("/settings")],
    ["for a history step", {}, leave(-1)],
    ["when another listener refused", {}, leave("/settings", true)],
    ["while a view runs its own transition", { active: true }, leave("/settings")],
  ] as const)("leave the navigation alone %s", (_name, options, { event, routeEvent }) => {
    const { listener, updates, mark, holds } = setup(options);
    listener(routeEvent);
    expect(event.prevented).toBe(false);
    expect(event.retried).toEqual([]);
    expect(updates).toEqual([]);
    expect(mark()).toBeUndefined();
    expect(holds.taken).toBe(0);
  });

  it("let navigations through while one runs, and animate again once it finished", async () => {
    const { listener, updates, finish } = setup();
    listener(leave("/a").routeEvent);
    const second = leave("/b");
    listener(second.routeEvent);
    expect(second.event.prevented).toBe(false);
    finish();
    await new Promise((resolve) => setTimeout(resolve, 0));
    listener(leave("/c").routeEvent);
    expect(updates).toHaveLength(2);
  });

  it("navigate at once when the document refuses to start a transition", () => {
    const { listener, mark, holds } = setup({ throws: true });
    const { event, routeEvent } = leave("/a");
    listener(routeEvent);
    expect(event.retried).toEqual([true]);
    expect(mark()).toBeUndefined();
    expect(holds).toEqual({ taken: 1, released: 1 });
  });

  it("mark the document leaving while the old view is captured, entering once the router settled, and clear it when done", async () => {
    const { listener, updates, settle, finish, mark, holds } = setup();
    listener(leave("/env/thread-2").routeEvent);
    // The old view is captured with the mark already set: the stylesheet names the routed pane then.
    expect(mark()).toBe("leaving");
    expect(holds).toEqual({ taken: 1, released: 0 });
    const update = updates[0]!();
    await Promise.resolve();
    expect(mark()).toBe("leaving");
    settle();
    await update;
    // The new view is captured without the pane's name, so the new pane is drawn live.
    expect(mark()).toBe("entering");
    expect(holds.released).toBe(0);
    finish();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(mark()).toBeUndefined();
    expect(holds).toEqual({ taken: 1, released: 1 });
  });
});
