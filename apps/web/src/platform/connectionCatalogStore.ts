// The saved connections (targets, profiles, credentials) as one document the host keeps: the desktop shell's
// store through the bridge, or the browser page's localStorage. All reads and writes pass one lock.
import {
  ConnectionPersistenceError,
  ConnectionTransientError,
  EMPTY_CONNECTION_CATALOG_DOCUMENT,
  decodeConnectionCatalogDocument,
  registerConnectionInCatalog,
  removeCatalogValue,
  removeConnectionFromCatalog,
  replaceCatalogValue,
  type ConnectionCatalogDocument,
  type ConnectionCredentialStore,
  type ConnectionLogger,
  type ConnectionPersistenceOperation,
  type ConnectionProfileStore,
  type ConnectionRegistrationStore,
  type ConnectionTargetStore,
} from "@kavri/client-runtime";
import type { DesktopHost } from "./desktopHost.ts";

export const SECURE_STORAGE_UNAVAILABLE = "Desktop secure storage is unavailable in this system context.";

type CatalogVerb = "load" | "save" | "decode" | "encode";

const causeText = (cause: unknown): string => (cause instanceof Error ? cause.message : String(cause));

export const catalogError = (verb: CatalogVerb, cause: unknown) =>
  new ConnectionTransientError({
    reason: "remote-unavailable",
    detail: `Could not ${verb} the local connection catalog: ${causeText(cause)}`,
  });

/** Wraps a failure as the operation's persistence error; one that already is passes through unchanged. */
export const persistenceError = (operation: ConnectionPersistenceOperation, cause: unknown): ConnectionPersistenceError =>
  cause instanceof ConnectionPersistenceError
    ? cause
    : new ConnectionPersistenceError({
        operation,
        message: `Could not ${operation.replaceAll("-", " ")}: ${causeText(cause)}`,
      });

const asPersistence = async <A>(operation: ConnectionPersistenceOperation, run: () => Promise<A>): Promise<A> => {
  try {
    return await run();
  } catch (cause) {
    throw persistenceError(operation, cause);
  }
};

export interface ConnectionCatalogStore {
  readonly load: () => Promise<ConnectionCatalogDocument>;
  readonly update: (transform: (document: ConnectionCatalogDocument) => ConnectionCatalogDocument) => Promise<void>;
  readonly targets: ConnectionTargetStore;
  readonly registrations: ConnectionRegistrationStore;
  readonly profiles: ConnectionProfileStore;
  readonly credentials: ConnectionCredentialStore;
}

export const createConnectionCatalogStore = (
  host: Pick<DesktopHost, "getConnectionCatalog" | "setConnectionCatalog">,
  logger: ConnectionLogger,
): ConnectionCatalogStore => {
  let kept: ConnectionCatalogDocument | undefined;
  let lock: Promise<unknown> = Promise.resolve();
  const locked = <A>(run: () => Promise<A>): Promise<A> => {
    const next = lock.then(run, run);
    lock = next.catch(() => undefined);
    return next;
  };

  const encode = (document: ConnectionCatalogDocument): string => {
    try {
      return JSON.stringify(document);
    } catch (cause) {
      throw catalogError("encode", cause);
    }
  };
  const write = async (document: ConnectionCatalogDocument): Promise<void> => {
    const text = encode(document);
    let stored: boolean;
    try {
      stored = await host.setConnectionCatalog(text);
    } catch (cause) {
      throw catalogError("save", cause);
    }
    if (!stored) throw catalogError("save", SECURE_STORAGE_UNAVAILABLE);
  };

  const loadUnlocked = async (): Promise<ConnectionCatalogDocument> => {
    if (kept) return kept;
    let text: string | null;
    try {
      text = await host.getConnectionCatalog();
    } catch (cause) {
      throw catalogError("load", cause);
    }
    let document = EMPTY_CONNECTION_CATALOG_DOCUMENT;
    if (text !== null && text.trim() !== "") {
      try {
        document = decodeConnectionCatalogDocument(JSON.parse(text));
      } catch (cause) {
        logger.warn("Discarding a corrupt connection catalog.", { error: catalogError("decode", cause).detail });
        await write(EMPTY_CONNECTION_CATALOG_DOCUMENT).catch((error: unknown) =>
          logger.warn("Could not persist the recovered connection catalog.", { error: causeText(error) }),
        );
      }
    }
    kept = document;
    return document;
  };

  const load = () => locked(loadUnlocked);
  const update = (transform: (document: ConnectionCatalogDocument) => ConnectionCatalogDocument) =>
    locked(async () => {
      const next = transform(await loadUnlocked());
      await write(next);
      kept = next;
    });

  return {
    load,
    update,
    targets: { list: () => asPersistence("list-targets", async () => (await load()).targets) },
    registrations: {
      register: (registration) =>
        asPersistence("register-connection", () => update((doc) => registerConnectionInCatalog(doc, registration))),
      remove: (target) => asPersistence("remove-connection", () => update((doc) => removeConnectionFromCatalog(doc, target))),
    },
    profiles: {
      get: async (connectionId) => (await load()).profiles.find((profile) => profile.connectionId === connectionId),
      put: (profile) =>
        update((doc) => ({ ...doc, profiles: replaceCatalogValue(doc.profiles, (item) => item.connectionId, profile) })),
      remove: (connectionId) =>
        update((doc) => ({ ...doc, profiles: removeCatalogValue(doc.profiles, (item) => item.connectionId, connectionId) })),
    },
    credentials: {
      get: async (connectionId) =>
        (await load()).credentials.find((stored) => stored.connectionId === connectionId)?.credential,
      put: (connectionId, credential) =>
        update((doc) => ({
          ...doc,
          credentials: replaceCatalogValue(doc.credentials, (item) => item.connectionId, { connectionId, credential }),
        })),
      remove: (connectionId) =>
        update((doc) => ({
          ...doc,
          credentials: removeCatalogValue(doc.credentials, (item) => item.connectionId, connectionId),
        })),
    },
  };
};
