// Counts the collators made while a test runs: a check that a module makes none while it loads, or only one.
import { onTestFinished } from "vitest";

/** Counts every `Intl.Collator` made from now on; the test's end puts the engine's own constructor back. */
export function countCollatorsMade(): () => number {
  const Native = Intl.Collator;
  let made = 0;
  Intl.Collator = class extends Native {
    constructor(...options: ConstructorParameters<typeof Intl.Collator>) {
      super(...options);
      made += 1;
    }
  } as typeof Intl.Collator;
  onTestFinished(() => {
    Intl.Collator = Native;
  });
  return () => made;
}
