// A file's icon from our sprite in its family's colour: as a Solid view, and as a plain element for views that
// draw their own DOM (the diff's file headers).
import { createMemo, Show, type JSX } from "solid-js";
import { cn } from "../../lib/cn.ts";
import { fileIconColor } from "./fileIconColors.ts";
import { ensureRavuviIconSprite, resolveRavuviIconForEntry } from "./fileIcons.ts";

export function FileTypeIcon(props: { readonly path: string; readonly theme: "light" | "dark"; readonly class?: string }): JSX.Element {
  ensureRavuviIconSprite();
  const icon = createMemo(() => resolveRavuviIconForEntry(props.path, "file"));
  return (
    <Show when={icon()}>
      {(resolved) => (
        <svg aria-hidden="true" width="16" height="16" data-file-icon={resolved().token} class={cn("size-4 shrink-0", props.class)} style={{ color: fileIconColor(resolved().token, props.theme) }}>
          <use href={`#${resolved().name}`} />
        </svg>
      )}
    </Show>
  );
}

const SVG = "http://www.w3.org/2000/svg";

export function createFileTypeIconElement(path: string, theme: "light" | "dark", size = 14): SVGSVGElement | null {
  const icon = resolveRavuviIconForEntry(path, "file");
  if (!icon) return null;
  ensureRavuviIconSprite();
  const svg = document.createElementNS(SVG, "svg");
  svg.setAttribute("aria-hidden", "true");
  svg.setAttribute("width", String(size));
  svg.setAttribute("height", String(size));
  svg.dataset.fileIcon = icon.token;
  svg.style.color = fileIconColor(icon.token, theme);
  svg.style.flexShrink = "0";
  const use = document.createElementNS(SVG, "use");
  use.setAttribute("href", `#${icon.name}`);
  svg.append(use);
  return svg;
}
