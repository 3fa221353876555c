// SSH environments through the desktop shell: adding one provisions and pairs over ssh; a saved one's connection
// attempt pairs again, unless it comes right after its add, which already holds a live tunnel and a session.
import {
  ConnectionBlockedError,
  ConnectionTransientError,
  type SshEnvironmentBootstrap,
  type SshEnvironmentGateway,
  type SshTarget,
} from "@kavri/client-runtime";
import { isDesktopSshPasswordPromptCancelled } from "@kavri/contracts";
import type { DesktopHost } from "./desktopHost.ts";

const message = (error: unknown) => (error instanceof Error ? error.message : String(error));

// The prompt dialog reports each answered request here, so an attempt knows when its user has replied.
const answeredListeners = new Set<(requestId: string) => void>();
export const reportSshPasswordPromptAnswered = (requestId: string): void => {
  for (const listener of answeredListeners) listener(requestId);
};

/** The destination the desktop names in its prompts: the alias (else the host name), after the user if any. */
export const sshPromptDestination = (target: SshTarget): string => {
  const host = target.alias.trim() === "" ? target.hostname : target.alias;
  return target.username && target.username.trim() !== "" ? `${target.username}@${host}` : host;
};

const targetKey = (target: SshTarget) =>
  JSON.stringify([target.alias, target.hostname, target.username ?? null, target.port ?? null]);

/** How long the add's session stays on offer to the saved environment's first attempt. */
export const ADDED_SESSION_REUSE_MS = 60_000;

type Prepared = { readonly bootstrap: SshEnvironmentBootstrap; readonly bearerToken: string };

/** SSH environments through the shell; a cancelled prompt blocks, anything else is retried. */
export const desktopSshGateway = (host: DesktopHost, now: () => number = Date.now): SshEnvironmentGateway => {
  const mapped = async <A>(run: () => Promise<A>): Promise<A> => {
    try {
      return await run();
    } catch (error) {
      if (error instanceof ConnectionBlockedError || error instanceof ConnectionTransientError) throw error;
      const text = message(error);
      if (/cancel/i.test(text)) throw new ConnectionBlockedError({ reason: "authentication", detail: text });
      throw new ConnectionTransientError({ reason: "remote-unavailable", detail: `Could not prepare the SSH environment: ${text}` });
    }
  };
  // Tells `onPasswordPrompt` when a prompt for this target opens and when the last open one is answered.
  const watchPrompts = (target: SshTarget, onPasswordPrompt?: (waiting: boolean) => void): (() => void) => {
    if (!onPasswordPrompt || !host.onSshPasswordPrompt) return () => undefined;
    const destination = sshPromptDestination(target);
    const open = new Set<string>();
    const answered = (requestId: string) => {
      if (open.delete(requestId) && open.size === 0) onPasswordPrompt(false);
    };
    answeredListeners.add(answered);
    const stop = host.onSshPasswordPrompt((request) => {
      if (request.destination !== destination || open.has(request.requestId)) return;
      open.add(request.requestId);
      if (open.size === 1) onPasswordPrompt(true);
    });
    return () => {
      stop();
      answeredListeners.delete(answered);
    };
  };
  const ensure = async (target: SshTarget, onPasswordPrompt?: (waiting: boolean) => void): Promise<Prepared> => {
    const unwatch = watchPrompts(target, onPasswordPrompt);
    try {
      const result = await host.ensureSshEnvironment(target, { issuePairingToken: true });
      if (isDesktopSshPasswordPromptCancelled(result)) throw new Error("The SSH password prompt was cancelled.");
      if (!result.pairingToken) {
        throw new ConnectionBlockedError({
          reason: "authentication",
          detail: "The SSH environment did not issue a pairing credential.",
        });
      }
      const bootstrap = {
        target: result.target,
        httpBaseUrl: result.httpBaseUrl,
        wsBaseUrl: result.wsBaseUrl,
        pairingToken: result.pairingToken,
      };
      const session = await host.bootstrapSshBearerSession(result.httpBaseUrl, result.pairingToken);
      return { bootstrap, bearerToken: session.access_token };
    } finally {
      unwatch();
    }
  };
  // What an add just paired, handed once to the saved environment's first attempt: pairing again would run the
  // bootstrap over ssh again and, with a password login, ask the user a second time.
  const added = new Map<string, Prepared & { readonly at: number }>();
  const takeAdded = (target: SshTarget): Prepared | undefined => {
    const key = targetKey(target);
    const held = added.get(key);
    added.delete(key);
    return held && now() - held.at < ADDED_SESSION_REUSE_MS ? { bootstrap: held.bootstrap, bearerToken: held.bearerToken } : undefined;
  };
  return {
    provision: (target) =>
      mapped(async () => {
        const prepared = await ensure(target);
        const descriptor = await host.fetchSshEnvironmentDescriptor(prepared.bootstrap.httpBaseUrl);
        added.set(targetKey(prepared.bootstrap.target), { ...prepared, at: now() });
        return { ...prepared, environmentId: descriptor.environmentId, label: descriptor.label };
      }),
    prepare: (input) => mapped(async () => takeAdded(input.target) ?? (await ensure(input.target, input.onPasswordPrompt))),
    disconnect: async (target) => {
      added.delete(targetKey(target));
      try {
        await host.disconnectSshEnvironment(target);
      } catch (cause) {
        throw new ConnectionTransientError({
          reason: "remote-unavailable",
          detail: `Could not disconnect the SSH environment: ${message(cause)}`,
        });
      }
    },
  };
};
