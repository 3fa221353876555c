// The chip views of the prompt editor's tokens.
import SquareTerminalIcon from "lucide-solid/icons/square-terminal";
import { For, Show, type JSX } from "solid-js";
import { cn } from "../../../lib/cn.ts";
import {
  buildTerminalContextPreviewTitle,
  formatTerminalContextLabel as formatContextLabel,
  hasTerminalContextText,
  normalizeTerminalContextText,
} from "../../../lib/terminalContext.ts";
import type { TerminalContextDraft } from "../drafts/composerDraftState.ts";
import {
  COMPOSER_INLINE_CHIP_CLASS_NAME,
  COMPOSER_INLINE_CHIP_ICON_CLASS_NAME,
  COMPOSER_INLINE_CHIP_LABEL_CLASS_NAME,
  COMPOSER_INLINE_SKILL_CHIP_CLASS_NAME,
  COMPOSER_INLINE_SKILL_CHIP_LABEL_CLASS_NAME,
  SKILL_CHIP_ICON_SVG,
} from "../../../ui/chips/composerInlineChip.ts";
import { FileTagChipContent } from "../../markdown/index.ts";
import { Tooltip, TooltipPopup, TooltipTrigger } from "../../../ui/popups/tooltip.tsx";
import type { ComposerTokenDecorators } from "./composerInlineTokenNodes.ts";
import type { ViewDecorator } from "../../../ui/editorHost/EditorDecorators.tsx";

export const CHIP_TOOLTIP_CLASS = "max-w-120 whitespace-normal leading-tight";

export const basenameOfPath = (path: string): string => path.slice(path.lastIndexOf("/") + 1);

const documentTheme = (): "light" | "dark" => (document.documentElement.classList.contains("dark") ? "dark" : "light");

export function ComposerMentionChip(props: { path: string }): JSX.Element {
  // Read when the chip is made: a chip is rebuilt whenever its node is.
  const theme = documentTheme();
  return (
    <Tooltip>
      <TooltipTrigger
        render={(trigger) => (
          <span {...trigger} class={COMPOSER_INLINE_CHIP_CLASS_NAME} contentEditable={false} spellcheck={false} data-composer-mention-chip="true" />
        )}
      >
        <FileTagChipContent path={props.path} label={basenameOfPath(props.path)} theme={theme} selectable={false} />
      </TooltipTrigger>
      <TooltipPopup side="top" class={`${CHIP_TOOLTIP_CLASS} wrap-anywhere`}>
        {props.path}
      </TooltipPopup>
    </Tooltip>
  );
}

export function ComposerSkillChip(props: { label: string; description: string | null }): JSX.Element {
  const chip = (extra: Record<string, unknown> = {}) => (
    <span {...extra} class={COMPOSER_INLINE_SKILL_CHIP_CLASS_NAME} contentEditable={false} spellcheck={false} data-composer-skill-chip="true">
      <span aria-hidden="true" class={COMPOSER_INLINE_CHIP_ICON_CLASS_NAME} innerHTML={SKILL_CHIP_ICON_SVG} />
      <span class={COMPOSER_INLINE_SKILL_CHIP_LABEL_CLASS_NAME}>{props.label}</span>
    </span>
  );
  if (!props.description) return chip();
  return (
    <Tooltip>
      <TooltipTrigger render={(trigger) => chip(trigger)} />
      <TooltipPopup side="top" class={CHIP_TOOLTIP_CLASS}>
        {props.description}
      </TooltipPopup>
    </Tooltip>
  );
}

/** "Terminal 1 lines 3-5", "Terminal 1 line 3". */
export const formatTerminalContextLabel = (context: TerminalContextDraft): string => formatContextLabel(context);

/** A draft's terminal context: icon and label; its lines in the tooltip, or how to renew it once it has expired. */
export function ComposerPendingTerminalContextChip(props: { context: TerminalContextDraft }): JSX.Element {
  const label = () => formatContextLabel(props.context);
  const expired = () => !hasTerminalContextText(props.context);
  return (
    <Tooltip>
      <TooltipTrigger
        render={(trigger) => (
          <span
            {...trigger}
            class={cn(COMPOSER_INLINE_CHIP_CLASS_NAME, expired() && "border-destructive/40 bg-destructive/8 text-destructive")}
            contentEditable={false}
            spellcheck={false}
            data-composer-terminal-chip="true"
            data-terminal-context-expired={expired() ? "true" : undefined}
          />
        )}
      >
        <SquareTerminalIcon class={COMPOSER_INLINE_CHIP_ICON_CLASS_NAME} />
        <span class={COMPOSER_INLINE_CHIP_LABEL_CLASS_NAME}>{label()}</span>
      </TooltipTrigger>
      <TooltipPopup side="top" class="max-w-[320px] whitespace-pre-wrap leading-tight">
        {expired() ? `Terminal context expired. Remove and re-add ${label()} to include it in your message.` : normalizeTerminalContextText(props.context.text)}
      </TooltipPopup>
    </Tooltip>
  );
}

/** Draft contexts as a wrapping row of chips, labelled with their previews; nothing without contexts. */
export function ComposerPendingTerminalContexts(props: { contexts: readonly TerminalContextDraft[] }): JSX.Element {
  return (
    <Show when={props.contexts.length > 0}>
      <div
        class="mb-1.5 flex flex-wrap gap-1.5"
        data-composer-terminal-contexts=""
        aria-label={buildTerminalContextPreviewTitle(props.contexts) ?? undefined}
      >
        <For each={props.contexts}>{(context) => <ComposerPendingTerminalContextChip context={context} />}</For>
      </div>
    </Show>
  );
}

export const VIEW_TOKEN_DECORATORS: ComposerTokenDecorators<ViewDecorator> = {
  mention: (path) => () => <ComposerMentionChip path={path} />,
  skill: (label, description) => () => <ComposerSkillChip label={label} description={description} />,
  terminalContext: (context) => () => <ComposerPendingTerminalContextChip context={context} />,
};
