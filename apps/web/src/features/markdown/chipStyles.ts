// The inline chip look shared with the composer, the chrome actions of code cards and tables, and the file
// icon colours. The composer owns the chip classes; until it exists they live here.
import { buttonVariants } from "../../ui/controls/button.tsx";

export { fileIconColor } from "../../ui/fileIcons/fileIconColors.ts";

/**
 * The kit's small ghost icon button, resolved once: code cards and tables draw plain buttons with it, since a
 * long reply holds hundreds of them and each kit button would resolve its classes again.
 */
export const CHROME_ACTION_CLASS = buttonVariants({ variant: "ghost", size: "icon-xs", className: "chat-markdown-chrome-action" });

export const CHAT_INLINE_CHIP_CLASS_NAME =
  "inline-flex max-w-full items-center gap-1 rounded-md border border-border/80 bg-secondary/60 px-1.5 py-px align-middle text-[12px] leading-[18px] font-medium text-foreground/90 no-underline";
export const CHAT_INLINE_CHIP_LABEL_CLASS_NAME = "min-w-0 truncate";
export const COMPOSER_INLINE_CHIP_ICON_CLASS_NAME = "size-[1.17em] shrink-0";
export const COMPOSER_INLINE_CHIP_LABEL_CLASS_NAME = "min-w-0 truncate select-none";
export const SKILL_CHIP_TONE_CLASS_NAME =
  "border-fuchsia-500/30 bg-fuchsia-500/10 text-fuchsia-700 dark:border-fuchsia-400/30 dark:bg-fuchsia-400/12 dark:text-fuchsia-300";

