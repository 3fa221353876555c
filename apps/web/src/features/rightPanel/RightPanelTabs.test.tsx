import { render } from "solid-js/web";
import { afterEach, describe, expect, it, vi } from "vitest";
import { RightPanelTabs, type RightPanelTabsProps } from "./RightPanelTabs.tsx";
import type { RightPanelSurface } from "./rightPanelSurfaces.logic.ts";

const surfaces: ReadonlyArray<RightPanelSurface> = [
  { kind: "diff", id: "diff" },
  { kind: "file", id: "file:src/a.ts", relativePath: "src/a.ts", revealLine: null, revealRequestId: 1 },
];
const availability = { browser: false, diff: true, files: false, terminal: true, mcp: true, qlix: true };

const mount = (overrides: Partial<RightPanelTabsProps> = {}) => {
  const host = document.createElement("div");
  document.body.append(host);
  const props: RightPanelTabsProps = {
    mode: "inline",
    maximized: false,
    surfaces,
    activeSurfaceId: "diff",
    onActivate: vi.fn(),
    onCloseSurface: vi.fn(),
    onCloseOtherSurfaces: vi.fn(),
    onCloseSurfacesToRight: vi.fn(),
    onCloseAllSurfaces: vi.fn(),
    onCopyFilePath: vi.fn(),
    onAdd: vi.fn(),
    availability,
    offeredKinds: new Set(["browser", "diff", "files"]),
    content: { kind: "diff", key: "k", render: () => <p data-testid="diff-content">diff here</p> },
    ...overrides,
  };
  const dispose = render(() => <RightPanelTabs {...props} />, host);
  return { host, props, dispose: () => (dispose(), host.remove()) };
};

describe("RightPanelTabs", () => {
  let cleanup = () => undefined as void;
  afterEach(() => cleanup());

  it("shows one tab per surface, marks the active one and shows its content", () => {
    const view = mount();
    cleanup = view.dispose;
    const tabs = [...view.host.querySelectorAll("[role='tab']")];
    expect(tabs.map((tab) => tab.textContent)).toEqual(["Diff", "a.ts"]);
    expect(tabs.map((tab) => tab.getAttribute("data-active-tab"))).toEqual(["true", "false"]);
    expect(view.host.querySelector("[data-testid='diff-content']")).not.toBeNull();
  });

  it("beside the chat and in the sheet of a narrow window, keeps its strip clear of the caption buttons the page draws for a frameless desktop window", () => {
    const strip = (mode: RightPanelTabsProps["mode"]) => {
      const view = mount({ mode });
      const classes = view.host.querySelector("[data-testid='right-panel-tabs'] > div")!.className;
      view.dispose();
      return classes.includes("pe-[140px]");
    };
    expect(strip("inline")).toBe(false);
    const global = globalThis as { desktopBridge?: unknown };
    global.desktopBridge = { windowControls: { isMaximized: () => false, onMaximizedChange: () => () => undefined } };
    try {
      expect(strip("inline")).toBe(true);
      // the sheet slides in from the right over the whole height: its strip lies under the caption buttons too
      expect(strip("sheet")).toBe(true);
    } finally {
      delete global.desktopBridge;
    }
  });

  it("activates on click and closes on a middle click", () => {
    const view = mount();
    cleanup = view.dispose;
    const fileTab = view.host.querySelector<HTMLElement>("[data-surface-id='file:src/a.ts']")!;
    fileTab.click();
    expect(view.props.onActivate).toHaveBeenCalledWith("file:src/a.ts");
    fileTab.dispatchEvent(new MouseEvent("auxclick", { button: 1, bubbles: true }));
    expect(view.props.onCloseSurface).toHaveBeenCalledWith("file:src/a.ts");
  });

  it("without the desktop bridge a right click opens no menu and leaves the event alone", () => {
    const view = mount();
    cleanup = view.dispose;
    const event = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
    view.host.querySelector("[data-surface-id='diff']")!.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(false);
    expect(view.props.onCloseSurface).not.toHaveBeenCalled();
  });

  it("with nothing active offers the picker; unavailable cards are dimmed and do nothing", () => {
    const view = mount({ activeSurfaceId: null, surfaces: [], content: null });
    cleanup = view.dispose;
    expect(view.host.textContent).toContain("Open a surface");
    expect(view.host.textContent).toContain("Choose what to show in the right panel.");
    expect(view.host.querySelector("[data-testid='right-panel-add']")).toBeNull();
    const browser = view.host.querySelector<HTMLElement>("[data-surface-card='browser']")!;
    expect(browser.getAttribute("aria-disabled")).toBe("true");
    browser.click();
    expect(view.props.onAdd).not.toHaveBeenCalled();
    view.host.querySelector<HTMLElement>("[data-surface-card='diff']")!.click();
    expect(view.props.onAdd).toHaveBeenCalledWith("diff");
    expect(view.host.querySelector("[data-surface-card='terminal']")).toBeNull();
  });
});
