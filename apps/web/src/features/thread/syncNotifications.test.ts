import { createRoot } from "solid-js";
import { describe, expect, test, vi } from "vitest";
import type { AppNotification } from "./chatNotifications.logic.ts";
import type { ThreadToastData, ToastAddOptions } from "../../ui/toast/toast.logic.ts";
import { createNotificationSync, createToastNotificationSink, notificationSignature, type NotificationToasts } from "./syncNotifications.ts";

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

describe("the notice reconciler", () => {
  const recording = () => {
    const toasts = { add: vi.fn((options: { id?: string }) => options.id!), update: vi.fn(), close: vi.fn() };
    return { toasts, sink: createNotificationSync(toasts as unknown as NotificationToasts) };
  };

  test.each<[string, Partial<AppNotification>, boolean]>([
    ["only a new handler", { actions: [{ id: "stop", label: "Stop", onClick: () => undefined }] }, false],
    ["a new description", { description: "now 3 agents" }, true],
    ["a button turning disabled", { actions: [{ id: "stop", label: "Stop", disabled: true, onClick: () => undefined }] }, true],
    ["losing sticky", { sticky: false }, true],
    ["another thread", { threadRef: { environmentId: "e", threadId: "t2" } }, true],
    ["a new dismiss handler", { onDismiss: () => undefined }, false],
  ])("a notice changing %s updates its one toast: %s", (_name, change, updates) => {
    const { toasts, sink } = recording();
    const base = notice("work", { description: "2 agents", threadRef: { environmentId: "e", threadId: "t1" }, actions: [{ id: "stop", label: "Stop", onClick: () => undefined }] });
    sink.sync([base]);
    sink.sync([{ ...base, ...change }]);
    expect(toasts.add).toHaveBeenCalledTimes(1);
    expect(toasts.update).toHaveBeenCalledTimes(updates ? 1 : 0);
  });

  test("a button of a toast built once runs the current notice's handler", () => {
    const { toasts, sink } = recording();
    const calls: string[] = [];
    const withHandler = (label: string): AppNotification =>
      notice("env", { actions: [{ id: "reconnect", label: "Reconnect", onClick: () => calls.push(label) }, { id: "open", label: "Open", onClick: () => calls.push(`open ${label}`) }] });
    sink.sync([withHandler("first")]);
    sink.sync([withHandler("second")]);
    const added = vi.mocked(toasts.add).mock.calls[0]![0] as ToastAddOptions<ThreadToastData>;
    (added.actionProps!.onClick as () => void)();
    (added.data!.additionalActions![0]!.props.onClick as () => void)();
    expect(calls).toEqual(["second", "open second"]);
  });

  test.each<[string, AppNotification["actions"], "stacked-end" | undefined]>([
    ["no button keeps the text alone", [], undefined],
    ["one button stays beside the text", [{ id: "stop", label: "Stop", onClick: () => undefined }], undefined],
    [
      "two buttons take a row of their own under the text",
      [
        { id: "reconnect", label: "Reconnect", onClick: () => undefined },
        { id: "connections", label: "Connections", onClick: () => undefined },
      ],
      "stacked-end",
    ],
  ])("%s", (_name, actions, layout) => {
    const { toasts, sink } = recording();
    sink.sync([notice("env", { description: "Failed to fetch remote environment endpoint http://127.0.0.1:44061/.well-known/kavricode/environment", actions })]);
    const added = vi.mocked(toasts.add).mock.calls[0]![0] as ToastAddOptions<ThreadToastData>;
    expect(added.data?.actionLayout).toBe(layout);
  });

  test("a sticky notice never expires; the same notice without sticky takes the stack's default time", () => {
    const { toasts, sink } = recording();
    sink.sync([notice("a", { sticky: true }), notice("b", { sticky: false })]);
    const [a, b] = vi.mocked(toasts.add).mock.calls.map(([options]) => options as ToastAddOptions<ThreadToastData>);
    expect(a!.timeout).toBe(0);
    expect(b!).not.toHaveProperty("timeout");
  });

  test("a notice that leaves closes its toast, and coming back with the same id opens a new one", () => {
    const { toasts, sink } = recording();
    sink.sync([notice("a"), notice("b")]);
    sink.sync([notice("b")]);
    expect(toasts.close).toHaveBeenCalledWith("a");
    sink.sync([notice("b"), notice("a")]);
    expect(vi.mocked(toasts.add).mock.calls.map(([options]) => options.id)).toEqual(["a", "b", "a"]);
  });

  test("a repeated id in one list acts as an update of the earlier one", () => {
    const { toasts, sink } = recording();
    sink.sync([notice("a", { title: "one" }), notice("a", { title: "two" })]);
    expect(toasts.add).toHaveBeenCalledTimes(1);
    expect(toasts.update).toHaveBeenCalledWith("a", expect.objectContaining({ title: "two" }));
  });

  test("writes the signature from type, title, description, sticky, thread and buttons", () => {
    expect(
      notificationSignature(
        notice("x", {
          type: "warning",
          title: "T",
          description: "D",
          threadRef: { environmentId: "e", threadId: "t" },
          actions: [
            { id: "a", label: "A", onClick: () => undefined },
            { id: "b", label: "B", disabled: true, onClick: () => undefined },
          ],
        }),
      ),
    ).toBe("warning T D sticky t a:A:,b:B:d");
    expect(notificationSignature(notice("y", { sticky: false }))).toBe("info y    ");
  });
});
