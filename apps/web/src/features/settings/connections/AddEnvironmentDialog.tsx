// "Add Environment": pair a remote backend from its host and pairing code (or a pasted pairing link), or set one up
// over SSH from a typed destination or a host found in the user's SSH configuration. The app shell's connection
// commands do the work; this dialog reads the input and tells the user what happened.
import type { DesktopDiscoveredSshHost, DesktopSshEnvironmentTarget } from "@kavri/contracts";
import { Atom, Result } from "@effect-atom/atom";
import RefreshCwIcon from "lucide-solid/icons/refresh-cw";
import { createMemo, createSignal, For, Show } from "solid-js";
import { cn } from "../../../lib/cn.ts";
import { createAtomValue, useAtomRegistry } from "../../../lib/atomRegistry.tsx";
import { connectPairing, connectSshEnvironment } from "../../../platform/connectionRuntime.ts";
import { isDesktopShell } from "../../../platform/desktopHost.ts";
import { desktopSshHostsStateAtom, refreshDesktopSshHosts } from "../../../platform/desktopStateAtoms.ts";
import { AnimatedHeight } from "../../../ui/controls/animated-height.tsx";
import { Button } from "../../../ui/controls/button.tsx";
import { Input } from "../../../ui/controls/input.tsx";
import { Spinner } from "../../../ui/controls/status-marks.tsx";
import { Dialog, DialogDescription, DialogHeader, DialogPanel, DialogPopup, DialogTitle } from "../../../ui/popups/dialog.tsx";
import { DisabledReason } from "../layout/index.ts";
import { isCancellation } from "../providers/providerRpc.ts";
import type { AddEnvironmentForm } from "./addEnvironmentForm.ts";
import { toastError, toastSuccess } from "./connectionsShared.tsx";
import {
  formatDesktopSshConnectionError,
  formatDesktopSshTarget,
  parseManualDesktopSshTarget,
  parsePairingUrlFields,
  parseRemotePairingFields,
  savedSshEnvironmentKeys,
  unsavedDiscoveredSshHosts,
} from "./remoteEnvironments.logic.ts";

const IDLE = Atom.make<Result.Result<ReadonlyArray<DesktopDiscoveredSshHost>, unknown>>(Result.initial());

const messageOf = (error: unknown, fallback: string): string => (error instanceof Error && error.message.trim() !== "" ? error.message : fallback);

export interface AddEnvironmentCommands {
  readonly connectPairing: typeof connectPairing;
  readonly connectSshEnvironment: typeof connectSshEnvironment;
}

const DEFAULT_COMMANDS: AddEnvironmentCommands = { connectPairing, connectSshEnvironment };

/** SSH runs ssh and its tunnels on this machine, which only the desktop program can. */
const SSH_NEEDS_DESKTOP = "SSH environments are set up by the desktop app, which runs ssh and its tunnels on this machine.";

function ModeCard(props: { readonly title: string; readonly text: string; readonly selected: boolean; readonly disabled: boolean; readonly onSelect: () => void }) {
  return (
    <button
      type="button"
      role="radio"
      aria-checked={props.selected}
      disabled={props.disabled}
      class={cn("flex flex-1 flex-col gap-0.5 rounded-xl border px-3 py-2 text-left disabled:opacity-60", props.selected ? "border-primary bg-primary/5" : "border-border hover:bg-muted/40")}
      onClick={() => props.onSelect()}
    >
      <span class="text-sm font-medium">{props.title}</span>
      <span class="text-xs text-muted-foreground">{props.text}</span>
    </button>
  );
}

function Field(props: { readonly label: string; readonly children: import("solid-js").JSX.Element }) {
  return (
    <label class="flex flex-col gap-1">
      <span class="text-xs font-medium">{props.label}</span>
      {props.children}
    </label>
  );
}

export function AddEnvironmentDialog(props: {
  readonly form: AddEnvironmentForm;
  readonly savedSshTargets: ReadonlyArray<DesktopSshEnvironmentTarget>;
  readonly commands?: AddEnvironmentCommands;
}) {
  const form = props.form;
  const commands = () => props.commands ?? DEFAULT_COMMANDS;
  const registry = useAtomRegistry();
  const [adding, setAdding] = createSignal(false);
  const [connectingAlias, setConnectingAlias] = createSignal<string | null>(null);
  const discovery = createAtomValue(() => (form.open() && form.mode() === "ssh" ? desktopSshHostsStateAtom : IDLE));
  const discovering = () => form.open() && form.mode() === "ssh" && discovery().waiting;
  const keys = createMemo(() => savedSshEnvironmentKeys(props.savedSshTargets));
  const suggested = createMemo(() => {
    const current = discovery();
    return Result.isSuccess(current) ? unsavedDiscoveredSshHosts(current.value, keys()) : [];
  });
  const discoveryAnswered = () => Result.isSuccess(discovery()) || Result.isFailure(discovery());
  const discoveryError = () => (Result.isFailure(discovery()) ? "Failed to discover SSH hosts." : null);

  const closeAfterSuccess = () => {
    form.setOpen(false);
  };

  const addRemote = async () => {
    if (adding()) return;
    setAdding(true);
    form.setError(null);
    try {
      const fields = parseRemotePairingFields({ host: form.host(), pairingCode: form.pairingCode() }, window.location.origin);
      await commands().connectPairing({ host: fields.host, pairingCode: fields.pairingCode });
      form.clearFields();
      closeAfterSuccess();
      toastSuccess("Backend added", "The environment is saved and will reconnect on app startup.");
    } catch (error) {
      if (!isCancellation(error)) {
        const message = messageOf(error, "Failed to add backend.");
        form.setError(message);
        toastError("Could not add backend", message);
      }
    } finally {
      setAdding(false);
    }
  };

  const addSsh = async () => {
    if (adding()) return;
    form.setError(null);
    let target: DesktopSshEnvironmentTarget;
    try {
      target = parseManualDesktopSshTarget({ host: form.sshHost(), username: form.sshUsername(), port: form.sshPort() });
    } catch (error) {
      form.setError(formatDesktopSshConnectionError(error));
      return;
    }
    setAdding(true);
    try {
      await commands().connectSshEnvironment(target, "");
      form.clearFields();
      closeAfterSuccess();
      toastSuccess("Environment connected", `${target.alias} is ready over an SSH-managed tunnel.`);
    } catch (error) {
      if (!isCancellation(error)) form.setError(formatDesktopSshConnectionError(error));
    } finally {
      setAdding(false);
    }
  };

  const addSuggested = async (host: DesktopDiscoveredSshHost) => {
    if (connectingAlias() !== null) return;
    setConnectingAlias(host.alias);
    form.setError(null);
    const reconnect = props.savedSshTargets.some((target) => target.alias === host.alias);
    try {
      await commands().connectSshEnvironment(host);
      form.clearSshFields();
      closeAfterSuccess();
      toastSuccess(reconnect ? "Environment reconnected" : "Environment connected", `${host.alias} is ready over an SSH-managed tunnel.`);
    } catch (error) {
      if (!isCancellation(error)) form.setError(formatDesktopSshConnectionError(error));
    } finally {
      setConnectingAlias(null);
    }
  };

  const busy = () => adding() || connectingAlias() !== null;
  return (
    <Dialog
      open={form.open()}
      onOpenChange={(open) => {
        form.setOpen(open);
        if (!open) form.setError(null);
      }}
    >
      <DialogPopup class="max-w-lg" data-testid="add-environment-dialog">
        <DialogHeader>
          <DialogTitle>Add Environment</DialogTitle>
          <DialogDescription>Pair another environment to this client.</DialogDescription>
        </DialogHeader>
        <DialogPanel class="flex flex-col gap-4 text-sm">
          <div role="radiogroup" aria-label="Connection kind" class="flex gap-2">
            <ModeCard title="Remote link" text="Enter a backend host and pairing code." selected={form.mode() === "remote"} disabled={busy()} onSelect={() => form.setMode("remote")} />
            <Show
              when={isDesktopShell()}
              fallback={
                <DisabledReason reason={SSH_NEEDS_DESKTOP} class="flex flex-1">
                  <ModeCard title="SSH" text="Use local SSH config, agent, and tunnels for the backend." selected={false} disabled onSelect={() => undefined} />
                </DisabledReason>
              }
            >
              <ModeCard title="SSH" text="Use local SSH config, agent, and tunnels for the backend." selected={form.mode() === "ssh"} disabled={busy()} onSelect={() => form.setMode("ssh")} />
            </Show>
          </div>
          <AnimatedHeight>
            <Show
              when={form.mode() === "ssh"}
              fallback={
                <form
                  class="flex flex-col gap-3"
                  onSubmit={(event) => {
                    event.preventDefault();
                    void addRemote();
                  }}
                >
                  <Field label="Host">
                    <Input
                      size="sm"
                      spellcheck={false}
                      placeholder="devbox.example.com"
                      value={form.host()}
                      onInput={(event) => {
                        const text = event.currentTarget.value;
                        const link = parsePairingUrlFields(text, window.location.origin);
                        if (link) {
                          form.setHost(link.host);
                          form.setPairingCode(link.pairingCode);
                          event.currentTarget.value = link.host;
                        } else form.setHost(text);
                      }}
                    />
                  </Field>
                  <Field label="Pairing code">
                    <Input size="sm" spellcheck={false} placeholder="PAIRCODE" value={form.pairingCode()} onInput={(event) => form.setPairingCode(event.currentTarget.value)} />
                  </Field>
                  <p class="text-xs text-muted-foreground">Paste a full pairing URL here to fill both fields automatically.</p>
                  <Show when={form.error()}>
                    <p class="text-xs text-destructive" role="alert">
                      {form.error()}
                    </p>
                  </Show>
                  <Button type="submit" class="w-full" disabled={adding()}>
                    {adding() ? "Adding…" : "Add environment"}
                  </Button>
                </form>
              }
            >
              <div class="flex flex-col gap-3">
                <form
                  class="flex flex-col gap-3"
                  onSubmit={(event) => {
                    event.preventDefault();
                    void addSsh();
                  }}
                >
                  <Field label="SSH host or alias">
                    <Input size="sm" spellcheck={false} placeholder="Search hosts or type devbox" value={form.sshHost()} onInput={(event) => form.setSshHost(event.currentTarget.value)} />
                  </Field>
                  <div class="grid grid-cols-[1fr_7rem] gap-2">
                    <Field label="Username">
                      <Input size="sm" spellcheck={false} placeholder="root" value={form.sshUsername()} onInput={(event) => form.setSshUsername(event.currentTarget.value)} />
                    </Field>
                    <Field label="Port">
                      <Input size="sm" spellcheck={false} inputMode="numeric" placeholder="22" value={form.sshPort()} onInput={(event) => form.setSshPort(event.currentTarget.value)} />
                    </Field>
                  </div>
                  <Show when={form.error() ?? discoveryError()}>
                    {(text) => (
                      <p class="rounded-lg border border-destructive/30 bg-destructive/5 px-3 py-2 text-xs text-destructive" role="alert">
                        {text()}
                      </p>
                    )}
                  </Show>
                  <Button type="submit" class="w-full" disabled={busy()}>
                    {adding() ? "Adding…" : "Add environment"}
                  </Button>
                </form>
                <div class="flex flex-col gap-2 rounded-xl border border-border/70 p-3" data-testid="suggested-ssh-hosts">
                  <div class="flex items-center justify-between gap-2">
                    <div class="flex flex-col">
                      <span class="text-xs font-medium">Suggested hosts</span>
                      <span class="text-xs text-muted-foreground">From SSH config and known hosts</span>
                    </div>
                    <Button size="xs" variant="ghost" disabled={discovering()} onClick={() => refreshDesktopSshHosts(registry)}>
                      <RefreshCwIcon class={cn("size-3.5", discovering() && "animate-spin")} />
                      Refresh
                    </Button>
                  </div>
                  <div class="flex max-h-56 flex-col overflow-y-auto">
                    <For each={suggested()}>
                      {(host) => (
                        <div class="flex items-center gap-2 border-t border-border/60 py-1.5 first:border-t-0">
                          <div class="flex min-w-0 flex-1 flex-col">
                            <span class="truncate text-sm">{host.alias}</span>
                            <Show when={formatDesktopSshTarget(host) !== host.alias}>
                              <span class="truncate font-mono text-xs text-muted-foreground">{formatDesktopSshTarget(host)}</span>
                            </Show>
                          </div>
                          <Button size="xs" variant="outline" disabled={connectingAlias() === host.alias} onClick={() => void addSuggested(host)}>
                            <Show when={connectingAlias() === host.alias} fallback="Add environment">
                              <Spinner class="size-3" />
                              Adding…
                            </Show>
                          </Button>
                        </div>
                      )}
                    </For>
                    <Show when={discoveryAnswered() && !discovering() && suggested().length === 0}>
                      <p class="py-1.5 text-xs text-muted-foreground">No new SSH hosts were discovered.</p>
                    </Show>
                  </div>
                </div>
              </div>
            </Show>
          </AnimatedHeight>
        </DialogPanel>
      </DialogPopup>
    </Dialog>
  );
}
