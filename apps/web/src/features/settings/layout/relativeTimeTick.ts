// A clock for relative-time labels ("2 minutes ago"): the current time, refreshed at an interval while its owner lives.
import { createSignal, onCleanup, type Accessor } from "solid-js";

export function createRelativeTimeTick(intervalMs = 1_000): Accessor<number> {
  const [now, setNow] = createSignal(Date.now());
  const timer = setInterval(() => setNow(Date.now()), intervalMs);
  onCleanup(() => clearInterval(timer));
  return now;
}
