// The two code themes of the interface (code cards, diffs). Built from the bundled GitHub themes under our own
// names, so everything that names a theme says `ravuvi-light` or `ravuvi-dark`.
import type { ThemeRegistration } from "shiki/core";

export type DiffThemeName = "ravuvi-light" | "ravuvi-dark";

export function resolveDiffThemeName(appearance: "light" | "dark"): DiffThemeName {
  return appearance === "dark" ? "ravuvi-dark" : "ravuvi-light";
}

export async function loadRavuviThemes(): Promise<ThemeRegistration[]> {
  const [light, dark] = await Promise.all([import("shiki/themes/github-light.mjs"), import("shiki/themes/github-dark.mjs")]);
  return [
    { ...(light.default as ThemeRegistration), name: "ravuvi-light", displayName: "Ravuvi Light" },
    { ...(dark.default as ThemeRegistration), name: "ravuvi-dark", displayName: "Ravuvi Dark" },
  ];
}
