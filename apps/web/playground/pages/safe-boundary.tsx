import { createSignal, type JSX, Show } from "solid-js";
import { setChunkRecoveryHost, STALE_BUILD_RELOAD_KEY } from "../../src/ui/boundary/chunkLoading.ts";
import { lazyChunk } from "../../src/ui/boundary/lazyChunk.ts";
import { SafeBoundary } from "../../src/ui/boundary/SafeBoundary.tsx";

declare global {
  interface Window {
    boundaryPage: {
      setFailing: (failing: boolean) => void;
      showLazy: (served: "changed" | "unchanged") => void;
      reloads: number;
    };
  }
}

const vanished = () => Promise.reject(new TypeError("Failed to fetch dynamically imported module: /assets/settings-1a2b.js"));
const LazySettings = lazyChunk<{ label: string }>(vanished);

/** Failing rows, a silent region and a lazy panel whose chunk is gone. */
export default function SafeBoundaryPage() {
  const [failing, setFailing] = createSignal(true);
  const [lazyShown, setLazyShown] = createSignal(false);
  const Row = (props: { label: string }): JSX.Element => {
    if (failing()) throw new Error(`row ${props.label} broke`);
    return <div data-row={props.label}>Row {props.label}</div>;
  };
  const Background = (): JSX.Element => {
    throw new Error("event router broke");
  };
  window.boundaryPage = {
    setFailing,
    reloads: 0,
    showLazy: (served) => {
      // the served page names this window's entry scripts, or other ones after an update
      setChunkRecoveryHost({
        document,
        location,
        fetch: async () =>
          new Response(served === "changed" ? '<script type="module" src="/assets/index-new.js"></script>' : document.documentElement.outerHTML, {
            headers: { "content-type": "text/html" },
          }),
        sessionStorage: () => sessionStorage,
        reload: () => {
          window.boundaryPage.reloads += 1;
        },
        now: () => Date.now(),
      });
      // a reload moments ago did not help, so the loader shows the note instead of reloading again
      sessionStorage.setItem(STALE_BUILD_RELOAD_KEY, String(Date.now()));
      setLazyShown(true);
    },
  };
  return (
    <div class="flex w-96 flex-col gap-2 p-6 text-sm">
      <SafeBoundary name="Timeline row">
        <Row label="one" />
      </SafeBoundary>
      <SafeBoundary name="Timeline row" message="This message could not be shown.">
        <Row label="two" />
      </SafeBoundary>
      <div id="silent" class="min-h-4 rounded border border-dashed border-border">
        <SafeBoundary name="Event router" silent>
          <Background />
        </SafeBoundary>
      </div>
      <div id="lazy">
        <Show when={lazyShown()}>
          <SafeBoundary name="Settings panel">
            <LazySettings label="settings" />
          </SafeBoundary>
        </Show>
      </div>
    </div>
  );
}
