import { createMemoryHistory, MemoryRouter, Route, useLocation, type RouteSectionProps } from "@solidjs/router";
import { cleanup, render, screen } from "@solidjs/testing-library";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { DesktopMenuActionRouting } from "./DesktopMenuActionRouting.tsx";

type Listener = (action: string) => void;

const installBridge = () => {
  const listeners = new Set<Listener>();
  (globalThis as { desktopBridge?: unknown }).desktopBridge = {
    onMenuAction: (listener: Listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
  return { fire: (action: string) => [...listeners].forEach((listener) => listener(action)), count: () => listeners.size };
};

// the router scrolls the window on navigation, which jsdom does not implement
beforeEach(() => {
  vi.spyOn(window, "scrollTo").mockImplementation(() => undefined);
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  delete (globalThis as { desktopBridge?: unknown }).desktopBridge;
});

const Path = () => {
  const location = useLocation();
  return <output data-testid="path">{location.pathname}</output>;
};

const renderAt = (path: string) => {
  const history = createMemoryHistory();
  history.set({ value: path });
  const Root = (props: RouteSectionProps) => (
    <>
      <DesktopMenuActionRouting />
      <Path />
      {props.children}
    </>
  );
  return render(() => (
    <MemoryRouter history={history} root={Root}>
      <Route path="*" component={() => null} />
    </MemoryRouter>
  ));
};

it("the shell's open-settings action (Ctrl+, in the desktop) opens the settings", async () => {
  const bridge = installBridge();
  renderAt("/env-1/thread-1");
  expect(screen.getByTestId("path").textContent).toBe("/env-1/thread-1");
  bridge.fire("open-settings");
  await expect.poll(() => screen.getByTestId("path").textContent).toBe("/settings");
});

it("stays on a settings page the user already has open", async () => {
  const bridge = installBridge();
  renderAt("/settings/keybindings");
  bridge.fire("open-settings");
  await new Promise((done) => setTimeout(done, 20));
  expect(screen.getByTestId("path").textContent).toBe("/settings/keybindings");
});

it("stops listening when the shell goes away", () => {
  const bridge = installBridge();
  const view = renderAt("/");
  expect(bridge.count()).toBe(1);
  view.unmount();
  expect(bridge.count()).toBe(0);
});
