// Known skills named in text ("$name") shown as chips, in chat Markdown and in plain text alike.
import BoxIcon from "lucide-solid/icons/box";
import { For, type JSX } from "solid-js";
import { cn } from "../../lib/cn.ts";
import { CHAT_INLINE_CHIP_CLASS_NAME, CHAT_INLINE_CHIP_LABEL_CLASS_NAME, COMPOSER_INLINE_CHIP_ICON_CLASS_NAME, SKILL_CHIP_TONE_CLASS_NAME } from "./chipStyles.ts";
import { formatProviderSkillDisplayName, splitSkillInlineText, type InlineSkill } from "./inlineSkills.ts";

export function SkillChip(props: { label: string; rawText: string }): JSX.Element {
  return (
    <span class="inline-flex align-middle leading-none" data-markdown-copy={props.rawText}>
      <span class={cn(CHAT_INLINE_CHIP_CLASS_NAME, SKILL_CHIP_TONE_CLASS_NAME)}>
        <span aria-hidden="true" class={COMPOSER_INLINE_CHIP_ICON_CLASS_NAME}>
          <BoxIcon class="size-full" />
        </span>
        <span class={CHAT_INLINE_CHIP_LABEL_CLASS_NAME}>{props.label}</span>
      </span>
    </span>
  );
}

/** Plain text with the known skills it names shown as chips. */
export function SkillInlineText(props: { readonly text: string; readonly skills: ReadonlyArray<InlineSkill> }): JSX.Element {
  return (
    <For each={splitSkillInlineText(props.text, props.skills)}>
      {(segment) => (segment.kind === "skill" ? <SkillChip label={formatProviderSkillDisplayName(segment.skill)} rawText={segment.rawText} /> : segment.text)}
    </For>
  );
}
