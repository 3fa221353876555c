import type { TurnCompletionChimeSound } from "@kavri/contracts";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { PROFILE_SOUND_RETRY_MS, runProfileSoundSync } from "./profileSoundSync.ts";

const usable: TurnCompletionChimeSound = {
  selection: "chord",
  custom: { id: "custom-1", name: "a.wav", mimeType: "audio/wav", durationMs: 1, sizeBytes: 1, sha256: "ab", updatedAt: 1 },
};

/** A sync over a fake account, fake settings and a scripted reconciliation, on fake timers. */
function harness(options: { signedIn?: boolean; token?: string | null; sound?: TurnCompletionChimeSound; baseUrl?: string; answers?: boolean[] }) {
  let state = { isLoaded: true, isSignedIn: options.signedIn ?? true, account: { id: "a" } as unknown };
  let sound = options.sound ?? usable;
  const accountListeners = new Set<() => void>();
  const soundListeners = new Set<() => void>();
  const answers = [...(options.answers ?? [])];
  const attempts: string[] = [];
  const window = new EventTarget();
  const document = Object.assign(new EventTarget(), { visibilityState: "visible" });
  const stop = runProfileSoundSync({
    account: {
      getState: () => state,
      subscribe: (listener) => (accountListeners.add(listener), () => accountListeners.delete(listener)),
      getToken: async () => (options.token === undefined ? "tok" : options.token),
    },
    baseUrl: () => options.baseUrl ?? "http://account.test",
    readSound: () => sound,
    subscribeSound: (listener) => (soundListeners.add(listener), () => soundListeners.delete(listener)),
    reconcile: async (input) => {
      attempts.push(`${input.token} ${input.wantedId}:${input.wantedSha}`);
      return answers.shift() ?? false;
    },
    target: { window, document },
  });
  return {
    attempts,
    stop,
    window,
    document,
    setSound: async (next: TurnCompletionChimeSound) => {
      sound = next;
      for (const listener of [...soundListeners]) listener();
      await vi.advanceTimersByTimeAsync(0);
    },
    signOut: async () => {
      state = { ...state, isSignedIn: false };
      for (const listener of [...accountListeners]) listener();
      await vi.advanceTimersByTimeAsync(0);
    },
  };
}

beforeEach(() => void vi.useFakeTimers());
afterEach(() => void vi.useRealTimers());

describe("the profile sound sync", () => {
  it("settles at once when the first attempt agrees, and tries no more", async () => {
    const sync = harness({ answers: [true] });
    await vi.advanceTimersByTimeAsync(60_000);
    expect(sync.attempts).toEqual(["tok custom-1:ab"]);
    sync.stop();
  });

  it("retries an unsettled attempt after 15 s, and at once on focus, coming online and becoming visible", async () => {
    const sync = harness({ answers: [false, false, false, false, false] });
    await vi.advanceTimersByTimeAsync(PROFILE_SOUND_RETRY_MS - 1);
    expect(sync.attempts).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(sync.attempts).toHaveLength(2);
    sync.window.dispatchEvent(new Event("focus"));
    await vi.advanceTimersByTimeAsync(0);
    sync.window.dispatchEvent(new Event("online"));
    await vi.advanceTimersByTimeAsync(0);
    sync.document.dispatchEvent(new Event("visibilitychange"));
    await vi.advanceTimersByTimeAsync(0);
    expect(sync.attempts).toHaveLength(5);
    // each wake-up replaced the pending retry rather than adding one
    await vi.advanceTimersByTimeAsync(PROFILE_SOUND_RETRY_MS);
    expect(sync.attempts).toHaveLength(6);
    sync.stop();
  });

  it("counts a missing token as unsettled and retries", async () => {
    const sync = harness({ token: null });
    await vi.advanceTimersByTimeAsync(PROFILE_SOUND_RETRY_MS * 2);
    expect(sync.attempts).toEqual([]);
    sync.stop();
  });

  it.each([
    ["signed out", { signedIn: false }],
    ["without an account service", { baseUrl: "" }],
    ["without a clip descriptor", { sound: { selection: "custom", custom: null } }],
    ["with an empty descriptor", { sound: { selection: "custom", custom: { ...usable.custom!, id: "", sha256: "" } } }],
  ])("stays idle %s", async (_name, options) => {
    const sync = harness(options);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(sync.attempts).toEqual([]);
    sync.stop();
  });

  it("starts over for a new descriptor, keeps still for a new selection, and stops retrying once signed out", async () => {
    const sync = harness({ answers: [false, false] });
    await vi.advanceTimersByTimeAsync(0);
    await sync.setSound({ ...usable, selection: "custom" });
    expect(sync.attempts).toEqual(["tok custom-1:ab"]);
    await sync.setSound({ ...usable, custom: { ...usable.custom!, id: "custom-2", sha256: "cd" } });
    expect(sync.attempts).toEqual(["tok custom-1:ab", "tok custom-2:cd"]);
    await sync.signOut();
    await vi.advanceTimersByTimeAsync(PROFILE_SOUND_RETRY_MS * 3);
    sync.window.dispatchEvent(new Event("focus"));
    await vi.advanceTimersByTimeAsync(0);
    expect(sync.attempts).toHaveLength(2);
    sync.stop();
  });
});
