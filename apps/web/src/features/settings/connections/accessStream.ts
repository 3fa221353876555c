// The primary environment's pairing links and client sessions, read from its access stream as whole snapshots,
// with their dates as ISO text.
import type { AuthAccessChange } from "@kavri/client-runtime";
import { Atom, Result } from "@effect-atom/atom";
import { DateTime } from "effect";
import type { Accessor } from "solid-js";
import { createAtomValue } from "../../../lib/atomRegistry.tsx";
import { useAppAtoms } from "../../../state/appAtomsContext.tsx";
import type { ServerClientSessionRecord, ServerPairingLinkRecord } from "../../../platform/primaryEnvironment.ts";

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

/** The access lists of `environmentId` while the caller lives (pending until the stream's first snapshot). */
export function createAccessLists(environmentId: Accessor<string | null>): Accessor<AccessLists> {
  const auth = useAppAtoms().authEnvironment;
  const result = createAtomValue(() => {
    const id = environmentId();
    return id ? auth.accessChanges({ environmentId: id, input: {} }) : PENDING;
  });
  let last = EMPTY;
  return () => {
    const current = result();
    if (Result.isSuccess(current)) last = toAccessLists(current.value);
    return last;
  };
}
