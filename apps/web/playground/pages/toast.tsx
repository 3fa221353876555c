import { onMount } from "solid-js";
import { ToastViewports } from "../../src/ui/toast/toast-viewport.tsx";
import { anchoredToastManager, anchoredToastStore, toastManager, toastStore } from "../../src/ui/toast/toast.ts";

declare global {
  interface Window {
    toasts: {
      manager: typeof toastManager;
      store: typeof toastStore;
      anchoredManager: typeof anchoredToastManager;
    };
  }
}

export default function ToastPage() {
  let anchor!: HTMLButtonElement;
  onMount(() => {
    window.toasts = { manager: toastManager, store: toastStore, anchoredManager: anchoredToastManager };
  });
  return (
    <div class="flex flex-col items-start gap-4 p-6">
      <button id="before" type="button" class="rounded border px-3 py-1">
        Before
      </button>
      <button
        id="add"
        type="button"
        class="rounded border px-3 py-1"
        onClick={() => toastManager.add({ type: "info", title: "Saved", description: "Your changes are saved." })}
      >
        Add a toast
      </button>
      <button
        id="copy"
        ref={anchor}
        type="button"
        class="mt-24 ml-40 rounded border px-3 py-1"
        onClick={() =>
          anchoredToastManager.add({
            title: "Copied!",
            timeout: 0,
            positionerProps: { anchor },
            data: { tooltipStyle: true },
          })
        }
      >
        Copy
      </button>
      <ToastViewports
        toastStore={toastStore}
        anchoredToastStore={anchoredToastStore}
        activeThreadRef={{ environmentId: "env-a", threadId: "t1" }}
      />
    </div>
  );
}
