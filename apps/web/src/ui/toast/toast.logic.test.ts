import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import {
  buildVisibleToastLayout,
  createToastManager,
  shouldHideCollapsedToastContent,
  shouldRenderThreadScopedToast,
  stackedThreadToast,
  type ToastClock,
  ToastStore,
  toastMetadata,
} from "./toast.logic.ts";
import { toastManager, toastStore } from "./toast.ts";

// The fake timers drive both the store's clock and its page timeouts.
const clock: ToastClock = {
  now: () => Date.now(),
  setTimeout: (callback, ms) => setTimeout(callback, ms),
  clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

function setup() {
  const manager = createToastManager();
  const store = new ToastStore({ clock });
  store.connect(manager);
  return { manager, store };
}

beforeEach(() => {
  vi.useFakeTimers({ now: 1_000_000 });
});
afterEach(() => {
  vi.useRealTimers();
});

const status = (store: ToastStore, id: string) => store.toast(id)?.transitionStatus;

describe("store", () => {
  test("adding with a live toast's id updates it in place and restarts its timer", () => {
    const { manager, store } = setup();
    manager.add({ id: "same", title: "one" });
    manager.add({ title: "other" });
    vi.advanceTimersByTime(3000);
    expect(manager.add({ id: "same", title: "two" })).toBe("same");
    expect(store.state.toasts).toHaveLength(2);
    expect(store.state.toasts[1]).toMatchObject({ id: "same", title: "two", updateKey: 1 });
    vi.advanceTimersByTime(4999);
    expect(status(store, "same")).not.toBe("ending");
    vi.advanceTimersByTime(1);
    expect(status(store, "same")).toBe("ending");
  });

  test("adding with the id of an ending toast puts a fresh toast at the front without its onRemove", () => {
    const { manager, store } = setup();
    const onRemove = vi.fn();
    manager.add({ id: "same", title: "old", onRemove });
    manager.add({ title: "newer" });
    manager.close("same");
    manager.add({ id: "same", title: "fresh" });
    expect(store.state.toasts.map((toast) => toast.id)[0]).toBe("same");
    expect(store.state.toasts.filter((toast) => toast.id === "same")).toHaveLength(1);
    expect(store.toast("same")).toMatchObject({ title: "fresh", updateKey: 0, transitionStatus: "starting" });
    expect(onRemove).not.toHaveBeenCalled();
  });

  test("the oldest of four toasts is limited until one of the newest three closes", () => {
    const { manager, store } = setup();
    const ids = [1, 2, 3, 4].map((n) => manager.add({ title: `t${n}` }));
    expect(store.state.toasts.map((toast) => toast.limited)).toEqual([false, false, false, true]);
    manager.close(ids[2]);
    expect(store.toast(ids[0] as string)?.limited).toBe(false);
  });

  test("a loading toast never expires and gets the default timeout once it becomes another type", () => {
    const { manager, store } = setup();
    const id = manager.add({ type: "loading", title: "working" });
    vi.advanceTimersByTime(60_000);
    expect(status(store, id)).toBe("starting");
    manager.update(id, { type: "success", title: "done" });
    vi.advanceTimersByTime(4999);
    expect(status(store, id)).not.toBe("ending");
    vi.advanceTimersByTime(1);
    expect(status(store, id)).toBe("ending");
  });

  test("timeout 0 keeps a toast until closed; a positive timeout from an update starts its timer", () => {
    const { manager, store } = setup();
    const id = manager.add({ title: "sticky", timeout: 0 });
    vi.advanceTimersByTime(60_000);
    expect(status(store, id)).toBe("starting");
    manager.update(id, { timeout: 1000 });
    vi.advanceTimersByTime(1000);
    expect(status(store, id)).toBe("ending");
  });

  test("updating the description alone keeps the time already spent", () => {
    const { manager, store } = setup();
    const id = manager.add({ title: "x" });
    vi.advanceTimersByTime(3000);
    manager.update(id, { description: "more" });
    vi.advanceTimersByTime(2000);
    expect(status(store, id)).toBe("ending");
  });

  test("a closing toast ignores updates and onClose fires once", () => {
    const { manager, store } = setup();
    const onClose = vi.fn();
    const id = manager.add({ title: "x", onClose });
    manager.close(id);
    manager.close(id);
    manager.update(id, { title: "late" });
    expect(store.toast(id)).toMatchObject({ title: "x", transitionStatus: "ending", height: 0 });
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  test("a rejected promise becomes an error toast and rejects with the same reason", async () => {
    const { manager, store } = setup();
    const reason = new Error("nope");
    const result = manager.promise(Promise.reject(reason), {
      loading: "Saving",
      error: (error) => ({ title: "Failed", description: (error as Error).message }),
    });
    const [toast] = store.state.toasts;
    expect(toast).toMatchObject({ type: "loading", description: "Saving" });
    await expect(result).rejects.toBe(reason);
    expect(store.toast(toast?.id as string)).toMatchObject({ type: "error", title: "Failed", description: "nope" });
  });

  test("a fulfilled promise becomes a success toast that then expires", async () => {
    const { manager, store } = setup();
    const result = manager.promise(Promise.resolve(7), { loading: "Saving", success: (n) => `Saved ${n}` });
    await expect(result).resolves.toBe(7);
    const id = store.state.toasts[0]?.id as string;
    expect(store.toast(id)).toMatchObject({ type: "success", description: "Saved 7" });
    vi.advanceTimersByTime(5000);
    expect(status(store, id)).toBe("ending");
  });

  test("removal calls onRemove unless skipped and an empty list resets hover and focus", () => {
    const { manager, store } = setup();
    const onRemove = vi.fn();
    const id = manager.add({ title: "x", onRemove });
    manager.add({ title: "y" });
    store.setHovering(true);
    manager.close(id);
    store.removeToast(id);
    expect(onRemove).toHaveBeenCalledOnce();
    expect(store.state.hovering).toBe(true);
    store.removeToast(store.state.toasts[0]?.id as string, true);
    expect(store.state).toMatchObject({ toasts: [], hovering: false });
  });

  test("the module stores hold toasts added before any viewport mounts", () => {
    const id = toastManager.add({ title: "early" });
    expect(toastStore.toast(id)?.title).toBe("early");
    expect(id).toMatch(/^toast-[a-z0-9]{4}-\d+$/);
    toastManager.close();
  });
});

describe("timers", () => {
  test("a 5 s toast hovered at 2 s and left closes 3 s later", () => {
    const { manager, store } = setup();
    const id = manager.add({ title: "x" });
    vi.advanceTimersByTime(2000);
    store.setHovering(true);
    store.pauseTimers();
    vi.advanceTimersByTime(10_000);
    store.setHovering(false);
    store.resumeTimers();
    vi.advanceTimersByTime(2999);
    expect(status(store, id)).not.toBe("ending");
    vi.advanceTimersByTime(1);
    expect(status(store, id)).toBe("ending");
  });

  test("hover at 2 s, leave at 4 s, hover at 5 s leaves 4 s on the timer", () => {
    const { manager, store } = setup();
    const id = manager.add({ title: "x" });
    vi.advanceTimersByTime(2000);
    store.pauseTimers();
    vi.advanceTimersByTime(2000);
    store.resumeTimers();
    vi.advanceTimersByTime(1000);
    store.pauseTimers();
    expect(store.timerOf(id)).toMatchObject({ remaining: 4000, running: false });
    store.resumeTimers();
    vi.advanceTimersByTime(3999);
    expect(status(store, id)).not.toBe("ending");
    vi.advanceTimersByTime(1);
    expect(status(store, id)).toBe("ending");
  });

  test("a toast added while hovered starts with its full delay when the pointer leaves", () => {
    const { manager, store } = setup();
    store.setHovering(true);
    store.pauseTimers();
    const id = manager.add({ title: "x" });
    vi.advanceTimersByTime(30_000);
    expect(store.timerOf(id)).toMatchObject({ remaining: 5000, running: false });
    store.setHovering(false);
    store.resumeTimers();
    vi.advanceTimersByTime(4999);
    expect(status(store, id)).not.toBe("ending");
    vi.advanceTimersByTime(1);
    expect(status(store, id)).toBe("ending");
  });

  test("a toast added in a blurred window waits for the window", () => {
    const { manager, store } = setup();
    store.setIsWindowFocused(false);
    const id = manager.add({ title: "x" });
    vi.advanceTimersByTime(30_000);
    expect(status(store, id)).toBe("starting");
  });

  test("close without an id ends every toast, cancels every timer and resets hovering and focused", () => {
    const { manager, store } = setup();
    const ids = [manager.add({ title: "a" }), manager.add({ title: "b" })];
    store.setHovering(true);
    store.setFocused(true);
    manager.close();
    expect(store.state.toasts.every((toast) => toast.transitionStatus === "ending")).toBe(true);
    expect(store.state).toMatchObject({ hovering: false, focused: false });
    expect(ids.map((id) => store.timerOf(id))).toEqual([undefined, undefined]);
  });

  test("a touch press outside the viewport collapses the stack and resumes; a mouse press does nothing", () => {
    const { manager, store } = setup();
    const id = manager.add({ title: "x" });
    store.setHovering(true);
    store.pauseTimers();
    store.handleDocumentPointerDown({ pointerType: "mouse", target: null } as unknown as PointerEvent);
    expect(store.state.hovering).toBe(true);
    store.handleDocumentPointerDown({ pointerType: "touch", target: null } as unknown as PointerEvent);
    expect(store.state.hovering).toBe(false);
    expect(store.timerOf(id)?.running).toBe(true);
  });
});

describe("thread filter and layout", () => {
  const active = { environmentId: "env-a", threadId: "t1" };
  test.each([
    ["threadRef of another environment, same thread", { threadRef: { environmentId: "env-b", threadId: "t1" } }, false],
    ["matching threadRef", { threadRef: { environmentId: "env-a", threadId: "t1" } }, true],
    ["threadId only, any environment", { threadId: "t1" }, true],
    ["threadId of another thread", { threadId: "t2" }, false],
    ["no thread scope", {}, true],
  ])("%s", (_name, data, shown) => {
    expect(shouldRenderThreadScopedToast(data, active)).toBe(shown);
  });

  test("a scoped toast is hidden while no thread is open", () => {
    expect(shouldRenderThreadScopedToast({ threadId: "t1" }, null)).toBe(false);
  });

  test("an ending toast keeps its slot while the live ones close the gap", () => {
    const toasts = [
      { id: "a", height: 40 },
      { id: "b", height: 50, transitionStatus: "ending" as const },
      { id: "c", height: Number.NaN },
      { id: "d", height: 30 },
    ];
    const layout = buildVisibleToastLayout(toasts);
    expect(layout.frontmostHeight).toBe(40);
    expect(layout.items.map(({ visibleIndex, offsetY }) => [visibleIndex, offsetY])).toEqual([
      [0, 0],
      [1, 40],
      [1, 40],
      [2, 40],
    ]);
    expect(buildVisibleToastLayout([{ transitionStatus: "ending" as const, height: 9 }]).frontmostHeight).toBe(0);
  });

  test("metadata counts live toasts and sums every height", () => {
    const toasts = [
      { id: "a", height: 40, limited: false, updateKey: 0, transitionStatus: "ending" as const },
      { id: "b", limited: false, updateKey: 0 },
      { id: "c", height: 10, limited: false, updateKey: 0 },
    ];
    expect([...toastMetadata(toasts).values()]).toEqual([
      { domIndex: 0, visibleIndex: -1, offsetY: 0 },
      { domIndex: 1, visibleIndex: 0, offsetY: 40 },
      { domIndex: 2, visibleIndex: 1, offsetY: 40 },
    ]);
  });

  test("only the front toast stays readable when several show", () => {
    expect(shouldHideCollapsedToastContent(1, 1)).toBe(false);
    expect(shouldHideCollapsedToastContent(0, 2)).toBe(false);
    expect(shouldHideCollapsedToastContent(1, 2)).toBe(true);
  });

  test("a stacked toast copies only given fields and always lays its buttons out stacked", () => {
    const options = stackedThreadToast({
      type: "info",
      title: "Update",
      actionVariant: "secondary",
      data: { actionLayout: "inline", threadId: "t" } as never,
    });
    expect(options).toEqual({
      type: "info",
      title: "Update",
      data: { threadId: "t", actionVariant: "secondary", actionLayout: "stacked-end" },
    });
  });
});
