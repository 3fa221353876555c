// "Edit environment": a saved bearer connection under another name or at another address (a server that moved to a
// new port, two servers of one host name told apart for good). The credential stays; the environment reconnects at
// the address saved.
import type { BearerUpdateInput } from "@kavri/client-runtime";
import { createEffect, createSignal, on } from "solid-js";
import { Button } from "../../../ui/controls/button.tsx";
import { Input } from "../../../ui/controls/input.tsx";
import { Dialog, DialogDescription, DialogFooter, DialogHeader, DialogPanel, DialogPopup, DialogTitle } from "../../../ui/popups/dialog.tsx";
import { toastError, toastSuccess } from "./connectionsShared.tsx";

/** The saved connection being edited: what its fields start from. */
export interface EditedEnvironment {
  readonly environmentId: string;
  readonly label: string;
  readonly httpBaseUrl: string;
}

const messageOf = (error: unknown, fallback: string): string => (error instanceof Error && error.message.trim() !== "" ? error.message : fallback);

export function EditEnvironmentDialog(props: {
  readonly environment: EditedEnvironment | null;
  readonly update: (input: BearerUpdateInput) => Promise<void>;
  readonly onClose: () => void;
}) {
  const [label, setLabel] = createSignal("");
  const [address, setAddress] = createSignal("");
  const [error, setError] = createSignal<string | null>(null);
  const [saving, setSaving] = createSignal(false);
  createEffect(
    on(
      () => props.environment,
      (environment) => {
        setLabel(environment?.label ?? "");
        setAddress(environment?.httpBaseUrl ?? "");
        setError(null);
      },
    ),
  );
  const save = async () => {
    const environment = props.environment;
    if (!environment || saving()) return;
    setSaving(true);
    setError(null);
    try {
      await props.update({ environmentId: environment.environmentId, label: label(), httpBaseUrl: address() });
      toastSuccess("Environment updated", `${label().trim()} is saved and reconnects at its address.`);
      props.onClose();
    } catch (failure) {
      const message = messageOf(failure, "The environment could not be saved.");
      setError(message);
      toastError("Could not update environment", message);
    } finally {
      setSaving(false);
    }
  };
  return (
    <Dialog
      open={props.environment !== null}
      onOpenChange={(open) => {
        if (!open && !saving()) props.onClose();
      }}
    >
      <DialogPopup class="max-w-md" data-testid="edit-environment-dialog">
        <form
          onSubmit={(event) => {
            event.preventDefault();
            void save();
          }}
        >
          <DialogHeader>
            <DialogTitle>Edit environment</DialogTitle>
            <DialogDescription>Change the name this client shows and the address it connects to. The saved credential stays.</DialogDescription>
          </DialogHeader>
          <DialogPanel class="flex flex-col gap-3 text-sm">
            <label class="flex flex-col gap-1">
              <span class="text-xs font-medium">Label</span>
              <Input size="sm" spellcheck={false} value={label()} disabled={saving()} onInput={(event) => setLabel(event.currentTarget.value)} />
            </label>
            <label class="flex flex-col gap-1">
              <span class="text-xs font-medium">Address</span>
              <Input
                size="sm"
                spellcheck={false}
                placeholder="https://devbox.example.com"
                value={address()}
                disabled={saving()}
                onInput={(event) => setAddress(event.currentTarget.value)}
              />
            </label>
            <p class="text-xs text-destructive" role="alert" hidden={error() === null}>
              {error()}
            </p>
          </DialogPanel>
          <DialogFooter>
            <Button type="button" variant="ghost" disabled={saving()} onClick={() => props.onClose()}>
              Cancel
            </Button>
            <Button type="submit" disabled={saving()}>
              {saving() ? "Saving…" : "Save"}
            </Button>
          </DialogFooter>
        </form>
      </DialogPopup>
    </Dialog>
  );
}
