// The clocks every sidebar view shares: the UTC minute clock (relative labels and the parked classification read the
// same one, so the sidebar and the thread view never disagree), the held modifier keys, and the live elapsed clock
// of working threads and agents, all driven by one timer however many are on screen.
import { createSignal, onCleanup, Show, type Accessor, type JSX } from "solid-js";
import { formatWorkingDurationLabel } from "./Sidebar.logic.ts";
import { getNowMinute, subscribeNowMinute } from "../../lib/nowMinute.ts";
import {
  areShortcutModifierStatesEqual,
  shortcutModifierStateAfterKeyboardEvent,
  type ShortcutModifierState,
} from "../../lib/shortcutModifiers.ts";

/** "YYYY-MM-DDTHH:MM" in UTC, changing when the minute does. */
export function createNowMinute(): Accessor<string> {
  const [minute, setMinute] = createSignal(getNowMinute());
  const stop = subscribeNowMinute(() => setMinute(getNowMinute()));
  onCleanup(stop);
  return minute;
}

const NO_MODIFIERS: ShortcutModifierState = { metaKey: false, ctrlKey: false, altKey: false, shiftKey: false };

/** Which of Meta, Ctrl, Alt and Shift are held now; readers hear only changes of the four flags. */
export function createShortcutModifierState(): Accessor<ShortcutModifierState> {
  const [state, setState] = createSignal(NO_MODIFIERS, { equals: areShortcutModifierStatesEqual });
  const onKey = (event: KeyboardEvent) => setState((current) => shortcutModifierStateAfterKeyboardEvent(current, event));
  const onBlur = () => setState(NO_MODIFIERS);
  window.addEventListener("keydown", onKey, true);
  window.addEventListener("keyup", onKey, true);
  window.addEventListener("blur", onBlur);
  onCleanup(() => {
    window.removeEventListener("keydown", onKey, true);
    window.removeEventListener("keyup", onKey, true);
    window.removeEventListener("blur", onBlur);
  });
  return state;
}

// One timer for every elapsed clock on screen: all labels update in one batch per second.
const ELAPSED_TICK_MS = 1_000;
const tickListeners = new Set<(nowMs: number) => void>();
let tickTimer: ReturnType<typeof setInterval> | null = null;

const subscribeElapsedTick = (listener: (nowMs: number) => void): (() => void) => {
  tickListeners.add(listener);
  if (tickTimer === null) {
    tickTimer = setInterval(() => {
      const now = Date.now();
      for (const each of [...tickListeners]) each(now);
    }, ELAPSED_TICK_MS);
  }
  return () => {
    tickListeners.delete(listener);
    if (tickListeners.size === 0 && tickTimer !== null) {
      clearInterval(tickTimer);
      tickTimer = null;
    }
  };
};

/** For tests: how many clocks the shared timer drives, and whether it runs. */
export const elapsedClockTimerState = (): { readonly listeners: number; readonly running: boolean } => ({
  listeners: tickListeners.size,
  running: tickTimer !== null,
});

function LiveElapsed(props: { readonly startedMs: number; readonly class?: string | undefined }) {
  // Text is written only when it changes: past the first minute a clock changes once a minute.
  const [label, setLabel] = createSignal(formatWorkingDurationLabel(Date.now() - props.startedMs));
  const stop = subscribeElapsedTick((now) => setLabel(formatWorkingDurationLabel(now - props.startedMs)));
  onCleanup(stop);
  return (
    <span data-slot="elapsed-clock" class={`font-mono tabular-nums ${props.class ?? ""}`}>
      {label()}
    </span>
  );
}

/** How long something has been running; nothing for a missing or unreadable start. */
export function ElapsedClock(props: { readonly startedAt: string | null | undefined; readonly class?: string }): JSX.Element {
  const startedMs = () => {
    const ms = typeof props.startedAt === "string" ? Date.parse(props.startedAt) : Number.NaN;
    return Number.isFinite(ms) ? ms : null;
  };
  return (
    <Show when={startedMs()} keyed>
      {(ms) => <LiveElapsed startedMs={ms} class={props.class} />}
    </Show>
  );
}
