// The three confirmations of the "This environment" section: switching network access, setting up Tailscale HTTPS
// with its port, and switching Tailscale HTTPS off. Each refuses to close while its change runs. The desktop
// applies a change in place, without a restart, and the texts say what happens.
import type { AdvertisedEndpoint } from "@kavri/contracts";
import { Show } from "solid-js";
import { Button } from "../../../ui/controls/button.tsx";
import { Input } from "../../../ui/controls/input.tsx";
import { Spinner } from "../../../ui/controls/status-marks.tsx";
import {
  AlertDialog,
  AlertDialogDescription,
  AlertDialogFooter,
  AlertDialogHeader,
  AlertDialogPopup,
  AlertDialogTitle,
  Dialog,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogPanel,
  DialogPopup,
  DialogTitle,
} from "../../../ui/popups/dialog.tsx";
import { parseTailscaleServePort, tailscaleServeBaseUrl } from "./endpoints.logic.ts";

export type ExposureMode = "local-only" | "network-accessible";

export function ExposureDialog(props: {
  readonly pendingMode: ExposureMode | null;
  readonly open: boolean;
  readonly running: boolean;
  readonly onOpenChange: (open: boolean) => void;
  readonly onClosed: () => void;
  readonly onConfirm: () => void;
}) {
  const enabling = () => props.pendingMode === "network-accessible";
  return (
    <AlertDialog open={props.open} onOpenChange={(open) => !props.running && props.onOpenChange(open)} onOpenChangeComplete={(open) => !open && props.onClosed()}>
      <AlertDialogPopup data-testid="network-access-dialog">
        <AlertDialogHeader>
          <AlertDialogTitle>{enabling() ? "Enable network access?" : "Disable network access?"}</AlertDialogTitle>
          <AlertDialogDescription>
            {enabling()
              ? "KavriCode will expose this environment over the network."
              : "KavriCode will limit this environment back to this machine."}
          </AlertDialogDescription>
        </AlertDialogHeader>
        <AlertDialogFooter>
          <Button variant="outline" disabled={props.running} onClick={() => props.onOpenChange(false)}>
            Cancel
          </Button>
          <Button variant={enabling() ? "default" : "destructive"} disabled={props.running} onClick={() => props.onConfirm()}>
            <Show when={props.running} fallback={enabling() ? "Enable" : "Disable"}>
              <Spinner class="size-3.5" />
              {enabling() ? "Enabling…" : "Disabling…"}
            </Show>
          </Button>
        </AlertDialogFooter>
      </AlertDialogPopup>
    </AlertDialog>
  );
}

export function TailscaleSetupDialog(props: {
  readonly endpoint: AdvertisedEndpoint | null;
  readonly portText: string;
  readonly running: boolean;
  readonly onPortText: (text: string) => void;
  readonly onClose: () => void;
  readonly onConfirm: (port: number) => void;
}) {
  const port = () => parseTailscaleServePort(props.portText);
  return (
    <Dialog open={props.endpoint !== null} onOpenChange={(open) => !open && !props.running && props.onClose()}>
      <DialogPopup class="max-w-md" data-testid="tailscale-setup-dialog">
        <DialogHeader>
          <DialogTitle>Set up Tailscale HTTPS?</DialogTitle>
          <DialogDescription>KavriCode will ask Tailscale Serve to proxy HTTPS traffic to this backend.</DialogDescription>
        </DialogHeader>
        <DialogPanel class="flex flex-col gap-3 text-sm">
          <label class="flex flex-col gap-1">
            <span class="text-xs font-medium">HTTPS port</span>
            <Input
              type="number"
              min={1}
              max={65535}
              step={1}
              size="sm"
              value={props.portText}
              disabled={props.running}
              onInput={(event) => props.onPortText(event.currentTarget.value)}
            />
          </label>
          <Show when={port() === null}>
            <p class="text-xs text-destructive">Enter a port from 1 to 65535.</p>
          </Show>
          <div class="rounded-lg border border-border/70 bg-muted/40 px-3 py-2">
            <p class="text-xs text-muted-foreground">HTTPS endpoint</p>
            <p class="font-mono text-xs break-all">{props.endpoint ? tailscaleServeBaseUrl(props.endpoint, port()) : "Pending MagicDNS endpoint"}</p>
          </div>
        </DialogPanel>
        <DialogFooter>
          <Button variant="outline" disabled={props.running} onClick={() => props.onClose()}>
            Cancel
          </Button>
          <Button disabled={props.running || port() === null} onClick={() => port() !== null && props.onConfirm(port()!)}>
            <Show when={props.running} fallback="Enable">
              <Spinner class="size-3.5" />
              Enabling…
            </Show>
          </Button>
        </DialogFooter>
      </DialogPopup>
    </Dialog>
  );
}

export function TailscaleDisableDialog(props: { readonly open: boolean; readonly running: boolean; readonly onClose: () => void; readonly onConfirm: () => void }) {
  return (
    <AlertDialog open={props.open} onOpenChange={(open) => !open && !props.running && props.onClose()}>
      <AlertDialogPopup data-testid="tailscale-disable-dialog">
        <AlertDialogHeader>
          <AlertDialogTitle>Disable Tailscale HTTPS?</AlertDialogTitle>
          <AlertDialogDescription>KavriCode will stop Tailscale Serve for this backend.</AlertDialogDescription>
        </AlertDialogHeader>
        <AlertDialogFooter>
          <Button variant="outline" disabled={props.running} onClick={() => props.onClose()}>
            Cancel
          </Button>
          <Button variant="destructive" disabled={props.running} onClick={() => props.onConfirm()}>
            <Show when={props.running} fallback="Disable">
              <Spinner class="size-3.5" />
              Disabling…
            </Show>
          </Button>
        </AlertDialogFooter>
      </AlertDialogPopup>
    </AlertDialog>
  );
}
