// The primary environment's pairing links and client sessions, read from its access stream as whole snapshots (and
// once over its HTTP routes until the first snapshot comes), with their dates as ISO text.
import type { AuthAccessChange } from "@kavri/client-runtime";
import { Atom, Result } from "@effect-atom/atom";
import { Cause, DateTime } from "effect";
import { createResource, type Accessor } from "solid-js";
import { createAtomValue } from "../../../lib/atomRegistry.tsx";
import { useAppAtoms } from "../../../state/appAtomsContext.tsx";
import { listServerClientSessions, listServerPairingLinks, type ServerClientSessionRecord, type ServerPairingLinkRecord } from "../../../platform/primaryEnvironment.ts";

const isoText = (value: unknown): string => {
  if (typeof value === "string") return value;
  if (value instanceof Date) return value.toISOString();
  if (DateTime.isDateTime(value)) return DateTime.formatIso(value);
  return String(value);
};

export interface AccessLists {
  readonly pending: boolean;
  readonly links: ReadonlyArray<ServerPairingLinkRecord>;
  readonly sessions: ReadonlyArray<ServerClientSessionRecord>;
  /** The stream's failure, shown above the rows last received. */
  readonly error?: string | null;
}

const PENDING = Atom.make<Result.Result<AuthAccessChange, never>>(Result.initial(true));

export function toAccessLists(change: AuthAccessChange): AccessLists {
  return {
    pending: false,
    links: change.payload.pairingLinks.map((link) => ({
      id: link.id,
      credential: link.credential,
      scopes: link.scopes,
      subject: link.subject,
      ...(link.label !== undefined ? { label: link.label } : {}),
      createdAt: isoText(link.createdAt),
      expiresAt: isoText(link.expiresAt),
    })),
    sessions: change.payload.clientSessions.map((session) => ({
      sessionId: session.sessionId,
      subject: session.subject,
      scopes: session.scopes,
      method: session.method,
      client: session.client,
      issuedAt: isoText(session.issuedAt),
      expiresAt: isoText(session.expiresAt),
      lastConnectedAt: session.lastConnectedAt === null ? null : isoText(session.lastConnectedAt),
      connected: session.connected,
      current: session.current,
    })),
  };
}

const EMPTY: AccessLists = { pending: true, links: [], sessions: [] };

const streamErrorText = (result: Result.Result<unknown, unknown>): string | null => {
  if (!Result.isFailure(result)) return null;
  const error = Cause.squash(result.cause) as { readonly message?: unknown } | null;
  return typeof error?.message === "string" && error.message.trim() !== "" ? error.message : "The list of pairing links and clients could not be read.";
};

/** Both lists read once over the primary's HTTP routes: what the section shows until the stream's first snapshot. */
export const readAccessListsOnce = async (): Promise<Pick<AccessLists, "links" | "sessions">> => {
  const [links, sessions] = await Promise.all([listServerPairingLinks(), listServerClientSessions()]);
  return { links, sessions };
};

/**
 * The access lists of `environmentId` while the caller lives: the stream's snapshots, and until the first one (or
 * when the stream fails before it) the lists read once over HTTP, so the section does not wait on the stream alone.
 */
export function createAccessLists(
  environmentId: Accessor<string | null>,
  readOnce: () => Promise<Pick<AccessLists, "links" | "sessions">> = readAccessListsOnce,
): Accessor<AccessLists> {
  const auth = useAppAtoms().authEnvironment;
  const [first] = createResource(
    () => environmentId() ?? undefined,
    () => readOnce().catch(() => null),
  );
  const result = createAtomValue(() => {
    const id = environmentId();
    return id ? auth.accessChanges({ environmentId: id, input: {} }) : PENDING;
  });
  let last: AccessLists | null = null;
  return () => {
    const current = result();
    if (Result.isSuccess(current)) last = toAccessLists(current.value);
    const error = streamErrorText(current);
    const shown = last ?? (first() ? { pending: false, ...first()! } : EMPTY);
    return error === null ? shown : { ...shown, pending: false, error };
  };
}
