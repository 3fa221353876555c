// One shared minute clock for every relative label on screen: a single timer, aligned to the UTC minute, that
// notifies only when the minute text changes, so a late tick neither skips nor doubles a notification.

type Listener = () => void;

const MINUTE_MS = 60_000;
const listeners = new Set<Listener>();
let timer: ReturnType<typeof setTimeout> | ReturnType<typeof setInterval> | null = null;
let storedMinute: string | null = null;

const readMinute = (): string => new Date().toISOString().slice(0, 16);

const notify = (): void => {
  frame = null;
  const next = readMinute();
  if (next === storedMinute) return;
  storedMinute = next;
  for (const listener of [...listeners]) listener();
};

// A new minute reaches the listeners at the start of the next frame of a page on screen: what they redo (every
// relative label, the sidebar's classification of each thread) then runs just before that frame's style and layout
// rather than wherever in a frame the timer fell. A page out of sight, which draws no frames, is told at once.
let frame: number | null = null;
const tick = (): void => {
  if (frame !== null) return;
  if (typeof requestAnimationFrame === "function" && typeof document !== "undefined" && document.visibilityState === "visible") {
    frame = requestAnimationFrame(notify);
  } else notify();
};

const start = (): void => {
  storedMinute = readMinute();
  const untilNextMinute = MINUTE_MS - (Date.now() % MINUTE_MS);
  timer = setTimeout(() => {
    timer = setInterval(tick, MINUTE_MS);
    tick();
  }, untilNextMinute);
};

const stop = (): void => {
  if (timer !== null) {
    clearTimeout(timer as ReturnType<typeof setTimeout>);
    clearInterval(timer as ReturnType<typeof setInterval>);
  }
  if (frame !== null) cancelAnimationFrame(frame);
  frame = null;
  timer = null;
  storedMinute = null;
};

export const subscribeNowMinute = (listener: Listener): (() => void) => {
  listeners.add(listener);
  if (listeners.size === 1 && timer === null) start();
  return () => {
    if (!listeners.delete(listener)) return;
    if (listeners.size === 0) stop();
  };
};

/** "YYYY-MM-DDTHH:MM" in UTC; the same value for every reader between two notifications. */
export const getNowMinute = (): string => (timer !== null && storedMinute !== null ? storedMinute : readMinute());
