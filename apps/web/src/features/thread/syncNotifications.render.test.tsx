import { render } from "@solidjs/testing-library";
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { createToastManager, type ThreadToastData, ToastStore } from "../../ui/toast/toast.logic.ts";
import { ToastViewport } from "../../ui/toast/toast-viewport.tsx";
import type { AppNotification } from "./chatNotifications.logic.ts";
import { createNotificationSync } from "./syncNotifications.ts";

beforeEach(() => {
  vi.spyOn(document, "hasFocus").mockReturnValue(true);
  globalThis.ResizeObserver ??= class {
    observe() {}
    disconnect() {}
    unobserve() {}
  } as unknown as typeof ResizeObserver;
});
afterEach(() => {
  vi.restoreAllMocks();
  document.body.innerHTML = "";
});

const notice = (overrides: Partial<AppNotification>): AppNotification => ({
  id: "server-version:env",
  type: "info",
  title: "Server update available",
  sticky: true,
  threadRef: null,
  actions: [],
  ...overrides,
});

test("a notice that changes shows its new text and button, and loses the description and button it no longer has", () => {
  const manager = createToastManager<ThreadToastData>();
  const store = new ToastStore<ThreadToastData>();
  store.connect(manager);
  render(() => <ToastViewport store={store} activeThreadRef={null} />);
  const sink = createNotificationSync(manager);
  const popup = () => document.querySelector<HTMLElement>('[data-slot="toast-popup"]')!;
  const buttons = () => [...popup().querySelectorAll("button")].map((button) => button.textContent?.trim()).filter((text) => text);
  const onClick = vi.fn();

  sink.sync([notice({ description: "server 1.0.0 to 2.0.0", actions: [{ id: "update", label: "Update & restart", onClick }] })]);
  expect(popup().textContent).toContain("server 1.0.0 to 2.0.0");
  expect(buttons()).toContain("Update & restart");

  sink.sync([notice({ type: "loading", title: "Updating server" })]);
  expect(popup().textContent).toContain("Updating server");
  expect(popup().textContent).not.toContain("server 1.0.0 to 2.0.0");
  expect(buttons()).not.toContain("Update & restart");

  sink.sync([notice({ type: "error", title: "Could not update server", actions: [{ id: "update", label: "Retry update", onClick }] })]);
  expect(buttons()).toContain("Retry update");
  [...popup().querySelectorAll("button")].find((button) => button.textContent === "Retry update")!.click();
  expect(onClick).toHaveBeenCalledTimes(1);
});
