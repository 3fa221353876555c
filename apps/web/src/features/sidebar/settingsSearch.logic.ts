// What choosing a settings search result does, and when "/" may take the focus to the search: rules without a view.
import { settingsSearchDestination, type SettingsSearchItem } from "../settings/index.ts";

export type SettingsSearchChoice =
  | { readonly kind: "open-qlix-accounts" }
  /** The page already shows this destination as its hash: jump to the element again. */
  | { readonly kind: "jump"; readonly elementId: string }
  | { readonly kind: "navigate"; readonly to: string };

export function planSettingsSearchChoice(item: SettingsSearchItem, route: { readonly pathname: string; readonly hash: string }): SettingsSearchChoice {
  if (item.action === "open-qlix-accounts") return { kind: "open-qlix-accounts" };
  const elementId = settingsSearchDestination(item);
  if (route.pathname === item.to && route.hash.replace(/^#/, "") === elementId) return { kind: "jump", elementId };
  return { kind: "navigate", to: `${item.to}#${elementId}` };
}

/** The next highlighted result for an arrow key, wrapping at both ends. */
export const moveSettingsSearchHighlight = (index: number, count: number, step: 1 | -1): number =>
  count === 0 ? 0 : (((index + step) % count) + count) % count;

const FIELD_SELECTOR = "input, textarea, select, [contenteditable]:not([contenteditable='false'])";
const OVERLAY_SELECTOR = "[role='dialog'], [role='alertdialog'], [aria-modal='true'], [role='menu'], [role='listbox'], [data-kit-portal]";

/** Whether a "/" key-down belongs to the settings search rather than to what has the focus. */
export function isSettingsSearchShortcut(event: Pick<KeyboardEvent, "key" | "metaKey" | "ctrlKey" | "altKey" | "defaultPrevented">, focused: Element | null): boolean {
  if (event.key !== "/" || event.metaKey || event.ctrlKey || event.altKey || event.defaultPrevented) return false;
  if (!focused || focused === document.body) return true;
  if (focused.matches(FIELD_SELECTOR) || (focused instanceof HTMLElement && focused.isContentEditable)) return false;
  return focused.closest(OVERLAY_SELECTOR) === null;
}
