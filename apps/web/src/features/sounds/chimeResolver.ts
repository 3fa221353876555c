// Turns the sound setting into something playable. The user's own clip plays only from this device's slot, once
// the slot holds the bytes the descriptor names; until then the chime is silent rather than a sound nobody picked.
import type { TurnCompletionChimeSound } from "@kavri/contracts";
import { createDepsReactions } from "../../lib/depsReactions.ts";
import { DEFAULT_CHIME_SOUND, findBuiltInChimeSound } from "./chimeCatalog.ts";
import { resolveBuiltInChimePlayback, type ResolvedChimeSound } from "./chimePlayback.ts";
import { storedCustomSoundMatchesReference, wantsCustomSound } from "./chimeRules.logic.ts";
import {
  getCustomSoundRevision,
  readCustomSound,
  subscribeCustomSoundChanges,
  type StoredCustomSound,
} from "./customSoundStore.ts";

export function resolveChimePlayback(input: {
  readonly sound: TurnCompletionChimeSound;
  readonly stored: StoredCustomSound | null;
  readonly customUrl: string | null;
}): ResolvedChimeSound | null {
  if (wantsCustomSound(input.sound)) {
    if (!input.customUrl || !input.stored || !storedCustomSoundMatchesReference(input.sound, input.stored)) return null;
    return { id: input.stored.id, durationMs: input.stored.durationMs, url: input.customUrl };
  }
  return resolveBuiltInChimePlayback(findBuiltInChimeSound(input.sound.selection) ?? DEFAULT_CHIME_SOUND);
}

export interface ChimeSoundResolver {
  readonly getResolved: () => ResolvedChimeSound | null;
  readonly subscribe: (listener: () => void) => () => void;
  readonly setSound: (sound: TurnCompletionChimeSound) => void;
}

export interface ChimeResolverStore {
  readonly read: () => Promise<StoredCustomSound | null>;
  readonly subscribe: (listener: () => void) => () => void;
  readonly revision: () => number;
}

const pageStore: ChimeResolverStore = { read: readCustomSound, subscribe: subscribeCustomSoundChanges, revision: getCustomSoundRevision };

// Every resolver of a page (the watcher's, the settings row's) reads the slot after the same change. One read per
// change, handed to all of them, means they hold the same record and learn of it in the same turn: a clip one of
// them can play is never "not arrived" in another a moment longer.
const reads = new WeakMap<ChimeResolverStore, { readonly revision: number; readonly record: Promise<StoredCustomSound | null> }>();
const readShared = (store: ChimeResolverStore): Promise<StoredCustomSound | null> => {
  const revision = store.revision();
  const cached = reads.get(store);
  if (cached && cached.revision === revision) return cached.record;
  const record = store.read();
  reads.set(store, { revision, record });
  return record;
};

// One object URL per stored record however many resolvers play it, revoked when the last lets go.
const urls = new Map<StoredCustomSound, { readonly url: string; users: number }>();
const acquireUrl = (record: StoredCustomSound): string | null => {
  const held = urls.get(record);
  if (held) {
    held.users += 1;
    return held.url;
  }
  try {
    const url = URL.createObjectURL(new Blob([record.bytes as Uint8Array<ArrayBuffer>], { type: record.mimeType }));
    urls.set(record, { url, users: 1 });
    return url;
  } catch {
    return null;
  }
};
const releaseUrl = (record: StoredCustomSound): void => {
  const held = urls.get(record);
  if (!held || (held.users -= 1) > 0) return;
  urls.delete(record);
  URL.revokeObjectURL(held.url);
};

/** Active while it has a listener: then it loads the clip, holds its object URL and follows the store. */
export function createChimeSoundResolver(initialSound: TurnCompletionChimeSound, store: ChimeResolverStore = pageStore): ChimeSoundResolver {
  let sound = initialSound;
  let stored: StoredCustomSound | null = null;
  let url: string | null = null;
  let revision = store.revision();
  let inputs: readonly [string | null, TurnCompletionChimeSound, StoredCustomSound | null] | null = null;
  let resolved: ResolvedChimeSound | null = null;
  const listeners = new Set<() => void>();
  let active: { readonly stop: () => void; readonly schedule: () => void } | null = null;
  let readPass = 0;

  /** Recomputes only when the URL, the setting or the stored record changed identity. */
  const recompute = (notify: boolean) => {
    if (inputs && inputs[0] === url && inputs[1] === sound && inputs[2] === stored) return;
    inputs = [url, sound, stored];
    resolved = resolveChimePlayback({ sound, stored, customUrl: url });
    if (notify) for (const listener of [...listeners]) listener();
  };

  const activate = () => {
    const reactions = createDepsReactions([
      {
        deps: () => [sound.custom ? `${sound.custom.id}:${sound.custom.sha256}` : ":", revision],
        run: () => {
          const pass = ++readPass;
          if (!sound.custom || (sound.custom.id === "" && sound.custom.sha256 === "")) {
            stored = null;
            recompute(true);
            return;
          }
          void readShared(store).then((record) => {
            if (pass !== readPass || !active) return;
            stored = record;
            recompute(true);
            active.schedule();
          });
        },
      },
      {
        deps: () => [stored, wantsCustomSound(sound)],
        run: () => {
          if (!stored || !wantsCustomSound(sound)) {
            url = null;
            recompute(true);
            return;
          }
          const record = stored;
          const held = acquireUrl(record);
          url = held;
          recompute(true);
          // let go when the clip or the choice changes, so switching sounds does not leak a blob per switch
          return () => {
            if (held !== null) releaseUrl(record);
          };
        },
      },
    ]);
    const unsubscribe = store.subscribe(() => {
      revision = store.revision();
      reactions.schedule();
    });
    active = {
      schedule: reactions.schedule,
      stop: () => {
        unsubscribe();
        reactions.dispose();
      },
    };
    reactions.flush();
  };

  recompute(false);
  return {
    getResolved: () => resolved,
    subscribe: (listener) => {
      listeners.add(listener);
      if (listeners.size === 1 && !active) activate();
      return () => {
        if (!listeners.delete(listener) || listeners.size > 0 || !active) return;
        const current = active;
        active = null;
        readPass += 1;
        current.stop();
        url = null;
        recompute(false);
      };
    },
    setSound: (next) => {
      if (next === sound) return;
      sound = next;
      active?.schedule();
      recompute(true);
    },
  };
}
