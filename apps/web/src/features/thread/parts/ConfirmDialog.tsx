// A confirmation asked inside the page: where no desktop bridge offers a native dialog (a paired browser), the
// same lines appear in the kit's alert dialog.
import { createSignal, For, Show, type JSX } from "solid-js";
import { AlertDialog, AlertDialogDescription, AlertDialogFooter, AlertDialogHeader, AlertDialogPopup, AlertDialogTitle } from "../../../ui/popups/dialog.tsx";
import { Button } from "../../../ui/controls/button.tsx";

export interface ConfirmDialogApi {
  /** Shows the message (first line as the title, the others below it); resolves whether the user confirmed. */
  readonly confirm: (message: string) => Promise<boolean>;
  readonly view: () => JSX.Element;
}

export const createConfirmDialog = (options: { readonly confirmLabel?: string } = {}): ConfirmDialogApi => {
  const [request, setRequest] = createSignal<{ readonly lines: ReadonlyArray<string>; readonly resolve: (value: boolean) => void } | null>(null);
  const settle = (value: boolean) => {
    const current = request();
    if (!current) return;
    setRequest(null);
    current.resolve(value);
  };
  const confirm = (message: string) =>
    new Promise<boolean>((resolve) => {
      request()?.resolve(false);
      setRequest({ lines: message.split("\n"), resolve });
    });
  const view = () => (
    <AlertDialog open={request() !== null} onOpenChange={(open) => !open && settle(false)}>
      <Show when={request()}>
        {(current) => (
          <AlertDialogPopup>
            <AlertDialogHeader>
              <AlertDialogTitle>{current().lines[0]}</AlertDialogTitle>
              <For each={current().lines.slice(1)}>{(line) => <AlertDialogDescription>{line}</AlertDialogDescription>}</For>
            </AlertDialogHeader>
            <AlertDialogFooter>
              <Button variant="outline" onClick={() => settle(false)}>
                Cancel
              </Button>
              <Button variant="destructive" onClick={() => settle(true)}>
                {options.confirmLabel ?? "Confirm"}
              </Button>
            </AlertDialogFooter>
          </AlertDialogPopup>
        )}
      </Show>
    </AlertDialog>
  );
  return { confirm, view };
};
