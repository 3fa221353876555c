// What a preview tab shows without a page (the local servers it can open) and when its page failed to load.
import AppWindowIcon from "lucide-solid/icons/app-window";
import FileXIcon from "lucide-solid/icons/file-x";
import GlobeIcon from "lucide-solid/icons/globe";
import RadioIcon from "lucide-solid/icons/radio";
import { createMemo, createSignal, For, Show, type JSX } from "solid-js";
import { cn } from "../../lib/cn.ts";
import { Empty, EmptyDescription, EmptyHeader, EmptyMedia, EmptyTitle } from "../../ui/controls/content-blocks.tsx";
import { describePreviewError, holdServerOrder, previewableServerTitle, previewErrorLabel, unreachableHost, type PreviewableServer } from "./previewLocalServers.logic.ts";

export function PreviewEmptyState(props: { readonly servers: ReadonlyArray<PreviewableServer>; readonly onOpen: (url: string) => void }): JSX.Element {
  // A rescan re-sorts the list; under the pointer it would move another server into the row being clicked.
  const [pointerInside, setPointerInside] = createSignal(false);
  const shown = createMemo<ReadonlyArray<PreviewableServer>>((drawn) => (pointerInside() ? holdServerOrder(drawn, props.servers) : props.servers), []);
  // Centred, the list would also move when a newcomer lengthens it: its top stays where it was while the pointer is in.
  let block: HTMLDivElement | undefined;
  const [heldTop, setHeldTop] = createSignal<number | null>(null);
  const hold = () => {
    setHeldTop(block ? Number.parseFloat(getComputedStyle(block).marginTop) || 0 : null);
    setPointerInside(true);
  };
  const release = () => {
    setPointerInside(false);
    setHeldTop(null);
  };
  return (
    <Show
      when={shown().length > 0}
      fallback={
        <Empty class="h-full" data-testid="preview-empty">
          <EmptyHeader>
            <EmptyMedia variant="icon">
              <GlobeIcon aria-hidden="true" />
            </EmptyMedia>
            <EmptyTitle>No preview yet</EmptyTitle>
            <EmptyDescription>Type a URL above, or run a dev script. Listening localhost ports will show up here automatically.</EmptyDescription>
          </EmptyHeader>
        </Empty>
      }
    >
      <div class="flex h-full flex-col overflow-y-auto p-6" data-testid="preview-local-servers">
        <div
          ref={block}
          class={cn("mx-auto flex w-full max-w-sm flex-col gap-2", heldTop() === null && "my-auto")}
          style={heldTop() === null ? undefined : { "margin-top": `${heldTop()}px` }}
        >
          <h3 class="flex items-center gap-1.5 text-sm font-medium">
            <RadioIcon class="size-4 text-muted-foreground" aria-hidden="true" />
            Local servers
          </h3>
          <ul class="divide-y overflow-hidden rounded-lg border" onPointerEnter={hold} onPointerLeave={release}>
            <For each={shown()}>
              {(server) => (
                <li>
                  <button
                    type="button"
                    class="flex w-full items-center gap-3 px-3 py-2 text-start hover:bg-accent focus-visible:bg-accent focus-visible:outline-none"
                    data-local-server={`${server.host}:${server.port}`}
                    onClick={() => props.onOpen(server.url)}
                  >
                    <AppWindowIcon class="size-5 shrink-0 text-muted-foreground" aria-hidden="true" />
                    <span class="flex min-w-0 flex-1 flex-col">
                      <span class="truncate text-sm">{previewableServerTitle(server)}</span>
                      <span class="truncate font-mono text-xs text-muted-foreground">
                        {server.host}:{server.port}
                      </span>
                    </span>
                    <span
                      role="img"
                      aria-label={server.listening ? "Listening" : "Not currently listening"}
                      class={cn("size-2 shrink-0 rounded-full", server.listening ? "animate-pulse bg-emerald-500" : "bg-muted-foreground/40")}
                    />
                  </button>
                </li>
              )}
            </For>
          </ul>
          <p class="text-xs text-muted-foreground">Select a listening port to open it in this browser tab.</p>
        </div>
      </div>
    </Show>
  );
}

export function PreviewUnreachable(props: {
  readonly url: string;
  readonly code: number;
  readonly errorName: string;
  readonly onReload: () => void;
}): JSX.Element {
  const [details, setDetails] = createSignal(false);
  return (
    <div class="absolute inset-0 z-40 flex items-center justify-center overflow-auto bg-background p-8" data-testid="preview-unreachable">
      <div class="flex w-full max-w-md flex-col gap-4">
        <FileXIcon class="size-10 text-muted-foreground" aria-hidden="true" />
        <h2 class="text-xl font-semibold">This site can’t be reached</h2>
        <p class="text-sm text-muted-foreground">
          <strong class="text-foreground">{unreachableHost(props.url)}</strong>: {describePreviewError(props.errorName)}.
        </p>
        <Show when={details()}>
          <div class="rounded-md border bg-muted/30 p-3 text-sm">
            <p class="font-medium">Try:</p>
            <ul class="ms-4 list-disc text-muted-foreground">
              <li>Checking your connection</li>
              <li>Confirming the dev server is running</li>
              <li>Checking the proxy and the firewall</li>
            </ul>
          </div>
        </Show>
        <p class="text-xs uppercase tracking-wide text-muted-foreground [font-variant:small-caps]" data-testid="preview-error-label">
          {previewErrorLabel(props.errorName, props.code)}
        </p>
        <div class="flex items-center justify-between gap-2">
          <button type="button" class="rounded-md border px-3 py-1.5 text-sm hover:bg-accent" onClick={() => setDetails(!details())}>
            {details() ? "Hide details" : "Details"}
          </button>
          <button type="button" class="rounded-md bg-primary px-3 py-1.5 text-sm text-primary-foreground hover:bg-primary/90" onClick={() => props.onReload()}>
            Reload
          </button>
        </div>
      </div>
    </div>
  );
}
