// Chat Markdown: the pipeline from text to sanitised blocks, and the views of replies, plans and previews
// (code cards, tables, links, file and skill chips).

export { ChatMarkdown, type ChatMarkdownProps } from "./ChatMarkdown.tsx";
export { FileTagChipContent, RavuviEntryIcon } from "./MarkdownLinks.tsx";
export { formatProviderSkillDisplayName, type InlineSkill } from "./inlineSkills.ts";
