import { openRpcSession, type RpcSession, type RpcSessionDeps } from "../rpc/session.ts";
import { prepareConnection, type ConnectionResolverDeps } from "./authorization.ts";
import {
  ConnectionTransientError,
  type ConnectionCatalogEntry,
  type PreparedConnection,
  type PreparedHttpAccess,
} from "./model.ts";

/** "awaiting-password": the desktop is asking the user for an SSH password; the attempt's limit waits. */
export type ConnectionStage = "preparing" | "awaiting-password" | "opening" | "synchronizing";

export interface ConnectionProgress {
  readonly stage: ConnectionStage;
  /** Known once the environment is confirmed, before the socket's ticket: enough for its HTTP answers. */
  readonly httpAccess?: PreparedHttpAccess;
  readonly prepared?: PreparedConnection;
}

export interface EnvironmentConnectionLease {
  readonly prepared: PreparedConnection;
  readonly session: RpcSession;
}

/** One connection attempt; the session it returns belongs to the caller, who closes it. */
export interface ConnectionDriver {
  readonly connect: (
    entry: ConnectionCatalogEntry,
    onProgress: (progress: ConnectionProgress) => void,
    signal: AbortSignal,
  ) => Promise<EnvironmentConnectionLease>;
}

const abandoned = (entry: ConnectionCatalogEntry) =>
  new ConnectionTransientError({ reason: "transport", detail: `${entry.target.label} connection attempt was abandoned.` });

export const makeConnectionDriver = (deps: {
  readonly resolver: ConnectionResolverDeps;
  readonly session: RpcSessionDeps;
}): ConnectionDriver => ({
  connect: async (entry, onProgress, signal) => {
    onProgress({ stage: "preparing" });
    const prepared = await prepareConnection(
      deps.resolver,
      entry,
      (waiting) => onProgress({ stage: waiting ? "awaiting-password" : "preparing" }),
      (httpAccess) => onProgress({ stage: "preparing", httpAccess }),
    );
    if (signal.aborted) throw abandoned(entry);
    onProgress({ stage: "opening", prepared });
    let session: RpcSession;
    try {
      session = openRpcSession(prepared, deps.session);
    } catch {
      // A socket that cannot even be created (a malformed address, say) is an open failure like any other.
      throw new ConnectionTransientError({
        reason: "transport",
        detail: `${prepared.label} could not establish a WebSocket connection.`,
      });
    }
    const closeOnAbort = () => session.close();
    signal.addEventListener("abort", closeOnAbort, { once: true });
    onProgress({ stage: "synchronizing", prepared });
    try {
      await session.ready;
    } catch (error) {
      session.close();
      throw error;
    } finally {
      signal.removeEventListener("abort", closeOnAbort);
    }
    return { prepared, session };
  },
});
