/** The group's new list after one toggle was pressed or unpressed; always a fresh list. */
export function nextGroupValue(list: readonly string[], value: string | undefined, pressed: boolean, multiple: boolean): string[] {
  if (value === undefined) return [...list];
  if (multiple) return pressed ? [...list, value] : list.filter((entry) => entry !== value);
  return pressed ? [value] : [];
}

/** The group's one tab stop: the active toggle, else the first pressed one, else the first. */
export function toggleTabStop<T extends { value: string | undefined }>(
  toggles: readonly T[],
  active: T | undefined,
  list: readonly string[],
): T | undefined {
  if (active && toggles.includes(active)) return active;
  return toggles.find((toggle) => toggle.value !== undefined && list.includes(toggle.value)) ?? toggles[0];
}

/** The toggle group's arrow keys. */
export function toggleKeys(orientation: "horizontal" | "vertical", rtl: boolean) {
  if (orientation === "vertical") return { next: ["ArrowDown"], previous: ["ArrowUp"] };
  return rtl ? { next: ["ArrowLeft"], previous: ["ArrowRight"] } : { next: ["ArrowRight"], previous: ["ArrowLeft"] };
}
