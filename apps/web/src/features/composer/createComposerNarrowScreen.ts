// The composer on a narrow screen: collapsed while it is not forced open and holds no focus; focus entering expands
// it (except inside the collapsed composer's own pending controls), and leaving it collapses it a frame later unless
// the focus went into one of the composer's popups, portalled outside it. An expand keeps the blur check off for two
// frames, while the editor takes focus.
import { createSignal, onCleanup, onMount, type Accessor } from "solid-js";
import { COMPOSER_FLOATING_LAYER_SELECTOR, MOBILE_VIEWPORT_QUERY } from "./chatComposerProps.ts";

export interface ComposerNarrowScreen {
  readonly isMobile: Accessor<boolean>;
  readonly collapsed: Accessor<boolean>;
  readonly onFocusIn: (event: FocusEvent) => void;
  readonly onFocusOut: () => void;
  readonly expand: () => void;
}

export function createComposerNarrowScreen(input: {
  readonly forceExpanded: () => boolean;
  readonly surface: () => HTMLElement | undefined;
  readonly focusEditorAtEnd: () => void;
  readonly nextFrame: (run: () => void) => number;
  readonly cancelFrame: (id: number | undefined) => void;
}): ComposerNarrowScreen {
  const [focused, setFocused] = createSignal(false);
  const [isMobile, setIsMobile] = createSignal(false);
  onMount(() => {
    const media = typeof window.matchMedia === "function" ? window.matchMedia(MOBILE_VIEWPORT_QUERY) : null;
    if (!media) return;
    setIsMobile(media.matches);
    const onChange = () => setIsMobile(media.matches);
    media.addEventListener("change", onChange);
    onCleanup(() => media.removeEventListener("change", onChange));
  });
  const collapsed = () => isMobile() && !input.forceExpanded() && !focused();
  let blurFrame: number | undefined;
  let expandInFlight = false;
  const onFocusIn = (event: FocusEvent) => {
    const target = event.target as Element | null;
    if (collapsed() && target?.closest('[data-chat-composer-collapsed-controls="true"]')) return;
    input.cancelFrame(blurFrame);
    blurFrame = undefined;
    setFocused(true);
  };
  const onFocusOut = () => {
    if (!isMobile() || expandInFlight) return;
    input.cancelFrame(blurFrame);
    blurFrame = input.nextFrame(() => {
      blurFrame = undefined;
      if (expandInFlight) return;
      const active = document.activeElement;
      if (active && (active.closest(COMPOSER_FLOATING_LAYER_SELECTOR) || input.surface()?.contains(active))) return;
      setFocused(false);
    });
  };
  const expand = () => {
    input.cancelFrame(blurFrame);
    expandInFlight = true;
    setFocused(true);
    input.nextFrame(() => {
      input.focusEditorAtEnd();
      input.nextFrame(() => (expandInFlight = false));
    });
  };
  return { isMobile, collapsed, onFocusIn, onFocusOut, expand };
}
