// Class strings shared by the controls of the composer context strip.

/** A label that truncates, and while the strip is compact eases to no width and no opacity (it keeps its natural
 * width for measuring, placed out of the flow). */
export const COMPOSER_LABEL_CLASS =
  "max-w-60 truncate transition-[max-width,opacity] duration-300 data-[compact=true]:absolute data-[compact=true]:max-w-0 data-[compact=true]:opacity-0";

/** A selector shown as a static label because it cannot change. */
export const LOCKED_SELECTOR_CLASS = "inline-flex h-7 min-w-0 items-center gap-1.5 px-2 text-muted-foreground/80 text-xs [&_svg]:size-3.5 [&_svg]:shrink-0";
