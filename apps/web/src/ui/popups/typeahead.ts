import { createSignal, onCleanup } from "solid-js";
import { TYPEAHEAD_RESET_MS, typeaheadStep } from "./typeahead.logic.ts";

export { isTypeaheadKey } from "./typeahead.logic.ts";

/** Typeahead over a list of labels; the typed prefix clears 750 ms after the last key. */
export function createTypeahead() {
  const [prefix, setPrefix] = createSignal("");
  let timer: ReturnType<typeof setTimeout> | undefined;
  onCleanup(() => clearTimeout(timer));
  return {
    match(key: string, labels: readonly string[], from: number): number {
      clearTimeout(timer);
      timer = setTimeout(() => setPrefix(""), TYPEAHEAD_RESET_MS);
      const step = typeaheadStep(prefix(), key, labels, from);
      setPrefix(step.prefix);
      return step.index;
    },
    isTyping: () => prefix().length > 0,
  };
}
