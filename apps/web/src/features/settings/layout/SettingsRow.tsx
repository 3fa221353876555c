// One setting: its title (with room for a reset button), description and status on the left, its control on the
// right on wide screens, stacked on narrow ones; anything more (a sub-row, a preview) follows below.
import { children, createSignal, Show, type JSX } from "solid-js";
import { cn } from "../../../lib/cn.ts";
import { createSettingsTargetJump } from "./searchTarget.tsx";

export interface SettingsRowProps {
  readonly title: JSX.Element;
  readonly description: JSX.Element;
  readonly id?: string | undefined;
  readonly status?: JSX.Element;
  readonly resetAction?: JSX.Element;
  readonly control?: JSX.Element;
  readonly children?: JSX.Element;
  readonly class?: string | undefined;
  readonly onContextMenu?: JSX.EventHandler<HTMLDivElement, MouseEvent>;
}

/** Whether a resolved slot holds something to show: not nothing, false or the empty string. */
export function slotPresent(value: unknown): boolean {
  if (Array.isArray(value)) return value.some(slotPresent);
  return value !== null && value !== undefined && value !== false && value !== "";
}

export function SettingsRow(props: SettingsRowProps) {
  const [element, setElement] = createSignal<HTMLElement>();
  createSettingsTargetJump(() => props.id, element);
  // each slot is built once: the presence check and the display share the resolved content
  const status = children(() => props.status);
  const control = children(() => props.control);
  const reset = children(() => props.resetAction);
  const below = children(() => props.children);
  return (
    <div
      ref={setElement}
      id={props.id}
      tabindex={props.id ? -1 : undefined}
      class={cn("border-t border-border/60 px-4 pt-4 outline-none first:border-t-0", slotPresent(below()) ? "pb-3" : "pb-4", props.class)}
      data-slot="settings-row"
      onContextMenu={props.onContextMenu}
    >
      <div class="grid gap-3 sm:grid-cols-[minmax(0,1fr)_auto] sm:items-center">
        <div class="flex min-w-0 flex-col gap-1">
          <div class="flex min-h-5 items-center gap-1.5">
            <h3 class="text-sm font-medium">{props.title}</h3>
            <span class="flex size-5 shrink-0 items-center justify-center">{reset()}</span>
          </div>
          <p class="max-w-[36rem] text-[13px] text-muted-foreground">{props.description}</p>
          <Show when={slotPresent(status())}>
            <p class="text-xs text-muted-foreground" data-slot="settings-row-status">
              {status()}
            </p>
          </Show>
        </div>
        <Show when={slotPresent(control())}>
          <div class="flex min-w-40 items-center justify-start sm:justify-end">{control()}</div>
        </Show>
      </div>
      <Show when={slotPresent(below())}>{below()}</Show>
    </div>
  );
}
