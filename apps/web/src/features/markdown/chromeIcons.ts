// The icons of code cards' and tables' actions, each drawn once and copied where used: a long reply holds hundreds
// of cards, and an icon component merges its props and spreads them onto a new SVG every time.
import CheckIcon from "lucide-solid/icons/check";
import CopyIcon from "lucide-solid/icons/copy";
import Maximize2Icon from "lucide-solid/icons/maximize-2";
import Minimize2Icon from "lucide-solid/icons/minimize-2";
import WrapTextIcon from "lucide-solid/icons/text-wrap";
import { createRoot, type JSX } from "solid-js";

function iconCopies(Icon: (props: Record<string, never>) => JSX.Element): () => Node {
  let drawn: Node | undefined;
  return () => {
    drawn ??= createRoot((dispose) => {
      const node = Icon({}) as unknown as Node;
      dispose();
      return node;
    });
    return drawn.cloneNode(true);
  };
}

export const checkIcon = iconCopies(CheckIcon);
export const copyIcon = iconCopies(CopyIcon);
export const maximizeIcon = iconCopies(Maximize2Icon);
export const minimizeIcon = iconCopies(Minimize2Icon);
export const wrapTextIcon = iconCopies(WrapTextIcon);
