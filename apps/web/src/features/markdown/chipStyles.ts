// The chrome actions of code cards and tables, the file icon colours, and the inline chip look the composer owns
// (one look for every chip, in messages and in the prompt).
import { buttonVariants } from "../../ui/controls/button.tsx";

export { fileIconColor } from "../../ui/fileIcons/fileIconColors.ts";

/**
 * The kit's small ghost icon button, resolved once: code cards and tables draw plain buttons with it, since a
 * long reply holds hundreds of them and each kit button would resolve its classes again.
 */
export const CHROME_ACTION_CLASS = buttonVariants({ variant: "ghost", size: "icon-xs", className: "chat-markdown-chrome-action" });

export {
  CHAT_INLINE_CHIP_CLASS_NAME,
  CHAT_INLINE_CHIP_LABEL_CLASS_NAME,
  COMPOSER_INLINE_CHIP_ICON_CLASS_NAME,
  COMPOSER_INLINE_CHIP_LABEL_CLASS_NAME,
  SKILL_CHIP_TONE_CLASS_NAME,
} from "../../ui/chips/composerInlineChip.ts";
