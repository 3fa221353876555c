import { fireEvent, render, screen } from "@solidjs/testing-library";
import { expect, test, vi } from "vitest";
import { DesktopWindowControls, type DesktopWindowControlsBridge } from "./DesktopWindowControls.tsx";

test("without window controls on the bridge no caption buttons render", () => {
  const { container } = render(() => <DesktopWindowControls />);
  expect(container.querySelector("[data-desktop-window-controls]")).toBeNull();
});

test("the maximize button follows the maximized state and the buttons reach the shell", () => {
  let notify: (maximized: boolean) => void = () => undefined;
  const unsubscribe = vi.fn();
  const controls: DesktopWindowControlsBridge = {
    minimize: vi.fn(async () => undefined),
    toggleMaximize: vi.fn(async () => undefined),
    close: vi.fn(async () => undefined),
    isMaximized: () => false,
    onMaximizedChange: (listener) => {
      notify = listener;
      return unsubscribe;
    },
  };
  const { unmount } = render(() => <DesktopWindowControls controls={controls} />);
  fireEvent.click(screen.getByLabelText("Maximize"));
  expect(controls.toggleMaximize).toHaveBeenCalled();
  notify(true);
  expect(screen.getByLabelText("Restore")).toBeTruthy();
  fireEvent.click(screen.getByLabelText("Close"));
  expect(controls.close).toHaveBeenCalled();
  unmount();
  expect(unsubscribe).toHaveBeenCalled();
});
