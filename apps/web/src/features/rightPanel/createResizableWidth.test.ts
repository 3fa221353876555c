import { createRoot, createSignal } from "solid-js";
import { afterEach, describe, expect, it, vi } from "vitest";
import { createResizableWidth } from "./createResizableWidth.ts";
import { getPreviewPanelMaxWidth, PANEL_WIDTH_STORAGE_KEY } from "./panelWidth.logic.ts";

const storageWith = (stored: string | null) => {
  const items = new Map<string, string>(stored === null ? [] : [[PANEL_WIDTH_STORAGE_KEY, stored]]);
  return {
    getItem: vi.fn((key: string) => items.get(key) ?? null),
    setItem: vi.fn((key: string, value: string) => void items.set(key, value)),
  };
};

const mount = (options: { stored?: string | null; setting?: number | null; innerWidth?: number } = {}) => {
  Object.defineProperty(window, "innerWidth", { configurable: true, value: options.innerWidth ?? 1200 });
  const storage = storageWith(options.stored ?? null);
  const onCommit = vi.fn();
  const [setting, setSetting] = createSignal<number | null>(options.setting ?? null);
  let dispose = () => undefined as void;
  const width = createRoot((disposeRoot) => {
    dispose = disposeRoot;
    return createResizableWidth({
      storageKey: PANEL_WIDTH_STORAGE_KEY,
      defaultWidth: 540,
      minWidth: 360,
      maxWidth: getPreviewPanelMaxWidth,
      edge: "left",
      value: setting,
      onCommit,
      storage,
    });
  });
  return { width, storage, onCommit, setSetting, dispose };
};

// jsdom has no PointerEvent: a mouse event carries the fields the handle reads.
const pointer = (type: string, clientX: number) => Object.assign(new MouseEvent(type, { clientX, button: 0, bubbles: true }), { pointerId: 1 });

describe("createResizableWidth", () => {
  let current: ReturnType<typeof mount> | null = null;
  afterEach(() => current?.dispose());

  it.each([
    ["a stored 5000 on a 1200 px window", { stored: "5000" }, 840],
    ["a stored text that is no number", { stored: "abc" }, 540],
    ["nothing stored", {}, 540],
    ["the synchronised setting before the stored width", { stored: "700", setting: 400 }, 400],
  ] as const)("%s shows %i px", (_name, options, expected) => {
    current = mount(options);
    expect(current.width.width()).toBe(expected);
  });

  it("a drag 100 px to the left from 540 writes 640 once", () => {
    current = mount();
    const handle = document.createElement("div");
    handle.addEventListener("pointerdown", (event) => current!.width.onPointerDown(event as PointerEvent));
    handle.dispatchEvent(pointer("pointerdown", 800));
    window.dispatchEvent(pointer("pointermove", 750));
    window.dispatchEvent(pointer("pointermove", 700));
    window.dispatchEvent(pointer("pointerup", 700));
    expect(current.width.width()).toBe(640);
    expect(current.storage.setItem).toHaveBeenCalledOnce();
    expect(current.storage.setItem).toHaveBeenCalledWith(PANEL_WIDTH_STORAGE_KEY, "640");
    expect(current.onCommit).toHaveBeenCalledExactlyOnceWith(640);
    expect(document.body.style.cursor).toBe("");
  });

  it("an interrupted drag returns to 540 and writes nothing", async () => {
    current = mount();
    const handle = document.createElement("div");
    handle.addEventListener("pointerdown", (event) => current!.width.onPointerDown(event as PointerEvent));
    handle.dispatchEvent(pointer("pointerdown", 800));
    window.dispatchEvent(pointer("pointermove", 700));
    await new Promise((resolve) => requestAnimationFrame(resolve));
    expect(current.width.width()).toBe(640);
    window.dispatchEvent(pointer("pointercancel", 700));
    expect(current.width.width()).toBe(540);
    expect(current.storage.setItem).not.toHaveBeenCalled();
    expect(current.onCommit).not.toHaveBeenCalled();
  });

  it("a later change of the synchronised setting replaces the width", () => {
    current = mount({ stored: "600" });
    expect(current.width.width()).toBe(600);
    current.setSetting(720);
    expect(current.width.width()).toBe(720);
  });
});
