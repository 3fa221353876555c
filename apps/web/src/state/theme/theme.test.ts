import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";

type Store = typeof import("./theme.ts");

const root = () => document.documentElement;

/** A fresh page: the module loads (and paints the stored theme) after the storage is set up. */
const load = async (stored: Record<string, string> = {}): Promise<Store> => {
  vi.resetModules();
  for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value);
  return import("./theme.ts");
};

const withDesktop = () => {
  const setTheme = vi.fn(async (_theme: string) => undefined);
  (globalThis as { desktopBridge?: unknown }).desktopBridge = { setTheme };
  return setTheme;
};

// The first import transforms the module graph; later fresh loads only evaluate it again.
beforeAll(async () => {
  await import("./theme.ts");
});

beforeEach(() => {
  localStorage.clear();
  root().removeAttribute("data-theme-id");
  root().removeAttribute("style");
  root().className = "";
});

afterEach(() => {
  delete (globalThis as { desktopBridge?: unknown }).desktopBridge;
  vi.restoreAllMocks();
});

describe("reading the stored theme", () => {
  it.each([
    ["kavricode-grove", "grove", "grove", false],
    ["kavricode-dark", "kavricode-dark", "kavricode", true],
    ["solarized", "system", null, false],
    ["ocean", "ocean", "ocean", false],
  ])("%s reads as %s and paints %s", async (stored, preference, themeId, dark) => {
    const store = await load({ "kavricode:theme": stored });
    expect(store.readThemePreference()).toBe(preference);
    expect(root().getAttribute("data-theme-id")).toBe(themeId);
    expect(root().classList.contains("dark")).toBe(dark);
  });

  it("paints the kavricode dark palette for the legacy dark id", async () => {
    await load({ "kavricode:theme": "kavricode-dark" });
    expect(root().style.getPropertyValue("--app-theme-canvas")).toBe("#000000");
    expect(root().style.getPropertyValue("--app-theme-text")).toBe("#fffaff");
  });

  it.each([
    ["false", "light"],
    ["true", "system"],
  ])("with only the legacy follow flag %s, grove's mode is %s", async (flag, mode) => {
    const store = await load({ "kavricode:theme": "grove", "kavricode:theme-follow-system": flag });
    expect(store.readAppearanceModePreference("grove")).toBe(mode);
  });

  it("answers the standard snapshot and logs once while storage cannot be read, until a write succeeds", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const getItem = vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("denied");
    });
    const store = await load();
    expect(store.getThemeSnapshot()).toMatchObject({ theme: "system", followSystem: true, appearanceMode: "system", themeHalves: null });
    store.readClientThemePreferences();
    expect(error).toHaveBeenCalledTimes(1);
    expect(error.mock.calls[0]![0]).toBe("Failed to read theme preference for kavricode:theme.");
    expect(() => store.readThemePreference()).toThrow(store.ThemeStorageError);
    getItem.mockRestore();
    expect(store.setThemePreference("iris")).toBe(true);
    expect(store.getThemeSnapshot().theme).toBe("iris");
    expect(error).toHaveBeenCalledTimes(1);
  });
});

describe("choosing", () => {
  it("ends a mix when a whole theme is chosen, and puts the mix back unchanged when the write fails", async () => {
    const mix = '{"light":"grove","dark":"iris"}';
    const store = await load({ "kavricode:theme-halves:v1": mix });
    expect(store.setThemePreference("ocean")).toBe(true);
    expect(localStorage.getItem("kavricode:theme-halves:v1")).toBeNull();

    localStorage.setItem("kavricode:theme-halves:v1", mix);
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const realSet = Storage.prototype.setItem;
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(function (this: Storage, key: string, value: string) {
      if (key === "kavricode:theme") throw new Error("quota");
      realSet.call(this, key, value);
    });
    expect(store.setThemePreference("ember")).toBe(false);
    expect(localStorage.getItem("kavricode:theme-halves:v1")).toBe(mix);
    expect(localStorage.getItem("kavricode:theme")).toBe("ocean");
    expect(error.mock.calls[0]![0]).toBe("Failed to write theme preference for kavricode:theme.");
    expect(error.mock.calls[0]![1]).toMatchObject({ operation: "write", storageKey: "kavricode:theme", theme: "ember" });
  });

  it("removes the mix key when the last half is cleared", async () => {
    const store = await load({ "kavricode:theme-halves:v1": '{"dark":"iris"}' });
    expect(store.setThemeHalfPreference("dark", null)).toBe(true);
    expect(localStorage.getItem("kavricode:theme-halves:v1")).toBeNull();
    expect(store.setThemeHalfPreference("light", "grove")).toBe(true);
    expect(JSON.parse(localStorage.getItem("kavricode:theme-halves:v1")!)).toEqual({ light: "grove" });
  });

  it("swaps the palette with transitions off for one frame, and notifies with a new snapshot", async () => {
    const frames: Array<() => void> = [];
    vi.spyOn(window, "requestAnimationFrame").mockImplementation((callback) => {
      frames.push(() => callback(0));
      return frames.length;
    });
    const store = await load();
    const before = store.getThemeSnapshot();
    expect(store.getThemeSnapshot()).toBe(before);
    const heard = vi.fn();
    const stop = store.subscribeToThemePreferenceChanges(heard);
    store.setThemeAppearanceMode("dark");
    store.setThemePreference("ember");
    expect(root().classList.contains("no-transitions")).toBe(true);
    expect(root().getAttribute("data-theme-id")).toBe("ember");
    expect(root().classList.contains("dark")).toBe(true);
    expect(root().style.getPropertyValue("--app-theme-canvas")).toBe("#120604");
    // the browser's bars take the palette's chrome colour as written, without reading style back
    const chrome = root().style.getPropertyValue("--app-theme-chrome");
    expect(chrome).not.toBe("");
    expect(document.head.querySelector<HTMLMetaElement>("meta[name='theme-color']")?.content).toBe(chrome);
    // the swap's own frame is still styled without transitions; the class goes on the frame after
    frames.splice(0).forEach((run) => run());
    expect(root().classList.contains("no-transitions")).toBe(true);
    frames.splice(0).forEach((run) => run());
    expect(root().classList.contains("no-transitions")).toBe(false);
    expect(heard).toHaveBeenCalledTimes(2);
    expect(store.getThemeSnapshot()).toMatchObject({ theme: "ember", appearanceMode: "dark", followSystem: false });
    expect(store.getThemeSnapshot()).not.toBe(before);
    stop();
  });

  it("clears every theme variable for the standard look", async () => {
    const store = await load({ "kavricode:theme": "grove" });
    expect(root().style.length).toBeGreaterThanOrEqual(57);
    store.setThemePreference("light");
    expect(root().hasAttribute("data-theme-id")).toBe(false);
    expect(Array.from({ length: root().style.length }, (_, index) => root().style.item(index)).filter((name) => name.startsWith("--app-theme-"))).toEqual([]);
  });
});

describe("the desktop shell", () => {
  it("is told each new light, dark or system answer once, and again after a failure", async () => {
    const setTheme = withDesktop();
    const store = await load({ "kavricode:theme": "grove", "kavricode:theme-appearance-mode": "light" });
    expect(setTheme.mock.calls).toEqual([["light"]]);
    store.applyStoredTheme();
    store.setThemePreference("iris");
    expect(setTheme.mock.calls).toEqual([["light"]]);
    store.setThemeAppearanceMode("system");
    expect(setTheme.mock.calls).toEqual([["light"], ["system"]]);

    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    setTheme.mockRejectedValueOnce(new Error("gone"));
    store.setThemeAppearanceMode("dark");
    await vi.waitFor(() => expect(error).toHaveBeenCalledWith("Failed to sync the dark theme to the desktop shell.", expect.objectContaining({ theme: "dark" })));
    store.applyStoredTheme();
    expect(setTheme.mock.calls.map(([theme]) => theme)).toEqual(["light", "system", "dark", "dark"]);
  });
});

describe("synced preferences", () => {
  it("change nothing unless the user configured them; otherwise replace the stored keys", async () => {
    const store = await load({ "kavricode:theme": "grove", "kavricode:theme-halves:v1": '{"dark":"iris"}' });
    const synced = { configuredByUser: false, preference: "ember", appearanceMode: "dark" as const, halves: null, customThemes: [{ id: "x" }] };
    store.applyClientThemePreferences(synced);
    expect(localStorage.getItem("kavricode:theme")).toBe("grove");

    store.applyClientThemePreferences({ ...synced, configuredByUser: true });
    expect(localStorage.getItem("kavricode:theme")).toBe("ember");
    expect(localStorage.getItem("kavricode:theme-appearance-mode")).toBe("dark");
    expect(localStorage.getItem("kavricode:theme-halves:v1")).toBeNull();
    expect(root().style.getPropertyValue("--app-theme-canvas")).toBe("#120604");
    expect(store.readClientThemePreferences()).toEqual({ ...synced, configuredByUser: true });
  });
});

describe("the browser chrome colour", () => {
  it("is taken back with a theme, so the standard look is not painted over by the old theme's colour", async () => {
    const store = await load();
    document.body.style.removeProperty("background-color");
    expect(store.setThemePreference("ember")).toBe(true);
    const painted = root().style.backgroundColor;
    expect(painted).not.toBe("");
    expect(document.body.style.backgroundColor).toBe(painted);
    expect(store.setThemePreference("system")).toBe(true);
    expect(root().hasAttribute("data-theme-id")).toBe(false);
    expect([root().style.backgroundColor, document.body.style.backgroundColor]).toEqual(["", ""]);
  });

  it("skips a transparent main surface and takes the body's colour", async () => {
    const store = await load();
    // The head is shared with the other files of this worker: start without a theme-color meta.
    for (const meta of document.head.querySelectorAll("meta[name='theme-color']")) meta.remove();
    document.body.innerHTML = `<main data-slot="sidebar-inset" style="background-color: transparent"></main>`;
    document.body.style.backgroundColor = "rgb(1, 2, 3)";
    store.syncBrowserChromeTheme();
    expect(root().style.backgroundColor).toBe("rgb(1, 2, 3)");
    const meta = document.head.querySelector<HTMLMetaElement>("meta[name='theme-color']");
    expect(meta?.content).toBe("rgb(1, 2, 3)");
    expect(meta?.getAttribute("data-dynamic-theme-color")).toBe("true");
    meta?.remove();
  });

  it("writes the colour again only when it changed", async () => {
    const store = await load();
    for (const meta of document.head.querySelectorAll("meta[name='theme-color']")) meta.remove();
    document.body.innerHTML = `<main data-slot="sidebar-inset" style="background-color: rgb(4, 5, 6)"></main>`;
    store.syncBrowserChromeTheme();
    const backgroundSetter = vi.fn();
    const own = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(root().style), "backgroundColor");
    Object.defineProperty(root().style, "backgroundColor", {
      configurable: true,
      get: () => own?.get?.call(root().style),
      set: (value: string) => {
        backgroundSetter(value);
        own?.set?.call(root().style, value);
      },
    });
    store.syncBrowserChromeTheme();
    expect(backgroundSetter).not.toHaveBeenCalled();
    (document.querySelector("main") as HTMLElement).style.backgroundColor = "rgb(7, 8, 9)";
    store.syncBrowserChromeTheme();
    expect(backgroundSetter).toHaveBeenCalledWith("rgb(7, 8, 9)");
    expect(document.head.querySelector<HTMLMetaElement>("meta[name='theme-color']")?.content).toBe("rgb(7, 8, 9)");
    delete (root().style as unknown as Record<string, unknown>)["backgroundColor"];
  });
});
