// The account sync session of a signed-in account: one settings engine per account, the client settings and the
// machine directory kept in its documents, the reconcile schedule and the service's hints. It runs while the
// account is signed in and the local settings are loaded, and stops (clearing what it showed) on sign-out or
// when the account changes.
import { SettingsSyncEngine, type SyncDocumentState } from "@kavri/client-runtime";
import { onCleanup } from "solid-js";
import { createDepsReactions } from "../../lib/depsReactions.ts";
import { createSharedService } from "../../lib/sharedService.ts";
import type { StateStorage } from "../../lib/storage.ts";
import { settingsStore } from "../../state/clientSettingsStore.ts";
import type { AccountAuthState } from "./accountAuth.ts";
import { ACCOUNT_CLIENT_SETTINGS_DOCUMENT, createClientSettingsSync, type ClientSettingsPort } from "./accountClientSettingsSync.ts";
import {
  ACCOUNT_DIRECTORY_DOCUMENT,
  createAccountDirectoryEditors,
  installAccountDirectoryEditors,
  resetAccountEnvironmentDirectory,
  setAccountEnvironmentDirectory,
} from "./accountDirectory.ts";
import { recordSyncFailure, resetAccountSyncHealth } from "./accountSyncHealth.ts";
import { reconcileAccountSync, scheduleAccountSyncReconcile } from "./accountSyncReconcile.ts";
import {
  accountSyncSnapshotStorage,
  createAccountSyncTransport,
  readAccountSyncDeviceId,
  type HintSocket,
} from "./accountSyncTransport.ts";
import { ACCOUNT_SERVER_SETTINGS_DOCUMENT, createEnvironmentSync, type AccountSyncEnvironments } from "./accountEnvironmentSync.ts";
import { createAccountSyncEnvironments } from "./accountSyncEnvironments.ts";
import { pageAccountStore } from "./accountView.tsx";
import { useAppAtoms } from "../../state/appAtomsContext.tsx";
import { useAtomRegistry } from "../../lib/atomRegistry.tsx";
import { getKavriAccountUrl } from "./accountAuth.ts";

export interface AccountSyncHostDeps {
  readonly baseUrl: string;
  readonly auth: {
    readonly getState: () => AccountAuthState;
    readonly subscribe: (listener: () => void) => () => void;
    readonly getToken: () => string | null;
  };
  readonly settings: ClientSettingsPort & {
    readonly getClientSettingsHydratedSnapshot: () => boolean;
    readonly subscribeClientSettingsHydration: (listener: () => void) => () => void;
  };
  readonly storage: StateStorage;
  /** This device's servers and catalog; without them only the client settings are synced. */
  readonly environments?: AccountSyncEnvironments;
  readonly fetch?: typeof fetch;
  readonly openSocket?: (url: string) => HintSocket;
  readonly now?: () => number;
  readonly random?: () => number;
  readonly document?: Pick<Document, "addEventListener" | "removeEventListener" | "visibilityState">;
  readonly window?: Pick<Window, "addEventListener" | "removeEventListener">;
}

/** True when a register of the new state was written by another device: only those need applying here. */
const changedElsewhere = (previous: SyncDocumentState, next: SyncDocumentState, deviceId: string) =>
  previous !== next && Object.entries(next).some(([path, register]) => previous[path] !== register && register.deviceId !== deviceId);

/** One session for one account; the returned function stops it. */
const runSession = (deps: AccountSyncHostDeps, accountId: string): (() => void) => {
  const now = deps.now ?? Date.now;
  let stopped = false;
  const live = () => !stopped;
  // a stopped session's late answers say nothing about the account's current session
  const recordFailure: typeof recordSyncFailure = (stage, error) => {
    if (live()) recordSyncFailure(stage, error);
  };
  const cleanups: Array<() => void> = [];
  void (async () => {
    const deviceId = await readAccountSyncDeviceId(deps.storage);
    if (stopped) return;
    const engine = new SettingsSyncEngine({
      deviceId,
      storage: accountSyncSnapshotStorage(deps.storage, accountId),
      now,
      transport: createAccountSyncTransport({
        baseUrl: deps.baseUrl,
        deviceId,
        getToken: deps.auth.getToken,
        recordFailure,
        ...(deps.fetch ? { fetch: deps.fetch } : {}),
        ...(deps.openSocket ? { openSocket: deps.openSocket } : {}),
        ...(deps.window ? { events: deps.window } : {}),
      }),
    });
    const clientSettings = createClientSettingsSync({ engine, settings: deps.settings, now });
    const environmentSync = deps.environments
      ? createEnvironmentSync({ engine, environments: deps.environments, deviceId, recordFailure, now })
      : null;
    const reconcile = () => reconcileAccountSync(engine, live);
    // The client settings as their first pull applied them. The hints already run then: a pull that one starts
    // while the environments start (a round trip to each server) can bring another device's change, which
    // followEngine applies once the session follows the engine.
    let firstApplied: SyncDocumentState | undefined;
    try {
      await engine.start();
      if (live()) {
        await clientSettings.initialize();
        firstApplied = engine.getDocumentState(ACCOUNT_CLIENT_SETTINGS_DOCUMENT);
      }
      if (live()) await environmentSync?.initialize();
    } catch (error) {
      recordFailure("transport", error);
    }
    // stopped while starting: the cleanups already ran, so the engine is stopped here
    if (stopped) return void engine.stop();
    cleanups.push(() => void engine.stop());
    let clientState = firstApplied ?? engine.getDocumentState(ACCOUNT_CLIENT_SETTINGS_DOCUMENT);
    let directoryState = engine.getDocumentState(ACCOUNT_DIRECTORY_DOCUMENT);
    let serverState = engine.getDocumentState(ACCOUNT_SERVER_SETTINGS_DOCUMENT);
    setAccountEnvironmentDirectory(engine.readDocument(ACCOUNT_DIRECTORY_DOCUMENT));
    const followEngine = () => {
      const nextClient = engine.getDocumentState(ACCOUNT_CLIENT_SETTINGS_DOCUMENT);
      if (changedElsewhere(clientState, nextClient, deviceId)) void clientSettings.applyChangedDocument();
      clientState = engine.getDocumentState(ACCOUNT_CLIENT_SETTINGS_DOCUMENT);
      const nextDirectory = engine.getDocumentState(ACCOUNT_DIRECTORY_DOCUMENT);
      if (nextDirectory !== directoryState) {
        directoryState = nextDirectory;
        setAccountEnvironmentDirectory(engine.readDocument(ACCOUNT_DIRECTORY_DOCUMENT));
      }
      const nextServer = engine.getDocumentState(ACCOUNT_SERVER_SETTINGS_DOCUMENT);
      if (nextServer !== serverState) {
        environmentSync?.documentChanged(serverState, nextServer);
        serverState = nextServer;
      }
    };
    cleanups.push(
      engine.subscribe(followEngine),
      installAccountDirectoryEditors(createAccountDirectoryEditors(engine)),
      clientSettings.attachLocalPublisher(reconcile),
      environmentSync?.attach() ?? (() => undefined),
      scheduleAccountSyncReconcile({
        reconcile,
        random: deps.random ?? Math.random,
        ...(deps.document ? { document: deps.document } : {}),
        ...(deps.window ? { window: deps.window } : {}),
      }).stop,
    );
    followEngine();
    await reconcile();
  })().catch((error: unknown) => recordFailure("transport", error));
  return () => {
    stopped = true;
    for (const cleanup of cleanups.splice(0).reverse()) cleanup();
    resetAccountSyncHealth();
    resetAccountEnvironmentDirectory();
  };
};

/** Runs account sync while the account is signed in and the local settings are loaded. */
export const runAccountSync = (deps: AccountSyncHostDeps): (() => void) => {
  const reactions = createDepsReactions([
    {
      deps: () => {
        const state = deps.auth.getState();
        const ready = deps.baseUrl !== "" && state.configured && state.isSignedIn && deps.settings.getClientSettingsHydratedSnapshot();
        return [ready ? (state.account?.accountId ?? null) : null];
      },
      run: () => {
        const state = deps.auth.getState();
        const accountId = state.account?.accountId;
        if (!accountId || !state.isSignedIn || !deps.settings.getClientSettingsHydratedSnapshot()) return;
        return runSession(deps, accountId);
      },
    },
  ]);
  const stopAuth = deps.auth.subscribe(() => reactions.schedule());
  const stopHydration = deps.settings.subscribeClientSettingsHydration(() => reactions.schedule());
  reactions.flush();
  return () => {
    stopAuth();
    stopHydration();
    reactions.dispose();
  };
};

/** The page's account sync: started by the app root, stopped with its last release. */
// The first start's servers and catalog serve the shared run (there is one app registry per page).
let firstEnvironments: AccountSyncEnvironments | undefined;
const sharedAccountSync = createSharedService(() => {
  const baseUrl = getKavriAccountUrl();
  if (baseUrl === "" || typeof window === "undefined") return () => undefined;
  return runAccountSync({
    baseUrl,
    auth: pageAccountStore(),
    settings: settingsStore,
    storage: window.localStorage,
    ...(firstEnvironments ? { environments: firstEnvironments } : {}),
    document,
    window,
  });
});

/** Starts the page's account sync (a second start runs nothing new); the returned function releases it. */
let users = 0;
export const startAccountSync = (environments?: AccountSyncEnvironments): (() => void) => {
  if (users === 0) firstEnvironments = environments;
  users += 1;
  const release = sharedAccountSync();
  let released = false;
  return () => {
    if (released) return;
    released = true;
    users -= 1;
    release();
  };
};

/** Mounted once at the app root: account sync runs for the life of the page. */
export function AccountSyncHost() {
  const environments = createAccountSyncEnvironments(
    useAppAtoms(),
    useAtomRegistry(),
    typeof navigator === "undefined" ? null : navigator.platform,
  );
  onCleanup(startAccountSync(environments));
  return null;
}
