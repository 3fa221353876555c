// One section of a settings page: a heading with an optional action, then a glass panel holding the rows. A setting
// that fails to render takes down only its own section.
import { createSignal, Show, type JSX } from "solid-js";
import { cn } from "../../../lib/cn.ts";
import { SafeBoundary } from "../../../ui/boundary/index.ts";
import { createSettingsTargetJump } from "./searchTarget.tsx";

export interface SettingsSectionProps {
  readonly title: string;
  readonly id?: string | undefined;
  readonly icon?: JSX.Element;
  readonly headerAction?: JSX.Element;
  readonly class?: string | undefined;
  readonly children?: JSX.Element;
}

export function SettingsSection(props: SettingsSectionProps) {
  const [element, setElement] = createSignal<HTMLElement>();
  createSettingsTargetJump(() => props.id, element);
  return (
    <section ref={setElement} id={props.id} tabindex={props.id ? -1 : undefined} class={cn("flex flex-col gap-2 outline-none", props.class)} data-slot="settings-section">
      <div class="flex min-h-8 items-center justify-between gap-3 px-1">
        <h2 class="flex min-w-0 items-center gap-2 text-lg font-semibold tracking-tight">
          {props.icon}
          <span class="metal-text truncate">{props.title}</span>
        </h2>
        <Show when={props.headerAction}>
          <div class="flex min-h-7 min-w-7 items-center justify-end">{props.headerAction}</div>
        </Show>
      </div>
      <div class="settings-panel overflow-hidden rounded-2xl border border-border/70 bg-card/70 dark:border-transparent">
        <SafeBoundary name={`Settings section "${props.title}"`} message="Couldn't render this section.">
          {props.children}
        </SafeBoundary>
      </div>
    </section>
  );
}
