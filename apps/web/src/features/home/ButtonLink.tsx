// An in-app link drawn as a button: a plain click moves inside the interface, a modified one is the browser's.
import { splitProps, type JSX } from "solid-js";
import { buttonVariants, type ButtonSize, type ButtonVariant } from "../../ui/controls/button.tsx";
import { isInAppClick } from "./home.logic.ts";

export interface ButtonLinkProps extends Omit<JSX.AnchorHTMLAttributes<HTMLAnchorElement>, "href"> {
  readonly to: string;
  readonly navigate: (to: string) => void;
  readonly variant?: ButtonVariant;
  readonly size?: ButtonSize;
}

export function ButtonLink(props: ButtonLinkProps): JSX.Element {
  const [local, rest] = splitProps(props, ["to", "navigate", "variant", "size", "class", "onClick"]);
  return (
    <a
      {...rest}
      href={`#${local.to}`}
      data-slot="button"
      class={buttonVariants({
        ...(local.variant ? { variant: local.variant } : {}),
        ...(local.size ? { size: local.size } : {}),
        ...(local.class ? { className: local.class } : {}),
      })}
      onClick={(event) => {
        if (typeof local.onClick === "function") (local.onClick as (event: MouseEvent) => void)(event);
        if (!isInAppClick(event)) return;
        event.preventDefault();
        local.navigate(local.to);
      }}
    />
  );
}
