import { cleanup, fireEvent, render, screen } from "@solidjs/testing-library";
import { afterEach, describe, expect, it, vi } from "vitest";
import { PreviewChromeRow, type PreviewChromeProps } from "./PreviewChrome.tsx";
import { PreviewEmptyState } from "./PreviewEmptyState.tsx";

afterEach(cleanup);

const chrome = (overrides: Partial<PreviewChromeProps> = {}): PreviewChromeProps => ({
  address: "http://localhost:5173/",
  canGoBack: false,
  canGoForward: false,
  idle: false,
  loading: false,
  progress: 0,
  hasTab: true,
  hasBridge: true,
  hasPage: true,
  unreachable: false,
  picking: false,
  floating: false,
  fixedViewport: false,
  deviceToolbarShown: false,
  pictureInPicture: false,
  colorScheme: "system",
  zoomFactor: 1,
  setUrlInput: () => undefined,
  onBack: () => undefined,
  onForward: () => undefined,
  onReload: () => undefined,
  onSubmit: () => undefined,
  onOpenExternal: null,
  onAnnotate: () => undefined,
  onFloat: () => undefined,
  onHardReload: () => undefined,
  onDevTools: () => undefined,
  onPictureInPicture: () => undefined,
  onToggleDeviceToolbar: () => undefined,
  onColorScheme: () => undefined,
  onZoomIn: () => undefined,
  onZoomOut: () => undefined,
  onResetZoom: () => undefined,
  onClearCookies: () => undefined,
  onClearCache: () => undefined,
  ...overrides,
});

describe("the address field", () => {
  it("is the kit's input group, its open-in-browser button at the end and kept in place while the address is edited", () => {
    const openExternal = vi.fn();
    render(() => <PreviewChromeRow {...chrome({ onOpenExternal: openExternal })} />);
    const field = screen.getByRole("textbox", { name: "Address" });
    const group = field.closest('[data-slot="input-group"]');
    expect(group).not.toBeNull();
    const button = screen.getByRole("button", { name: "Open in system browser" });
    expect(button.closest('[data-slot="input-group-addon"]')?.getAttribute("data-align")).toBe("inline-end");
    fireEvent.click(button);
    expect(openExternal).toHaveBeenCalledTimes(1);

    // Editing hides the button without taking it out, so the field keeps its width.
    fireEvent.focus(field);
    expect(button.isConnected).toBe(true);
    expect(button.classList.contains("invisible")).toBe(true);
    fireEvent.blur(field);
    expect(button.classList.contains("invisible")).toBe(false);
  });

  it("takes the focus when its frame is pressed beside the text", () => {
    render(() => <PreviewChromeRow {...chrome()} />);
    const field = screen.getByRole("textbox", { name: "Address" });
    const addon = field.closest('[data-slot="input-group"]')!.querySelector<HTMLElement>('[data-slot="input-group-addon"]')!;
    fireEvent.mouseDown(addon);
    expect(document.activeElement).toBe(field);
  });
});

it("an empty tab without local servers shows the kit's empty state with the globe in its media box", () => {
  const { container } = render(() => <PreviewEmptyState servers={[]} onOpen={() => undefined} />);
  const empty = container.querySelector('[data-slot="empty"]');
  expect(empty?.getAttribute("data-testid")).toBe("preview-empty");
  expect(empty?.querySelector('[data-slot="empty-media"]')?.getAttribute("data-variant")).toBe("icon");
  expect(empty?.querySelector('[data-slot="empty-title"]')?.textContent).toBe("No preview yet");
  expect(empty?.querySelector('[data-slot="empty-description"]')?.textContent).toBe(
    "Type a URL above, or run a dev script. Listening localhost ports will show up here automatically.",
  );
});
