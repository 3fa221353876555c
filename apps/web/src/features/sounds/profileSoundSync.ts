// Keeps this device's clip slot and the account's profile sound in step with the synced descriptor. The descriptor
// breaks ties: the device holding the bytes it names pushes them, every other device pulls, and a device already
// in step asks one HEAD. Runs for the life of the page (the finished chime starts it), idle while signed out.
import type { TurnCompletionChimeSound } from "@kavri/contracts";
import { createDepsReactions } from "../../lib/depsReactions.ts";
import { createSharedService } from "../../lib/sharedService.ts";
import { readCustomSound, writeCustomSound, type StoredCustomSound } from "./customSoundStore.ts";
import {
  fetchProfileSound,
  headProfileSound,
  uploadProfileSound,
  type ProfileSoundEndpoint,
  type ProfileSoundUpload,
  type ProfileSoundUploadResult,
  type RemoteProfileSound,
  type RemoteProfileSoundMetadata,
} from "./profileSoundClient.ts";

export const PROFILE_SOUND_RETRY_MS = 15_000;

export interface ReconcileDependencies {
  readonly readLocal: () => Promise<StoredCustomSound | null>;
  readonly writeLocal: (record: StoredCustomSound) => Promise<boolean>;
  readonly head: (endpoint: ProfileSoundEndpoint) => Promise<RemoteProfileSoundMetadata | null>;
  readonly fetch: (endpoint: ProfileSoundEndpoint) => Promise<RemoteProfileSound | null>;
  readonly upload: (endpoint: ProfileSoundEndpoint, upload: ProfileSoundUpload) => Promise<ProfileSoundUploadResult | null>;
  readonly now: () => number;
}

const defaultReconcileDependencies: ReconcileDependencies = {
  readLocal: readCustomSound,
  writeLocal: writeCustomSound,
  head: headProfileSound,
  fetch: fetchProfileSound,
  upload: uploadProfileSound,
  now: () => Date.now(),
};

/** One attempt; true when local slot, account slot and descriptor agree, false to try again later. */
export async function reconcileProfileSound(
  input: { readonly baseUrl: string; readonly token: string; readonly wantedId: string; readonly wantedSha: string; readonly fetch?: typeof fetch },
  dependencies: Partial<ReconcileDependencies> = {},
): Promise<boolean> {
  const deps = { ...defaultReconcileDependencies, ...dependencies };
  const endpoint: ProfileSoundEndpoint = { baseUrl: input.baseUrl, token: input.token, ...(input.fetch ? { fetch: input.fetch } : {}) };
  const local = await deps.readLocal();
  if (local && local.id === input.wantedId && local.sha256 === input.wantedSha) {
    const remote = await deps.head(endpoint);
    if (remote && remote.soundId === input.wantedId && remote.sha256 === input.wantedSha) return true;
    const uploaded = await deps.upload(endpoint, {
      soundId: local.id,
      name: local.name,
      mimeType: local.mimeType,
      durationMs: local.durationMs,
      bytes: local.bytes as Uint8Array<ArrayBuffer>,
    });
    return uploaded?.sha256 === input.wantedSha;
  }
  const remote = await deps.fetch(endpoint);
  // a descriptor often arrives shortly before its separately stored bytes
  if (!remote || remote.soundId !== input.wantedId || remote.sha256 !== input.wantedSha) return false;
  return deps.writeLocal({
    id: remote.soundId,
    name: remote.name,
    mimeType: remote.mimeType,
    durationMs: remote.durationMs,
    sizeBytes: remote.bytes.byteLength,
    sha256: remote.sha256,
    updatedAt: deps.now(),
    bytes: remote.bytes,
  });
}

/** The account as the sync needs it. */
export interface ProfileSoundAccount {
  readonly getState: () => { readonly isLoaded: boolean; readonly isSignedIn: boolean; readonly account: unknown };
  readonly subscribe: (listener: () => void) => () => void;
  readonly getToken: () => string | null | Promise<string | null>;
}

export interface ProfileSoundSyncDependencies {
  readonly account: ProfileSoundAccount;
  readonly baseUrl: () => string;
  readonly readSound: () => TurnCompletionChimeSound;
  readonly subscribeSound: (listener: () => void) => () => void;
  readonly reconcile?: typeof reconcileProfileSound;
  readonly setTimeout?: (run: () => void, ms: number) => unknown;
  readonly clearTimeout?: (handle: unknown) => void;
  readonly target?: { readonly window: EventTarget; readonly document: EventTarget & { readonly visibilityState?: string } } | null;
}

/** The attempt loop of one run: at most one attempt in flight, wake-ups fold into one follow-up. */
const runAttempts = (
  attempt: () => Promise<boolean>,
  deps: ProfileSoundSyncDependencies,
): (() => void) => {
  const setTimer = deps.setTimeout ?? ((run, ms) => globalThis.setTimeout(run, ms));
  const clearTimer = deps.clearTimeout ?? ((handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>));
  let cancelled = false;
  let running = false;
  let rerun = false;
  let retry: unknown = undefined;
  const start = async (): Promise<void> => {
    if (running) {
      rerun = true;
      return;
    }
    running = true;
    let settled = false;
    try {
      settled = await attempt();
    } catch {
      settled = false;
    }
    running = false;
    if (cancelled) return;
    if (rerun) {
      rerun = false;
      void start();
      return;
    }
    if (!settled) retry = setTimer(() => {
      retry = undefined;
      void start();
    }, PROFILE_SOUND_RETRY_MS);
  };
  const wake = () => {
    if (cancelled) return;
    if (retry !== undefined) clearTimer(retry);
    retry = undefined;
    void start();
  };
  const target = deps.target === undefined ? (typeof window === "undefined" ? null : { window, document }) : deps.target;
  const onVisibility = () => {
    if (target?.document.visibilityState === "visible") wake();
  };
  target?.window.addEventListener("online", wake);
  target?.window.addEventListener("focus", wake);
  target?.document.addEventListener("visibilitychange", onVisibility);
  void start();
  return () => {
    cancelled = true;
    if (retry !== undefined) clearTimer(retry);
    retry = undefined;
    target?.window.removeEventListener("online", wake);
    target?.window.removeEventListener("focus", wake);
    target?.document.removeEventListener("visibilitychange", onVisibility);
  };
};

/** The sync for the given sources; answers its stop. */
export function runProfileSoundSync(deps: ProfileSoundSyncDependencies): () => void {
  const baseUrl = deps.baseUrl();
  let account = deps.account.getState();
  let sound = deps.readSound();
  const reconcile = deps.reconcile ?? reconcileProfileSound;
  const reactions = createDepsReactions([
    {
      // the selection is left out: a usable clip stays in step while a built-in is selected
      deps: () => [account.isLoaded, account.isSignedIn, account.account, baseUrl, sound.custom?.id ?? "", sound.custom?.sha256 ?? ""],
      run: () => {
        const wantedId = sound.custom?.id ?? "";
        const wantedSha = sound.custom?.sha256 ?? "";
        if (!account.isLoaded || !account.isSignedIn || baseUrl === "" || wantedId === "" || wantedSha === "") return;
        let stopped = false;
        const stop = runAttempts(async () => {
          const token = await deps.account.getToken();
          if (stopped || !token) return false;
          return reconcile({ baseUrl, token, wantedId, wantedSha });
        }, deps);
        return () => {
          stopped = true;
          stop();
        };
      },
    },
  ]);
  const offAccount = deps.account.subscribe(() => {
    account = deps.account.getState();
    reactions.schedule();
  });
  const offSound = deps.subscribeSound(() => {
    sound = deps.readSound();
    reactions.schedule();
  });
  reactions.flush();
  return () => {
    offAccount();
    offSound();
    reactions.dispose();
  };
}

let pageDependencies: ProfileSoundSyncDependencies | null = null;
const shared = createSharedService(() => (pageDependencies ? runProfileSoundSync(pageDependencies) : () => undefined));

/** Starts the page's sync (one however many callers start it); answers this caller's release. */
export function startProfileSoundSync(deps: ProfileSoundSyncDependencies): () => void {
  pageDependencies ??= deps;
  return shared();
}
