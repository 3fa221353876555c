// Chat Markdown: the pipeline from text to sanitised blocks, and the views of replies, plans and previews
// (code cards, tables, links, file and skill chips).

// The view itself loads in a chunk of its own (LazyChatMarkdown): importing this face never pulls in the parser.
export type { ChatMarkdownProps } from "./ChatMarkdown.tsx";
export { LazyChatMarkdown } from "./lazyChatMarkdown.ts";
export { FileTagChipContent, RavuviEntryIcon } from "./fileTagChip.tsx";
export { formatProviderSkillDisplayName, type InlineSkill } from "./inlineSkills.ts";
export { SkillInlineText } from "./skillChip.tsx";
// What the Markdown views need from the application (opening files, toasts), provided by the thread view.
export {
  BrowserPreviewUnavailableError,
  ChatMarkdownServicesProvider,
  defaultChatMarkdownServices,
  PREVIEW_ENVIRONMENT_NOT_CONNECTED,
  PREVIEW_THREAD_REQUIRED,
  PREVIEW_UNAVAILABLE_IN_RUNTIME,
  failure,
  success,
  type ChatMarkdownServices,
  type MarkdownEnvironmentActions,
  type MarkdownLocalApi,
  type MarkdownToast,
} from "./markdownServices.ts";
