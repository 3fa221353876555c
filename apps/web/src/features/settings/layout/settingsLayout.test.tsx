import { cleanup, fireEvent, render, screen } from "@solidjs/testing-library";
import { createSignal } from "solid-js";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const motion = vi.hoisted(() => ({ reduced: false }));
vi.mock("../../../ui/effects/preferences.ts", () => ({ prefersReducedMotion: () => motion.reduced }));

import { createRelativeTimeTick } from "./relativeTimeTick.ts";
import { scrollAndFocusSettingsTarget, SETTINGS_SEARCH_PULSE_CLASS } from "./scrollAndFocus.ts";
import { SettingsSearchTargetProvider, type SettingsSearchTarget } from "./searchTarget.tsx";
import { SettingResetButton, SettingsIconButton } from "./SettingsIconButton.tsx";
import { SettingsRow } from "./SettingsRow.tsx";
import { SettingsSection } from "./SettingsSection.tsx";

const scrollIntoView = vi.fn();
beforeEach(() => {
  motion.reduced = false;
  scrollIntoView.mockReset();
  Element.prototype.scrollIntoView = scrollIntoView;
});
afterEach(cleanup);

describe("the jump to a setting", () => {
  it("centres the row smoothly, focuses it and pulses until it loses focus", () => {
    render(() => <div id="row" tabindex="-1" data-testid="row" />);
    const row = screen.getByTestId("row");
    scrollAndFocusSettingsTarget(row);
    expect(scrollIntoView).toHaveBeenCalledWith({ block: "center", behavior: "smooth" });
    expect(scrollIntoView.mock.contexts[0]).toBe(row);
    expect(document.activeElement).toBe(row);
    expect(row.classList.contains(SETTINGS_SEARCH_PULSE_CLASS)).toBe(true);
    row.blur();
    expect(row.classList.contains(SETTINGS_SEARCH_PULSE_CLASS)).toBe(false);
  });

  it("scrolls a section by its header, and with reduced motion jumps without smoothness or pulse", () => {
    motion.reduced = true;
    render(() => (
      <section tabindex="-1" data-testid="section">
        <div data-testid="header" />
        <div />
      </section>
    ));
    const section = screen.getByTestId("section");
    section.classList.add(SETTINGS_SEARCH_PULSE_CLASS);
    scrollAndFocusSettingsTarget(section);
    expect(scrollIntoView.mock.contexts[0]).toBe(screen.getByTestId("header"));
    expect(scrollIntoView).toHaveBeenCalledWith({ block: "center", behavior: "auto" });
    expect(document.activeElement).toBe(section);
    expect(section.classList.contains(SETTINGS_SEARCH_PULSE_CLASS)).toBe(false);
  });

  it("is done by the row or section whose id is the target, which then reports it handled", () => {
    const [targetId, setTargetId] = createSignal<string | null>(null);
    const handled = vi.fn();
    const target: SettingsSearchTarget = {
      get targetId() {
        return targetId();
      },
      onTargetHandled: handled,
    };
    render(() => (
      <SettingsSearchTargetProvider target={target}>
        <SettingsSection title="General" id="general">
          <SettingsRow id="time-format" title="Time format" description="How times read." />
          <SettingsRow id="new-threads" title="New threads" description="Where new threads start." />
        </SettingsSection>
      </SettingsSearchTargetProvider>
    ));
    expect(handled).not.toHaveBeenCalled();
    setTargetId("new-threads");
    expect(handled).toHaveBeenCalledTimes(1);
    expect(document.activeElement?.id).toBe("new-threads");
    setTargetId("general");
    expect(handled).toHaveBeenCalledTimes(2);
    expect(document.activeElement?.tagName).toBe("SECTION");
    // a target that no element carries (a row hidden in this mode) is left for later
    setTargetId("start-from-origin");
    expect(handled).toHaveBeenCalledTimes(2);
  });
});

describe("settings rows and sections", () => {
  it("shows a status line and a control only when they hold something", () => {
    render(() => (
      <>
        <SettingsRow title="Empty" description="No status." status="" control={false} />
        <SettingsRow title="Full" description="With status." status="Last synced now" control={<button type="button">Go</button>} />
      </>
    ));
    const rows = document.querySelectorAll("[data-slot='settings-row']");
    expect(rows[0]!.querySelector("[data-slot='settings-row-status']")).toBeNull();
    expect(rows[0]!.querySelector("button")).toBeNull();
    expect(rows[1]!.querySelector("[data-slot='settings-row-status']")?.textContent).toBe("Last synced now");
    expect(screen.getByRole("button", { name: "Go" })).toBeTruthy();
  });

  it("keeps the other sections working when one section's content throws", () => {
    const Broken = () => {
      throw new Error("boom");
    };
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    render(() => (
      <>
        <SettingsSection title="Broken">
          <Broken />
        </SettingsSection>
        <SettingsSection title="Fine">
          <SettingsRow title="Still here" description="Works." />
        </SettingsSection>
      </>
    ));
    expect(screen.getByRole("alert").textContent).toContain("Couldn't render this section.");
    expect(screen.getByRole("heading", { name: "Still here" })).toBeTruthy();
  });

  it("resets without the click reaching the row", () => {
    const reset = vi.fn();
    const rowClick = vi.fn();
    render(() => (
      <div onClick={rowClick}>
        <SettingResetButton label="time format" onClick={reset} />
      </div>
    ));
    fireEvent.click(screen.getByRole("button", { name: "Reset time format to default" }));
    expect(reset).toHaveBeenCalledTimes(1);
    expect(rowClick).not.toHaveBeenCalled();
  });
});

describe("the relative-time clock", () => {
  it("ticks at its interval while its owner lives", () => {
    vi.useFakeTimers({ now: 1_000 });
    try {
      let now!: () => number;
      const { unmount } = render(() => {
        now = createRelativeTimeTick(5_000);
        return null;
      });
      expect(now()).toBe(1_000);
      vi.advanceTimersByTime(4_999);
      expect(now()).toBe(1_000);
      vi.advanceTimersByTime(1);
      expect(now()).toBe(6_000);
      unmount();
      expect(vi.getTimerCount()).toBe(0);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("an icon button that cannot act", () => {
  it("says why on a focusable wrapper while disabled, and is a plain button otherwise", () => {
    const [disabled, setDisabled] = createSignal(true);
    const onClick = vi.fn();
    render(() => (
      <SettingsIconButton label="Add keybinding" disabled={disabled()} disabledReason="vm is not connected." onClick={onClick}>
        <span>+</span>
      </SettingsIconButton>
    ));
    const wrapper = document.querySelector<HTMLElement>("[data-slot='disabled-reason']")!;
    expect(wrapper.getAttribute("aria-label")).toBe("vm is not connected.");
    expect(wrapper.tabIndex).toBe(0);
    expect(screen.getByRole("button", { name: "Add keybinding" }).hasAttribute("disabled")).toBe(true);
    setDisabled(false);
    expect(document.querySelector("[data-slot='disabled-reason']")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Add keybinding" }));
    expect(onClick).toHaveBeenCalledTimes(1);
  });
});
