// The page's side of OpenSSH's password requests: the desktop raises one event per request and waits for an
// answer. Requests queue up and are shown one at a time with a countdown to their expiry; "Continue" hands the
// typed password to the waiting ssh process, "Cancel" declines. The password is never kept.
import type { DesktopSshPasswordPromptRequest } from "@kavri/contracts";
import { getDesktopBridge } from "@kavri/contracts";
import { createSignal, onCleanup, onMount, Show } from "solid-js";
import { cn } from "../../../lib/cn.ts";
import { Button } from "../../../ui/controls/button.tsx";
import { Input } from "../../../ui/controls/input.tsx";
import { Dialog, DialogDescription, DialogFooter, DialogHeader, DialogPanel, DialogPopup, DialogTitle } from "../../../ui/popups/dialog.tsx";
import { reportSshPasswordPromptAnswered } from "../../../platform/desktopSshGateway.ts";
import { createNow } from "./connectionsShared.tsx";
import { describeSshTarget, getPromptErrorMessage, promptCountdown, SSH_PASSWORD_PROMPT_EXPIRED_MESSAGE } from "./sshPasswordPrompt.logic.ts";

export interface SshPasswordPromptBridge {
  readonly onSshPasswordPrompt: (listener: (request: DesktopSshPasswordPromptRequest) => void) => () => void;
  readonly resolveSshPasswordPrompt: (requestId: string, password: string | null) => Promise<void>;
}

function PromptView(props: { readonly request: DesktopSshPasswordPromptRequest; readonly bridge: SshPasswordPromptBridge; readonly onDone: () => void }) {
  const now = createNow();
  const [password, setPassword] = createSignal("");
  const [error, setError] = createSignal<string | null>(null);
  const [open, setOpen] = createSignal(false);
  let inFlight = false;
  const [busy, setBusy] = createSignal(false);
  let field: HTMLInputElement | undefined;
  const countdown = () => promptCountdown(props.request.expiresAt, now());
  const expired = () => countdown()?.expired === true;

  onMount(() => {
    // Opens a frame after it is shown (so it animates in), then focuses the field the frame after.
    let second = 0;
    const first = requestAnimationFrame(() => {
      setOpen(true);
      second = requestAnimationFrame(() => {
        field?.focus();
        field?.select();
      });
    });
    onCleanup(() => {
      cancelAnimationFrame(first);
      cancelAnimationFrame(second);
    });
  });

  const answer = async (value: string | null) => {
    if (inFlight) return;
    if (value !== null && expired()) {
      setError(SSH_PASSWORD_PROMPT_EXPIRED_MESSAGE);
      return;
    }
    inFlight = true;
    setBusy(true);
    setError(null);
    try {
      await props.bridge.resolveSshPasswordPrompt(props.request.requestId, value);
      reportSshPasswordPromptAnswered(props.request.requestId);
      props.onDone();
    } catch (failure) {
      if (value === null) props.onDone();
      else setError(getPromptErrorMessage(failure));
    } finally {
      inFlight = false;
      setBusy(false);
    }
  };
  const cancel = () => {
    if (inFlight) return;
    // The desktop has given up on an expired prompt: nothing is sent.
    if (expired()) props.onDone();
    else void answer(null);
  };
  const visibleError = () => (expired() ? SSH_PASSWORD_PROMPT_EXPIRED_MESSAGE : error());

  return (
    <Dialog open={open()} onOpenChange={(next) => !next && cancel()}>
      <DialogPopup class="max-w-md" showCloseButton={false} data-testid="ssh-password-prompt">
        <form
          class="contents"
          onSubmit={(event) => {
            event.preventDefault();
            void answer(password());
          }}
        >
          <DialogHeader>
            <DialogTitle>SSH Password Required</DialogTitle>
            <DialogDescription>
              KavriCode needs your SSH password to connect to <span class="font-mono">{describeSshTarget(props.request)}</span>. The password is passed to the local SSH
              process for this connection attempt and is not saved by KavriCode.
            </DialogDescription>
          </DialogHeader>
          <DialogPanel class="flex flex-col gap-2 text-sm">
            <div class="flex items-center justify-between gap-3">
              <span class="font-medium">{props.request.prompt}</span>
              <Show when={countdown()}>
                {(shown) => (
                  <span class={cn("shrink-0 font-mono text-xs tabular-nums", shown().expired ? "text-destructive" : "text-muted-foreground")} data-testid="ssh-password-countdown">
                    {shown().expired ? "Expired" : shown().label}
                  </span>
                )}
              </Show>
            </div>
            <Input
              ref={field}
              type="password"
              name="ssh-password"
              autocomplete="current-password"
              aria-label={props.request.prompt}
              value={password()}
              disabled={busy() || expired()}
              onInput={(event) => setPassword(event.currentTarget.value)}
            />
            <Show when={visibleError()} fallback={<p class="text-xs text-muted-foreground">Use SSH keys to avoid repeated password prompts on new SSH sessions.</p>}>
              <p class="text-xs text-destructive" role="alert">
                {visibleError()}
              </p>
            </Show>
          </DialogPanel>
          <DialogFooter>
            <Button variant="outline" disabled={busy()} onClick={cancel}>
              {expired() ? "Dismiss" : "Cancel"}
            </Button>
            <Button type="submit" disabled={busy() || expired()}>
              Continue
            </Button>
          </DialogFooter>
        </form>
      </DialogPopup>
    </Dialog>
  );
}

/** Mounted once at the root of the app: answers every SSH password request of the desktop, one at a time. */
export function SshPasswordPromptDialog(props: { readonly bridge?: SshPasswordPromptBridge | null }) {
  const bridge = (): SshPasswordPromptBridge | null => {
    if (props.bridge !== undefined) return props.bridge;
    const found = getDesktopBridge() as Partial<SshPasswordPromptBridge> | undefined;
    return found?.onSshPasswordPrompt && found.resolveSshPasswordPrompt ? (found as SshPasswordPromptBridge) : null;
  };
  const [queue, setQueue] = createSignal<ReadonlyArray<DesktopSshPasswordPromptRequest>>([]);
  onMount(() => {
    const current = bridge();
    if (!current) return;
    const remove = current.onSshPasswordPrompt((request) => setQueue((list) => [...list, request]));
    onCleanup(() => remove());
  });
  // Only the first request is ever removed; a new first request gets a fresh view with an empty field.
  const done = (requestId: string) => setQueue((list) => (list[0]?.requestId === requestId ? list.slice(1) : list));
  return (
    <Show when={bridge() && queue()[0]} keyed>
      {(request) => <PromptView request={request} bridge={bridge()!} onDone={() => done(request.requestId)} />}
    </Show>
  );
}
