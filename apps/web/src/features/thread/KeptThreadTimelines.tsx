// The thread view's timelines: the shown thread's, and the few shown just before it kept mounted and hidden, so
// switching back to one shows its rows without building them again. A hidden timeline holds the values it last
// showed, so nothing in it runs while another thread streams; shown again, it takes the live values and only the
// rows that changed meanwhile are rebuilt.
import { createComputed, createMemo, createRenderEffect, createSignal, For, type Accessor, type JSX } from "solid-js";
import { KEPT_TIMELINE_LIMIT, NO_KEPT_TIMELINES, reconcileKeptTimelines, type KeptTimelines } from "./keptTimelines.logic.ts";

export interface KeptThreadTimelinesProps {
  /** The shown thread's key, or null when none is shown. */
  readonly activeKey: string | null;
  /** Whether a kept thread still exists; a deleted one's timeline is dropped. */
  readonly exists: (key: string) => boolean;
  readonly limit?: number | undefined;
  readonly children: (key: string, shown: Accessor<boolean>) => JSX.Element;
}

export function KeptThreadTimelines(props: KeptThreadTimelinesProps): JSX.Element {
  const kept = createMemo<KeptTimelines>(
    (previous) => reconcileKeptTimelines(previous, props.activeKey, (key) => !props.exists(key), props.limit ?? KEPT_TIMELINE_LIMIT),
    NO_KEPT_TIMELINES,
  );
  const keys = createMemo(() => kept().keys);
  return (
    // Every timeline fills the same box and a hidden one skips its contents' rendering while keeping their state:
    // showing one changes no layout and restyles none of its rows, and a hidden list keeps its row sizes and offset.
    <div class="relative min-h-0 flex-1">
      <For each={keys()}>
        {(key) => {
          const shown = createMemo(() => props.activeKey === key);
          return (
            <div
              ref={(element) => createRenderEffect(() => element.toggleAttribute("inert", !shown()))}
              class="absolute inset-0 flex flex-col"
              classList={{ "pointer-events-none": !shown() }}
              style={shown() ? undefined : { "content-visibility": "hidden" }}
              data-kept-timeline={key}
              data-shown={shown() ? "true" : "false"}
            >
              {props.children(key, shown)}
            </div>
          );
        }}
      </For>
    </div>
  );
}

/**
 * Props that follow `live` while `shown` and keep their last values while hidden. Each prop is a signal written when
 * its live value changes, not a memo over it: a change upstream (a switch brings another thread's detail) then
 * marks nothing inside the timeline unless the value it reads has changed, where a memo would mark every row's
 * computation below it as possibly stale and have each checked. A hidden reader reruns for nothing and a shown one
 * only for the props that changed.
 */
export const holdWhileHidden = <P extends object>(shown: Accessor<boolean>, live: P): P => {
  const held = {} as P;
  for (const name of Object.keys(live) as Array<keyof P>) {
    // A timeline is mounted while shown, so the first run reads the live value.
    const [value, setValue] = createSignal<P[keyof P]>(undefined as P[keyof P]);
    createComputed(() => {
      if (!shown()) return;
      const next = live[name];
      setValue(() => next);
    });
    Object.defineProperty(held, name, { get: value, enumerable: true });
  }
  return held;
};
