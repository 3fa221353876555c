// The thread view's content when no thread is open: a quiet top bar and an invitation to pick or start one, rising
// in a frame after it mounts.
import { createSignal, onCleanup, onMount, type JSX } from "solid-js";
import { cn } from "../../lib/cn.ts";
import { HeroOrb } from "../../ui/effects/ThinkingOrb.tsx";
import { WINDOW_DRAG_REGION_CLASS } from "../../platform/DesktopWindowControls.tsx";

export function NoActiveThreadState(props: { readonly sidebarCollapsed?: boolean }): JSX.Element {
  const [shown, setShown] = createSignal(false);
  onMount(() => {
    const frame = requestAnimationFrame(() => setShown(true));
    onCleanup(() => cancelAnimationFrame(frame));
  });
  const rise = (delayMs: number): { class: string; style: JSX.CSSProperties } => ({
    class: cn("transition-[opacity,translate] duration-500 ease-out motion-reduce:transition-none", shown() ? "translate-y-0 opacity-100" : "translate-y-2 opacity-0"),
    style: { "transition-delay": `${delayMs}ms` },
  });
  return (
    <section class="flex min-h-0 min-w-0 flex-1 flex-col" data-testid="no-active-thread" data-shown={shown() ? "true" : "false"}>
      <header
        class={cn(
          "flex h-[52px] shrink-0 items-center px-4 text-sm text-muted-foreground/70 transition-[padding-left] duration-200 ease-linear",
          WINDOW_DRAG_REGION_CLASS,
          props.sidebarCollapsed && "ps-12",
        )}
      >
        No active thread
      </header>
      <div class="flex min-h-0 flex-1 flex-col items-center justify-center gap-4 p-8 text-center">
        <div {...rise(0)}>
          <HeroOrb state="breathing" />
        </div>
        <h2 class={cn("text-xl font-medium text-foreground", rise(80).class)} style={rise(80).style}>
          Pick a thread to continue
        </h2>
        <p class={cn("max-w-sm text-sm text-muted-foreground", rise(160).class)} style={rise(160).style}>
          Select an existing thread or create a new one to get started.
        </p>
      </div>
    </section>
  );
}
