import { render } from "@solidjs/testing-library";
import { createSignal } from "solid-js";
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { createToastManager, type ScopedThreadRef, type ThreadToastData, ToastStore } from "./toast.logic.ts";
import { ToastViewport } from "./toast-viewport.tsx";

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(document, "hasFocus").mockReturnValue(true);
  globalThis.ResizeObserver ??= class {
    observe() {}
    disconnect() {}
    unobserve() {}
  } as unknown as typeof ResizeObserver;
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  document.body.innerHTML = "";
});

test("a toast hidden by the thread filter keeps its visible-time countdown until its thread is open again", () => {
  const manager = createToastManager<ThreadToastData>();
  const store = new ToastStore<ThreadToastData>();
  store.connect(manager);
  const [thread, setThread] = createSignal<ScopedThreadRef | null>({ environmentId: "env", threadId: "t1" });
  render(() => <ToastViewport store={store} activeThreadRef={thread()} />);
  const id = manager.add({ title: "Turn finished", timeout: 0, data: { threadId: "t1", dismissAfterVisibleMs: 5000 } });
  const shown = () => document.querySelectorAll('[data-slot="toast-popup"]').length;
  expect(shown()).toBe(1);
  vi.advanceTimersByTime(2000);
  setThread({ environmentId: "env", threadId: "t2" });
  expect(shown()).toBe(0);
  vi.advanceTimersByTime(60_000);
  expect(store.toast(id)?.transitionStatus).not.toBe("ending");
  setThread({ environmentId: "other-env", threadId: "t1" });
  expect(shown()).toBe(1);
  vi.advanceTimersByTime(2999);
  expect(store.toast(id)?.transitionStatus).not.toBe("ending");
  vi.advanceTimersByTime(1);
  expect(store.toast(id)?.transitionStatus).toBe("ending");
});

test("a high-priority toast is announced through the alert element and its own root is hidden", () => {
  const manager = createToastManager<ThreadToastData>();
  const store = new ToastStore<ThreadToastData>();
  store.connect(manager);
  render(() => <ToastViewport store={store} />);
  manager.add({ title: "Disconnected", description: "Retrying", priority: "high", timeout: 0 });
  expect(document.querySelector('[role="alert"]')?.textContent).toBe("DisconnectedRetrying");
  const root = document.querySelector('[data-slot="toast-popup"]');
  expect(root?.getAttribute("role")).toBe("alertdialog");
  expect(root?.getAttribute("aria-hidden")).toBe("true");
});
