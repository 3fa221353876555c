// The jump to a setting: scroll it to the middle, focus it, and pulse its outline twice so the eye finds it.
import { prefersReducedMotion } from "../../../ui/effects/preferences.ts";
import "./settingsLayout.css";

export const SETTINGS_SEARCH_PULSE_CLASS = "settings-search-target-pulse";

export function scrollAndFocusSettingsTarget(element: HTMLElement): void {
  const reduced = prefersReducedMotion();
  // a section scrolls by its header, so a long section does not centre its middle
  const scrolled = element.tagName === "SECTION" && element.firstElementChild instanceof HTMLElement ? element.firstElementChild : element;
  scrolled.scrollIntoView({ block: "center", behavior: reduced ? "auto" : "smooth" });
  element.focus({ preventScroll: true });
  element.classList.remove(SETTINGS_SEARCH_PULSE_CLASS);
  if (reduced) return;
  void element.offsetWidth; // a fresh layout restarts the animation when the class comes back
  element.classList.add(SETTINGS_SEARCH_PULSE_CLASS);
  element.addEventListener("blur", () => element.classList.remove(SETTINGS_SEARCH_PULSE_CLASS), { once: true });
}
