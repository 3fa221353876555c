// The occasional quote in the middle of the status bar: one every 40 to 80 minutes, shown for 12 seconds, its next
// due time kept in browser storage so a reload neither repeats nor skips one.
import { createEffect, createSignal, on, onCleanup, type Accessor } from "solid-js";

export const AMBIENT_QUOTES = [
  "Make the next change easy to understand.",
  "Small, clear steps compound.",
  "Leave the code calmer than you found it.",
  "Clarity is a feature.",
  "A good name can replace a paragraph.",
  "Measure twice. Delete once.",
] as const;

export const AMBIENT_QUOTE_STORAGE_KEY = "kavricode:ambient-quote-next:v1";
const MINUTE = 60_000;
const SHOWN_MS = 12_000;

const nextDue = (now: number, random: () => number): number => now + 40 * MINUTE + Math.floor(random() * 40 * MINUTE);

export interface AmbientQuoteEnvironment {
  readonly storage: Pick<Storage, "getItem" | "setItem"> | null;
  readonly now: () => number;
  readonly random: () => number;
  readonly setTimer: (ms: number, run: () => void) => () => void;
}

const browserEnvironment = (): AmbientQuoteEnvironment => {
  let storage: Storage | null = null;
  try {
    storage = window.localStorage;
  } catch {
    storage = null;
  }
  return {
    storage,
    now: () => Date.now(),
    random: Math.random,
    setTimer: (ms, run) => {
      const handle = window.setTimeout(run, ms);
      return () => window.clearTimeout(handle);
    },
  };
};

/** The quote on screen, or null. Only a change of `enabled` itself restarts the schedule. */
export function createAmbientQuote(enabled: Accessor<boolean>, environment: AmbientQuoteEnvironment = browserEnvironment()): Accessor<string | null> {
  const [quote, setQuote] = createSignal<string | null>(null);
  createEffect(
    on(enabled, (on) => {
      setQuote(null);
      const { storage } = environment;
      if (!on || storage === null) return;
      let cancel: (() => void) | null = null;
      const schedule = () => {
        let due: number;
        try {
          due = Number(storage.getItem(AMBIENT_QUOTE_STORAGE_KEY));
          if (!Number.isFinite(due) || due <= 0) {
            due = nextDue(environment.now(), environment.random);
            storage.setItem(AMBIENT_QUOTE_STORAGE_KEY, String(due));
          }
        } catch {
          // Storage that refuses access turns the quotes off and nothing else.
          return;
        }
        cancel = environment.setTimer(Math.max(0, due - environment.now()), () => {
          setQuote(AMBIENT_QUOTES[Math.floor(environment.random() * AMBIENT_QUOTES.length)] ?? AMBIENT_QUOTES[0]);
          try {
            storage.setItem(AMBIENT_QUOTE_STORAGE_KEY, String(nextDue(environment.now(), environment.random)));
          } catch {
            // The next quote is then scheduled afresh.
          }
          cancel = environment.setTimer(SHOWN_MS, () => {
            setQuote(null);
            schedule();
          });
        });
      };
      schedule();
      onCleanup(() => cancel?.());
    }),
  );
  return quote;
}
