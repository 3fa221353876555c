import { createRoot } from "solid-js";
import { describe, expect, test, vi } from "vitest";
import type { AppNotification } from "./chatNotifications.logic.ts";
import { createToastNotificationSink, type NotificationToasts } from "./syncNotifications.ts";

const notice = (id: string, overrides: Partial<AppNotification> = {}): AppNotification => ({
  id,
  type: "info",
  title: id,
  sticky: true,
  threadRef: null,
  actions: [],
  ...overrides,
});

describe("toast notification sink", () => {
  test("adds new notices, updates only on a visible change, closes gone ones and all on dispose", () => {
    const toasts: NotificationToasts = { add: vi.fn((options) => options.id!), update: vi.fn(), close: vi.fn() };
    const onStop = vi.fn();
    let dispose!: () => void;
    const sink = createRoot((d) => {
      dispose = d;
      return createToastNotificationSink(toasts);
    });
    sink.sync([notice("a"), notice("b", { actions: [{ id: "stop", label: "Stop", onClick: onStop }] })]);
    expect(vi.mocked(toasts.add).mock.calls.map(([options]) => options.id)).toEqual(["a", "b"]);
    expect(vi.mocked(toasts.add).mock.calls[1]![0]).toMatchObject({ timeout: 0, actionProps: { children: "Stop", disabled: false } });

    sink.sync([notice("a"), notice("b", { actions: [{ id: "stop", label: "Stop", onClick: onStop }] })]);
    expect(toasts.update).not.toHaveBeenCalled();

    sink.sync([notice("b", { actions: [{ id: "stop", label: "Stopping...", disabled: true, onClick: onStop }] })]);
    expect(toasts.close).toHaveBeenCalledWith("a");
    expect(toasts.update).toHaveBeenCalledWith("b", expect.objectContaining({ actionProps: expect.objectContaining({ children: "Stopping...", disabled: true }) }));

    dispose();
    expect(toasts.close).toHaveBeenLastCalledWith("b");
  });

  test("a user dismissal runs the notice's dismiss once", () => {
    const toasts: NotificationToasts = { add: vi.fn((options) => options.id!), update: vi.fn(), close: vi.fn() };
    const onDismiss = vi.fn();
    const sink = createRoot(() => createToastNotificationSink(toasts));
    sink.sync([notice("woke", { onDismiss })]);
    vi.mocked(toasts.add).mock.calls[0]![0].data?.onClose?.();
    expect(onDismiss).toHaveBeenCalledOnce();
  });
});
