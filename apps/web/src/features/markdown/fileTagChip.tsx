// The file or folder icon of a path and the chip content that shows it with its label: shared by the composer's
// inline chips and the reply's file links, so it stays out of the Markdown parser's chunk.
import FileIcon from "lucide-solid/icons/file";
import FolderIcon from "lucide-solid/icons/folder";
import { createMemo, Show, type JSX } from "solid-js";
import { cn } from "../../lib/cn.ts";
import { CHAT_INLINE_CHIP_LABEL_CLASS_NAME, COMPOSER_INLINE_CHIP_ICON_CLASS_NAME, COMPOSER_INLINE_CHIP_LABEL_CLASS_NAME, fileIconColor } from "./chipStyles.ts";
import { useChatMarkdownServices } from "./markdownServices.ts";
import { inferEntryKindFromPath } from "./pathHelpers.logic.ts";

export function RavuviEntryIcon(props: { pathValue: string; kind: "file" | "directory"; theme: "light" | "dark"; class?: string }): JSX.Element {
  const services = useChatMarkdownServices();
  services.ensureFileIconSprite?.();
  const icon = createMemo(() => (props.kind === "directory" ? null : (services.resolveFileIcon?.(props.pathValue, props.kind) ?? null)));
  return (
    <Show
      when={icon()}
      fallback={
        props.kind === "directory" ? (
          <FolderIcon class={cn("size-4 text-icon-muted", props.class)} />
        ) : (
          <FileIcon class={cn("size-4 text-icon-muted", props.class)} />
        )
      }
    >
      {(resolved) => (
        <svg
          aria-hidden="true"
          width="16"
          height="16"
          data-ravuvi-icon={resolved().name}
          data-icon-token={resolved().token}
          class={cn("size-4 shrink-0", props.class)}
          style={{ color: fileIconColor(resolved().token, props.theme) }}
        >
          <use href={`#${resolved().name}`} />
        </svg>
      )}
    </Show>
  );
}

export function FileTagChipContent(props: { path: string; label: string; theme: "light" | "dark"; selectable: boolean }): JSX.Element {
  return (
    <>
      <RavuviEntryIcon pathValue={props.path} kind={inferEntryKindFromPath(props.path)} theme={props.theme} class={COMPOSER_INLINE_CHIP_ICON_CLASS_NAME} />
      <span class={props.selectable ? CHAT_INLINE_CHIP_LABEL_CLASS_NAME : COMPOSER_INLINE_CHIP_LABEL_CLASS_NAME}>{props.label}</span>
    </>
  );
}
