// The editors' own marks for the open-in-editor menus: single-path artwork (no gradients, masks or filters, so no
// ids to keep apart between instances), filled with the current text colour so it follows the theme. Editors the
// artwork set lacks get the generic code mark.
import type { EditorId } from "@kavri/contracts";
import SquareCodeIcon from "lucide-solid/icons/square-code";
import type { JSX } from "solid-js";
import aqua from "simple-icons/icons/aqua.svg?raw";
import clion from "simple-icons/icons/clion.svg?raw";
import cursor from "simple-icons/icons/cursor.svg?raw";
import datagrip from "simple-icons/icons/datagrip.svg?raw";
import goland from "simple-icons/icons/goland.svg?raw";
import idea from "simple-icons/icons/intellijidea.svg?raw";
import phpstorm from "simple-icons/icons/phpstorm.svg?raw";
import pycharm from "simple-icons/icons/pycharm.svg?raw";
import rider from "simple-icons/icons/rider.svg?raw";
import rubymine from "simple-icons/icons/rubymine.svg?raw";
import trae from "simple-icons/icons/trae.svg?raw";
import vscodium from "simple-icons/icons/vscodium.svg?raw";
import webstorm from "simple-icons/icons/webstorm.svg?raw";
import zed from "simple-icons/icons/zedindustries.svg?raw";
import { cn } from "../../lib/cn.ts";

/** The path of a 24 by 24 single-path SVG document. */
export const svgPathOf = (svg: string): string | null => /<path d="([^"]+)"/.exec(svg)?.[1] ?? null;

const ARTWORK: Partial<Record<EditorId, string>> = {
  aqua,
  clion,
  cursor,
  datagrip,
  goland,
  idea,
  phpstorm,
  pycharm,
  rider,
  rubymine,
  trae,
  vscodium,
  webstorm,
  zed,
};

const PATHS: Partial<Record<EditorId, string>> = Object.fromEntries(
  Object.entries(ARTWORK).flatMap(([id, svg]) => {
    const path = svgPathOf(svg!);
    return path === null ? [] : [[id, path]];
  }),
);

/** Whether `editor` has a mark of its own (else `EditorBrandIcon` draws the generic one). */
export const hasEditorMark = (editor: EditorId): boolean => PATHS[editor] !== undefined;

export function EditorBrandIcon(props: { readonly editor: EditorId; readonly class?: string }): JSX.Element {
  const path = () => PATHS[props.editor];
  return (
    <>
      {path() === undefined ? (
        <SquareCodeIcon aria-hidden="true" class={cn("size-4 text-foreground", props.class)} />
      ) : (
        <svg aria-hidden="true" viewBox="0 0 24 24" data-editor-mark={props.editor} class={cn("size-4 text-foreground", props.class)}>
          <path d={path()} fill="currentColor" />
        </svg>
      )}
    </>
  );
}
