// The liquid-metal ring the interface uses: the kit is loaded lazily after the first paint (it registers document
// listeners once loaded); until then, when it is unsupported, fails, throws, or under reduced motion, the plain element.
import "./metal.css";
import { createSignal, ErrorBoundary, type JSX, onCleanup, onMount, Show, splitProps } from "solid-js";
import { Dynamic } from "solid-js/web";
import { cn } from "../../../lib/cn.ts";
import { boundaryServices } from "../../boundary/boundaryServices.ts";
import { prefersReducedMotion, resolvedAppearance } from "../preferences.ts";
import type { MetalFxProps } from "./MetalFx.tsx";

type MetalFxModule = typeof import("./MetalFx.tsx");
export type MetalRingProps = Omit<MetalFxProps, "theme">;

export function MetalRing(props: MetalRingProps): JSX.Element {
  const [state, setState] = createSignal<"loading" | "unsupported" | MetalFxModule>("loading");
  let disposed = false;
  onCleanup(() => {
    disposed = true;
  });
  onMount(() => {
    boundaryServices()
      .loadChunk(() => import("./MetalFx.tsx"))
      .then(
        (module) => {
          if (!disposed) setState(module.isMetalFxSupported() ? module : "unsupported");
        },
        () => {
          if (!disposed) setState("unsupported");
        },
      );
  });
  const [local, rest] = splitProps(props, ["children", "class", "paused"]);
  const plain = () => <span class={cn("inline-flex", local.class)}>{local.children}</span>;
  const module = () => {
    const current = state();
    return typeof current === "object" && !prefersReducedMotion() ? current : undefined;
  };
  return (
    <Show when={module()} fallback={plain()}>
      {(loaded) => (
        <ErrorBoundary
          fallback={() => {
            setState("unsupported");
            return plain();
          }}
        >
          <Dynamic
            component={loaded().MetalFx}
            {...rest}
            theme={resolvedAppearance()}
            normalizeHostStyles={false}
            paused={local.paused === true}
            class={cn("metal-ring", local.class)}
          >
            {local.children}
          </Dynamic>
        </ErrorBoundary>
      )}
    </Show>
  );
}
