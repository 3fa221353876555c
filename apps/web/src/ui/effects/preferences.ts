// The page-wide preferences every effect follows, one shared reactive source each: a sidebar mounts many orbs
// and none of them should watch the document itself. Each is created on first read and lives as long as the page.
import { type Accessor, createRoot, createSignal } from "solid-js";
import { watchDecorativeMotionRest } from "./decorativeMotion.ts";

let reducedMotion: Accessor<boolean> | undefined;
let appearance: Accessor<"light" | "dark"> | undefined;
let motionResting: Accessor<boolean> | undefined;

/** Whether the user prefers reduced motion, live; false where media queries are unavailable. */
export function prefersReducedMotion(): boolean {
  if (!reducedMotion) {
    reducedMotion = createRoot(() => {
      const query = typeof window !== "undefined" && typeof window.matchMedia === "function" ? window.matchMedia("(prefers-reduced-motion: reduce)") : undefined;
      const [matches, setMatches] = createSignal(query?.matches ?? false);
      query?.addEventListener("change", (event) => setMatches(event.matches));
      return matches;
    });
  }
  return reducedMotion();
}

/** "dark" while the document element has the class `dark` (the theme code sets it), else "light". */
export function resolvedAppearance(): "light" | "dark" {
  if (!appearance) {
    appearance = createRoot(() => {
      if (typeof document === "undefined") return () => "light" as const;
      const read = (): "light" | "dark" => (document.documentElement.classList.contains("dark") ? "dark" : "light");
      const [value, setValue] = createSignal(read());
      new MutationObserver(() => setValue(read())).observe(document.documentElement, { attributes: true, attributeFilter: ["class"] });
      return value;
    });
  }
  return appearance();
}

/** Whether endless decorative motion rests (an idle, unfocused or hidden window), live; false without a document. */
export function decorativeMotionResting(): boolean {
  if (!motionResting) {
    motionResting = createRoot(() => {
      if (typeof document === "undefined") return () => false;
      const [value, setValue] = createSignal(false);
      watchDecorativeMotionRest(setValue);
      return value;
    });
  }
  return motionResting();
}
