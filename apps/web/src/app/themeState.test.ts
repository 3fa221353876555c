import { createRoot } from "solid-js";
import { afterEach, expect, it } from "vitest";
import { createThemeState } from "./shellHosts.tsx";
import { setThemeHalfPreference } from "../state/theme/theme.ts";

let dispose: (() => void) | undefined;
afterEach(() => {
  dispose?.();
  localStorage.clear();
});

it("follows the theme store: the setters write through it and the resolved appearance tracks mode and mix", () => {
  const state = createRoot((done) => {
    dispose = done;
    return createThemeState();
  });
  expect(state.setThemePreference("grove")).toBe(true);
  expect(state.theme()).toBe("grove");
  expect(state.resolvedTheme()).toBe("light");
  expect(state.setThemeAppearanceMode("dark")).toBe(true);
  expect([state.appearanceMode(), state.resolvedTheme()]).toEqual(["dark", "dark"]);
  expect(document.documentElement.getAttribute("data-theme-id")).toBe("grove");
  setThemeHalfPreference("dark", "iris");
  expect(state.themeHalves()).toEqual({ dark: "iris" });
  expect(document.documentElement.getAttribute("data-theme-id")).toBe("iris");
});
