// Shown in a plain browser with no environment yet: pair with a server from its pairing link, or its host and code.
import { createSignal, Show } from "solid-js";

export interface ConnectFormProps {
  readonly connect: (input: { pairingUrl?: string; host?: string; pairingCode?: string }) => Promise<unknown>;
  /** Why the pairing link the page was opened with could not be used, once that is known. */
  readonly linkFailure?: string | undefined;
}

export function ConnectForm(props: ConnectFormProps) {
  const [link, setLink] = createSignal("");
  const [host, setHost] = createSignal("");
  const [code, setCode] = createSignal("");
  const [busy, setBusy] = createSignal(false);
  const [error, setError] = createSignal<string | null>(null);
  // the link's failure stands until the user tries the form themselves
  const [tried, setTried] = createSignal(false);
  const submit = async (event: SubmitEvent) => {
    event.preventDefault();
    setTried(true);
    const pairingUrl = link().trim();
    const input = pairingUrl ? { pairingUrl } : { host: host().trim(), pairingCode: code().trim() };
    if (!pairingUrl && (!input.host || !input.pairingCode)) {
      setError("Enter a pairing link, or a host and a pairing code.");
      return;
    }
    setBusy(true);
    setError(null);
    try {
      await props.connect(input);
    } catch (failure) {
      setError(failure instanceof Error && failure.message.trim() ? failure.message : "Could not connect to the server.");
    } finally {
      setBusy(false);
    }
  };
  return (
    <form class="mx-auto flex w-full max-w-md flex-col gap-3 p-8" aria-label="Connect to a server" onSubmit={submit}>
      <h2 class="text-lg font-semibold">Connect to a server</h2>
      <label class="flex flex-col gap-1 text-sm">
        Pairing link
        <input class="rounded border border-neutral-500/30 bg-transparent px-2 py-1" name="pairingUrl" value={link()} onInput={(event) => setLink(event.currentTarget.value)} />
      </label>
      <p class="text-xs opacity-60">or</p>
      <div class="flex gap-2">
        {/* the fields' own widths give way to the row's, so the pair fits a phone's width */}
        <label class="flex min-w-0 flex-1 flex-col gap-1 text-sm">
          Host
          <input class="w-full min-w-0 rounded border border-neutral-500/30 bg-transparent px-2 py-1" name="host" value={host()} onInput={(event) => setHost(event.currentTarget.value)} />
        </label>
        <label class="flex w-32 flex-col gap-1 text-sm">
          Pairing code
          <input class="w-full min-w-0 rounded border border-neutral-500/30 bg-transparent px-2 py-1" name="pairingCode" value={code()} onInput={(event) => setCode(event.currentTarget.value)} />
        </label>
      </div>
      <Show when={error() ?? (tried() ? undefined : props.linkFailure)}>{(message) => <p role="alert" class="text-sm text-red-500">{message()}</p>}</Show>
      <button type="submit" class="rounded bg-neutral-800 px-3 py-1.5 text-sm text-white disabled:opacity-50" disabled={busy()}>
        {busy() ? "Connecting…" : "Connect"}
      </button>
    </form>
  );
}

/** Takes a `?pair=` link out of the address (so a reload does not pair again) and hands it back. */
export const takePairingLinkFromAddress = (target: Pick<Window, "location" | "history"> = window): string | null => {
  const url = new URL(target.location.href);
  const link = url.searchParams.get("pair");
  if (link === null) return null;
  url.searchParams.delete("pair");
  target.history.replaceState(target.history.state, "", url.pathname + url.search + url.hash);
  return link.trim() || null;
};

const linkFailureReason = (error: unknown): string => (error instanceof Error ? error.message.trim() : "");

/** What the form says when the pairing link the page was opened with did not pair. */
export const pairingLinkFailure = (error: unknown): string => {
  const reason = linkFailureReason(error);
  return reason ? `The pairing link could not be used: ${reason}` : "The pairing link could not be used.";
};

export interface PairingLinkFailureToast {
  readonly type: "error";
  readonly title: string;
  readonly description: string;
}

/**
 * Tells the user that the address's pairing link did not pair. The form is on screen only while this browser knows
 * no environment; one that knows some (a device reopening an old or revoked link) would otherwise hear nothing and
 * take its cached threads for a working pairing, so it gets a toast.
 */
export const reportPairingLinkFailure = (
  error: unknown,
  knowsEnvironments: boolean,
  sinks: { readonly form: (message: string) => void; readonly toast: (toast: PairingLinkFailureToast) => void },
): void => {
  sinks.form(pairingLinkFailure(error));
  if (!knowsEnvironments) return;
  sinks.toast({ type: "error", title: "The pairing link could not be used", description: linkFailureReason(error) || "Nothing was paired." });
};
