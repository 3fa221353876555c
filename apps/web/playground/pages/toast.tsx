import { createSignal, onMount } from "solid-js";
import { CommandDialog, CommandDialogPopup } from "../../src/ui/popups/command.tsx";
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
  const [dialogOpen, setDialogOpen] = createSignal(false);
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
      <button id="open-command" type="button" class="rounded border px-3 py-1" onClick={() => setDialogOpen(true)}>
        Open command dialog
      </button>
      <CommandDialog open={dialogOpen()} onOpenChange={setDialogOpen}>
        <CommandDialogPopup aria-label="Commands">
          <input id="command-input" class="w-full px-4 py-3" placeholder="Search…" />
          <div class="h-60 px-4 py-2">A command list</div>
        </CommandDialogPopup>
      </CommandDialog>
      <ToastViewports
        toastStore={toastStore}
        anchoredToastStore={anchoredToastStore}
        activeThreadRef={{ environmentId: "env-a", threadId: "t1" }}
      />
    </div>
  );
}
