// Reading what the user types into the add-environment dialog: an SSH destination (user@host, [v6]:port, host:port)
// or a remote backend's host and pairing code (or a whole pairing link), and the text an SSH failure shows.
import type { DesktopDiscoveredSshHost, DesktopSshEnvironmentTarget } from "@kavri/contracts";
import { getPairingTokenFromUrl } from "@kavri/shared/remotePairing";

export class ConnectionInputError extends Error {
  override readonly name = "ConnectionInputError";
}

const HOST_REQUIRED = "SSH host or alias is required.";
const PORT_RANGE = "SSH port must be between 1 and 65535.";

export const formatDesktopSshTarget = (target: Pick<DesktopSshEnvironmentTarget, "hostname" | "username" | "port">): string => {
  const host = target.username ? `${target.username}@${target.hostname}` : target.hostname;
  return target.port !== null && target.port !== 0 ? `${host}:${target.port}` : host;
};

export const parseManualDesktopSshTarget = (input: { readonly host: string; readonly username: string; readonly port: string }): DesktopSshEnvironmentTarget => {
  let host = input.host.trim();
  if (host === "") throw new ConnectionInputError(HOST_REQUIRED);
  let username: string | null = input.username.trim() || null;
  const at = host.lastIndexOf("@");
  if (at > 0) {
    const user = host.slice(0, at).trim();
    host = host.slice(at + 1).trim();
    if (username === null && user !== "") username = user;
  }
  let hostname = host;
  let portText: string | null = null;
  const bracketed = /^\[([^\]]*)\](?::(\d+))?$/.exec(host);
  if (bracketed) {
    hostname = bracketed[1]!.trim();
    portText = bracketed[2] ?? null;
  } else {
    const pieces = host.split(":");
    if (pieces.length === 2 && /^\d+$/.test(pieces[1]!)) {
      hostname = pieces[0]!.trim();
      portText = pieces[1]!;
    }
  }
  const portField = input.port.trim();
  if (portField !== "") {
    const leading = /^[+-]?\d+/.exec(portField);
    portText = leading ? leading[0] : "NaN";
  }
  if (hostname === "") throw new ConnectionInputError(HOST_REQUIRED);
  let port: number | null = null;
  if (portText !== null) {
    port = Number(portText);
    if (!Number.isInteger(port) || port < 1 || port > 65_535) throw new ConnectionInputError(PORT_RANGE);
  }
  return { alias: hostname, hostname, username, port };
};

const HAS_SCHEME = /^[A-Za-z][A-Za-z0-9+.-]*:\/\//;

/** A pairing link's backend origin and token, or null when the text is not one. */
export const parsePairingUrlFields = (text: string, origin: string): { readonly host: string; readonly pairingCode: string } | null => {
  const trimmed = text.trim();
  if (trimmed === "") return null;
  const candidate = HAS_SCHEME.test(trimmed) || trimmed.startsWith("//") ? trimmed : `https://${trimmed}`;
  let url: URL;
  try {
    url = new URL(candidate, origin);
  } catch {
    return null;
  }
  const token = getPairingTokenFromUrl(url);
  return token ? { host: url.origin, pairingCode: token } : null;
};

export const parseRemotePairingFields = (fields: { readonly host: string; readonly pairingCode: string }, origin: string): { readonly host: string; readonly pairingCode: string } => {
  const fromLink = parsePairingUrlFields(fields.host, origin);
  if (fromLink) return fromLink;
  const host = fields.host.trim();
  const pairingCode = fields.pairingCode.trim();
  if (host === "") throw new ConnectionInputError("Enter a backend host.");
  if (pairingCode === "") throw new ConnectionInputError("Enter a pairing code.");
  return { host, pairingCode };
};

const SSH_FALLBACK = "Failed to connect SSH host.";

export const formatDesktopSshConnectionError = (error: unknown): string => {
  if (!(error instanceof Error)) return SSH_FALLBACK;
  const text = error.message
    .replace(/^Error invoking remote method 'desktop:ensure-ssh-environment':\s*/, "")
    .replace(/^Ssh[A-Za-z]*Error:\s*/, "")
    .trim();
  return text === "" ? SSH_FALLBACK : text;
};

export const savedSshEnvironmentKeys = (targets: ReadonlyArray<DesktopSshEnvironmentTarget>): ReadonlySet<string> => {
  const keys = new Set<string>();
  for (const target of targets) {
    keys.add(target.alias);
    keys.add(formatDesktopSshTarget(target));
  }
  return keys;
};

export const unsavedDiscoveredSshHosts = (hosts: ReadonlyArray<DesktopDiscoveredSshHost>, keys: ReadonlySet<string>): DesktopDiscoveredSshHost[] =>
  hosts.filter((host) => !keys.has(host.alias) && !keys.has(formatDesktopSshTarget(host)));
