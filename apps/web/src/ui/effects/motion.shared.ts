// Class names and timings shared by the motion pieces and their stylesheet (motion.css).
export const SHIMMER_TEXT_CLASS = "t-shimmer";
export const SUCCESS_CHECK_CLASS = "t-success-check";
export const SUCCESS_CHECK_PATH = "M5 12.5l4.6 4.6L19 7.6";
export const THINKING_STATUS_CLASS = "t-think";
export const THINKING_STATUS_EXIT_CLASS = "t-think-text is-exit";
export const THINKING_STATUS_LIVE_CLASS = "t-think-text is-live";
export const THINKING_STATUS_SHIMMER_CLASS = "is-shimmer";
export const THINKING_STATUS_ENTER_CLASS = "is-enter-start";
/** Equal to the stylesheet's --think-swap and --think-gap. */
export const THINKING_STATUS_SWAP_MS = 150;
export const THINKING_STATUS_GAP_MS = 50;
export const CONFETTI_CANVAS_CLASS = "pointer-events-none absolute inset-0 size-full";
export const CONFETTI_ANCHORED_CANVAS_CLASS = "pointer-events-none";
