// Creating a pairing link: an optional label and the permissions the paired client gets. The new link arrives
// through the access stream; closing the dialog in any way resets its fields.
import { createSignal, For, Show } from "solid-js";
import { createServerPairingCredential } from "../../../platform/primaryEnvironment.ts";
import { Button } from "../../../ui/controls/button.tsx";
import { Checkbox } from "../../../ui/controls/checkbox.tsx";
import { Input } from "../../../ui/controls/input.tsx";
import { Dialog, DialogDescription, DialogFooter, DialogHeader, DialogPanel, DialogPopup, DialogTitle } from "../../../ui/popups/dialog.tsx";
import { toastError } from "./connectionsShared.tsx";
import { rejectionMessage } from "./endpoints.logic.ts";
import { PAIRING_SCOPE_OPTIONS, READ_ONLY_PAIRING_SCOPES, STANDARD_PAIRING_SCOPES, toggleScope } from "./pairingLinks.logic.ts";

export function CreatePairingLinkDialog(props: {
  readonly open: boolean;
  readonly onOpenChange: (open: boolean) => void;
  readonly create?: typeof createServerPairingCredential;
}) {
  const [label, setLabel] = createSignal("");
  const [scopes, setScopes] = createSignal<ReadonlyArray<string>>(STANDARD_PAIRING_SCOPES);
  const [creating, setCreating] = createSignal(false);
  const reset = () => {
    setLabel("");
    setScopes(STANDARD_PAIRING_SCOPES);
  };
  const close = () => {
    reset();
    props.onOpenChange(false);
  };
  const create = async () => {
    if (creating() || scopes().length === 0) return;
    setCreating(true);
    try {
      await (props.create ?? createServerPairingCredential)({ label: label(), scopes: scopes() });
      close();
    } catch (error) {
      toastError("Could not create pairing URL", rejectionMessage(error instanceof Error ? error : null, "Failed to create pairing URL."));
    } finally {
      setCreating(false);
    }
  };
  let labelField: HTMLInputElement | undefined;
  return (
    <Dialog
      open={props.open}
      onOpenChange={(open) => {
        if (open) props.onOpenChange(true);
        else if (!creating()) close();
      }}
    >
      <DialogPopup class="max-w-lg" data-testid="create-pairing-link-dialog" initialFocus={() => labelField}>
        <DialogHeader>
          <DialogTitle>Create pairing link</DialogTitle>
          <DialogDescription>Generate a one-time link that another device can use to pair with this backend as an authorized client.</DialogDescription>
        </DialogHeader>
        <DialogPanel class="flex flex-col gap-4 text-sm">
          <label class="flex flex-col gap-1">
            <span class="text-xs font-medium">Client label (optional)</span>
            <Input ref={labelField} size="sm" placeholder="e.g. Living room iPad" value={label()} disabled={creating()} onInput={(event) => setLabel(event.currentTarget.value)} />
          </label>
          <div class="flex items-end justify-between gap-3">
            <div class="flex flex-col">
              <span class="text-xs font-medium">Permissions</span>
              <span class="text-xs text-muted-foreground">Limit what the paired client can do.</span>
            </div>
            <div class="flex gap-1.5">
              <Button size="xs" variant="outline" disabled={creating()} onClick={() => setScopes(READ_ONLY_PAIRING_SCOPES)}>
                Read only
              </Button>
              <Button size="xs" variant="outline" disabled={creating()} onClick={() => setScopes(STANDARD_PAIRING_SCOPES)}>
                Standard
              </Button>
            </div>
          </div>
          <div class="flex flex-col gap-2">
            <For each={PAIRING_SCOPE_OPTIONS}>
              {(option) => (
                <label class="flex items-start gap-2.5">
                  <Checkbox
                    class="mt-0.5"
                    checked={scopes().includes(option.scope)}
                    disabled={creating()}
                    onCheckedChange={(checked) => setScopes((current) => toggleScope(current, option.scope, checked))}
                  />
                  <span class="flex flex-col">
                    <span class="text-sm font-medium">{option.title}</span>
                    <span class="text-xs text-muted-foreground">{option.description}</span>
                  </span>
                </label>
              )}
            </For>
          </div>
          <Show when={scopes().length === 0}>
            <p class="text-xs text-destructive">Select at least one permission.</p>
          </Show>
          <Show when={scopes().includes("access:write")}>
            <p class="text-xs text-warning">This client can create or revoke access for other devices.</p>
          </Show>
        </DialogPanel>
        <DialogFooter>
          <Button variant="outline" disabled={creating()} onClick={close}>
            Cancel
          </Button>
          <Button disabled={creating() || scopes().length === 0} onClick={() => void create()}>
            {creating() ? "Creating…" : "Create link"}
          </Button>
        </DialogFooter>
      </DialogPopup>
    </Dialog>
  );
}
