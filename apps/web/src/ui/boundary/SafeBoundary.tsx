// A region of the interface that may fail on its own: a throw while rendering, in an effect or a computed value
// becomes a quiet note with Retry instead of taking the screen down. Code that failed to load after an update gets
// a Reload note instead, since the browser keeps a failed module import for the life of the page.
import RefreshCwIcon from "lucide-solid/icons/refresh-cw";
import TriangleAlertIcon from "lucide-solid/icons/triangle-exclamation-point";
import { ErrorBoundary, type JSX } from "solid-js";
import { cn } from "../../lib/cn.ts";
import { boundaryServices, StaleChunkError } from "./boundaryServices.ts";

export const SAFE_BOUNDARY_FALLBACK_CLASS = "flex min-w-0 items-center gap-2 rounded-md px-3 py-2 text-xs text-muted-foreground";
export const SAFE_BOUNDARY_RETRY_CLASS =
  "shrink-0 cursor-pointer rounded-sm text-foreground/80 underline-offset-2 outline-none hover:underline focus-visible:ring-2 focus-visible:ring-ring";
const DEFAULT_MESSAGE = "Couldn't render this item.";

export interface SafeBoundaryProps {
  /** The region's name, logged with the error ("Timeline row", "Composer"). */
  readonly name: string;
  readonly message?: string | undefined;
  readonly fallbackClass?: string | undefined;
  /** Render nothing on failure, for regions without room for a note. */
  readonly silent?: boolean | undefined;
  readonly children?: JSX.Element | undefined;
}

export function SafeBoundaryFallback(props: { name: string; message?: string | undefined; class?: string | undefined; onRetry: () => void }): JSX.Element {
  return (
    <div role="alert" data-safe-boundary-fallback={props.name} class={cn(SAFE_BOUNDARY_FALLBACK_CLASS, props.class)}>
      <TriangleAlertIcon aria-hidden="true" class="size-3.5 shrink-0 opacity-70" />
      <span class="truncate">{props.message ?? DEFAULT_MESSAGE}</span>
      <button type="button" class={SAFE_BOUNDARY_RETRY_CLASS} onClick={() => props.onRetry()}>
        Retry
      </button>
    </div>
  );
}

export function StaleChunkFallback(props: { name: string; buildChanged: boolean | null; class?: string | undefined }): JSX.Element {
  return (
    <div
      role="status"
      data-safe-boundary-fallback={props.name}
      data-safe-boundary-stale-chunk=""
      class={cn(SAFE_BOUNDARY_FALLBACK_CLASS, props.class)}
    >
      <RefreshCwIcon aria-hidden="true" class="size-3.5 shrink-0 opacity-70" />
      <span class="truncate">{props.buildChanged === true ? "KavriCode was updated." : "This part of KavriCode didn't load."}</span>
      <button type="button" class={SAFE_BOUNDARY_RETRY_CLASS} onClick={() => boundaryServices().reloadApp()}>
        Reload
      </button>
    </div>
  );
}

/** Reports the failure once per mount of the note, so a re-rendering fallback never logs twice. */
function Failed(props: { boundary: SafeBoundaryProps; error: unknown; reset: () => void }): JSX.Element {
  const services = boundaryServices();
  services.reportRenderError(props.boundary.name, props.error);
  if (props.boundary.silent) return null;
  if (services.isChunkLoadError(props.error)) {
    const buildChanged = props.error instanceof StaleChunkError ? props.error.buildChanged : null;
    return <StaleChunkFallback name={props.boundary.name} buildChanged={buildChanged} class={props.boundary.fallbackClass} />;
  }
  return (
    <SafeBoundaryFallback
      name={props.boundary.name}
      message={props.boundary.message}
      class={props.boundary.fallbackClass}
      onRetry={props.reset}
    />
  );
}

export function SafeBoundary(props: SafeBoundaryProps): JSX.Element {
  return <ErrorBoundary fallback={(error, reset) => <Failed boundary={props} error={error} reset={reset} />}>{props.children}</ErrorBoundary>;
}
