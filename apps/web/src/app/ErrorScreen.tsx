// The last-resort screen for an error no region's boundary caught.
import { createSignal, onMount, Show } from "solid-js";
import { writeTextToClipboard } from "../lib/clipboard.ts";
import { APP_DISPLAY_NAME } from "../lib/branding.ts";
import { isChunkLoadError } from "../ui/boundary/chunkLoading.ts";
import { formatClientErrors, recentClientErrors, reportRenderError } from "./errorReporting.ts";

export const errorScreenMessage = (error: unknown): string => {
  if (isChunkLoadError(error)) return "Reload to continue on the new version.";
  if (error instanceof Error && error.message.trim() !== "") return error.message;
  if (typeof error === "string" && error.trim() !== "") return error;
  return "An unexpected router error occurred.";
};

export const errorDetails = (error: unknown): string => {
  if (error instanceof Error) return error.stack ?? error.message;
  if (typeof error === "string") return error;
  try {
    return JSON.stringify(error, null, 2) ?? "No additional error details are available.";
  } catch {
    return "No additional error details are available.";
  }
};

export function ErrorScreen(props: { readonly error: unknown; readonly reset: () => void }) {
  const [copied, setCopied] = createSignal(false);
  const [open, setOpen] = createSignal(false);
  onMount(() => reportRenderError("App", props.error));
  const copy = async () => {
    const stored = recentClientErrors();
    try {
      if (await writeTextToClipboard(stored.length > 0 ? formatClientErrors(stored) : errorDetails(props.error), "error details")) {
        setCopied(true);
      }
    } catch (error) {
      reportRenderError("Copy error details", error);
    }
  };
  return (
    <div class="flex h-full w-full items-center justify-center p-6" role="alert">
      <div class="w-full max-w-lg rounded-xl border border-red-500/30 p-6 shadow-[0_0_60px_rgba(239,68,68,0.15)]">
        <p class="text-xs uppercase tracking-wide opacity-70">{APP_DISPLAY_NAME}</p>
        <h1 class="mt-1 text-xl font-semibold">
          {isChunkLoadError(props.error) ? "KavriCode was updated." : "Something went wrong."}
        </h1>
        <p class="mt-2 text-sm">{errorScreenMessage(props.error)}</p>
        <div class="mt-4 flex flex-wrap gap-2">
          <button type="button" onClick={() => props.reset()}>
            Try again
          </button>
          <button type="button" onClick={() => location.reload()}>
            Reload app
          </button>
          <button type="button" onClick={() => void copy()}>
            {copied() ? "Copied" : "Copy error details"}
          </button>
        </div>
        <button type="button" class="mt-4 text-sm underline" aria-expanded={open()} onClick={() => setOpen(!open())}>
          {open() ? "Hide error details" : "Show error details"}
        </button>
        <Show when={open()}>
          <pre class="mt-2 max-h-64 overflow-auto text-xs whitespace-pre-wrap">{errorDetails(props.error)}</pre>
        </Show>
      </div>
    </div>
  );
}
