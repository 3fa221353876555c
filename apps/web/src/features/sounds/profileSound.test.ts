import "fake-indexeddb/auto";
import { IDBFactory } from "fake-indexeddb";
import { createHash } from "node:crypto";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import {
  deleteCustomSound,
  getCustomSoundRevision,
  readCustomSound,
  subscribeCustomSoundChanges,
  writeCustomSound,
  type StoredCustomSound,
} from "./customSoundStore.ts";
import { deleteProfileSound, fetchProfileSound, headProfileSound, uploadProfileSound } from "./profileSoundClient.ts";
import { reconcileProfileSound } from "./profileSoundSync.ts";
import { sha256Hex } from "./soundDigest.ts";
import { startProfileSoundSlot, type ProfileSoundSlot } from "./testing/profileSoundSlot.ts";

const bytesOf = (text: string) => new Uint8Array(Buffer.from(text));
const shaOf = (bytes: Uint8Array) => createHash("sha256").update(bytes).digest("hex");
const record = (text: string, overrides: Partial<StoredCustomSound> = {}): StoredCustomSound => {
  const bytes = bytesOf(text);
  return { id: "custom-1", name: "bell.wav", mimeType: "audio/wav", durationMs: 900, sizeBytes: bytes.byteLength, sha256: shaOf(bytes), updatedAt: 5, bytes, ...overrides };
};

let slot: ProfileSoundSlot;
beforeEach(async () => {
  globalThis.indexedDB = new IDBFactory();
  slot = await startProfileSoundSlot();
});
afterEach(async () => {
  await slot.close();
});
const endpoint = () => ({ baseUrl: slot.baseUrl, token: slot.token });

describe("the device's clip slot", () => {
  it("keeps one clip, tells listeners after each confirmed change, and reads nothing once cleared", async () => {
    const heard: number[] = [];
    const off = subscribeCustomSoundChanges(() => heard.push(getCustomSoundRevision()));
    const before = getCustomSoundRevision();
    expect(await readCustomSound()).toBeNull();
    expect(await writeCustomSound(record("one"))).toBe(true);
    expect(await writeCustomSound(record("two", { id: "custom-2" }))).toBe(true);
    const stored = await readCustomSound();
    expect(stored?.id).toBe("custom-2");
    expect(Buffer.from(stored!.bytes).toString()).toBe("two");
    await deleteCustomSound();
    // clearing an empty slot still tells the page
    await deleteCustomSound();
    expect(await readCustomSound()).toBeNull();
    expect(heard).toEqual([before + 1, before + 2, before + 3, before + 4]);
    off();
  });

  it("reads as empty and refuses writes where the browser has no database", async () => {
    const saved = globalThis.indexedDB;
    // @ts-expect-error: a page without IndexedDB
    delete globalThis.indexedDB;
    try {
      const before = getCustomSoundRevision();
      expect(await writeCustomSound(record("one"))).toBe(false);
      expect(await readCustomSound()).toBeNull();
      expect(getCustomSoundRevision()).toBe(before);
    } finally {
      globalThis.indexedDB = saved;
    }
  });

  it("addresses content by its SHA-256 in lower-case hex", async () => {
    expect(await sha256Hex(bytesOf("abc"))).toBe("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  });
});

describe("the account's profile sound", () => {
  it("uploads, describes, downloads and deletes the slot's clip with the bearer token", async () => {
    const upload = await uploadProfileSound(endpoint(), { soundId: "custom-1", name: "Glocke ü.wav", mimeType: "audio/wav", durationMs: 900.4, bytes: bytesOf("bytes") });
    expect(upload).toEqual({ version: 1, sha256: shaOf(bytesOf("bytes")), sizeBytes: 5 });
    expect(slot.content).toMatchObject({ soundId: "custom-1", name: "Glocke ü.wav", durationMs: 900 });
    expect(await headProfileSound(endpoint())).toEqual({ soundId: "custom-1", sha256: shaOf(bytesOf("bytes")), version: 1, sizeBytes: 5 });
    const fetched = await fetchProfileSound(endpoint());
    expect(fetched).toMatchObject({ soundId: "custom-1", name: "Glocke ü.wav", durationMs: 900, version: 1, mimeType: "audio/wav" });
    expect(Buffer.from(fetched!.bytes).toString()).toBe("bytes");
    await deleteProfileSound(endpoint());
    expect(slot.content).toBeNull();
    expect(await headProfileSound(endpoint())).toBeNull();
  });

  it.each([
    ["a wrong token", () => ({ baseUrl: slot.baseUrl, token: "other" })],
    ["a failing service", () => ((slot.failWith = 503), endpoint())],
    ["no service at all", () => ({ baseUrl: "http://127.0.0.1:9", token: "t" })],
  ])("answers nothing with %s", async (_name, target) => {
    slot.content = { soundId: "s", name: "", mimeType: "audio/wav", durationMs: 1, sha256: "ab", version: 1, bytes: Buffer.from("x") };
    const where = target();
    expect(await headProfileSound(where)).toBeNull();
    expect(await fetchProfileSound(where)).toBeNull();
    expect(await uploadProfileSound(where, { soundId: "s", name: "", mimeType: "audio/wav", durationMs: 1, bytes: bytesOf("x") })).toBeNull();
    await expect(deleteProfileSound(where)).resolves.toBeUndefined();
  });

  it("counts a HEAD without the content address as an empty slot, and keeps a download with a malformed name nameless", async () => {
    slot.content = { soundId: "s", name: "", mimeType: "audio/wav", durationMs: 1, sha256: "ab", version: 3, bytes: Buffer.from("x") };
    slot.omitHeadSha = true;
    expect(await headProfileSound(endpoint())).toBeNull();
    const fetched = await fetchProfileSound({
      ...endpoint(),
      fetch: async (input, init) => {
        const real = await fetch(input, init);
        const headers = new Headers(real.headers);
        headers.set("X-Sound-Name", "bad%E0%A4%A");
        return new Response(await real.arrayBuffer(), { status: real.status, headers });
      },
    });
    expect(fetched).toMatchObject({ soundId: "s", name: "", sha256: "ab", version: 3 });
  });
});

describe("reconcileProfileSound", () => {
  const wanted = (stored: StoredCustomSound) => ({ ...endpoint(), wantedId: stored.id, wantedSha: stored.sha256 });

  it("asks one HEAD when the device and the account already agree", async () => {
    const local = record("clip");
    await writeCustomSound(local);
    slot.content = { soundId: local.id, name: local.name, mimeType: "audio/wav", durationMs: 900, sha256: local.sha256, version: 2, bytes: Buffer.from("clip") };
    expect(await reconcileProfileSound(wanted(local))).toBe(true);
    expect(slot.calls).toEqual(["HEAD /v1/profile/sound"]);
  });

  it.each([
    ["an empty slot", () => (slot.content = null)],
    ["a HEAD without the content address", () => (slot.omitHeadSha = true)],
    ["the same bytes under another id", () => (slot.content = { soundId: "custom-0", name: "", mimeType: "audio/wav", durationMs: 1, sha256: shaOf(bytesOf("clip")), version: 1, bytes: Buffer.from("clip") })],
  ])("pushes the named clip over %s", async (_name, arrange) => {
    const local = record("clip");
    await writeCustomSound(local);
    arrange();
    expect(await reconcileProfileSound(wanted(local))).toBe(true);
    expect(slot.calls).toEqual(["HEAD /v1/profile/sound", "PUT /v1/profile/sound"]);
    expect(slot.content).toMatchObject({ soundId: "custom-1", sha256: local.sha256 });
  });

  it("is unsettled when the service reports another hash for the upload", async () => {
    const local = record("clip");
    await writeCustomSound(local);
    slot.reportedSha = "f".repeat(64);
    expect(await reconcileProfileSound(wanted(local))).toBe(false);
  });

  it("pulls the named clip into a device that lacks it, and never pushes the clip it holds instead", async () => {
    const named = record("named", { id: "custom-9" });
    await writeCustomSound(record("older", { id: "custom-1" }));
    slot.content = { soundId: "custom-9", name: "named.wav", mimeType: "audio/wav", durationMs: 700, sha256: named.sha256, version: 4, bytes: Buffer.from("named") };
    expect(await reconcileProfileSound(wanted(named), { now: () => 77 })).toBe(true);
    expect(slot.calls).toEqual(["GET /v1/profile/sound"]);
    const stored = await readCustomSound();
    expect(stored).toMatchObject({ id: "custom-9", name: "named.wav", durationMs: 700, sizeBytes: 5, sha256: named.sha256, updatedAt: 77 });
  });

  it("waits while the account still holds another clip than the descriptor names", async () => {
    const named = record("named", { id: "custom-9" });
    slot.content = { soundId: "custom-1", name: "", mimeType: "audio/wav", durationMs: 1, sha256: "ab", version: 1, bytes: Buffer.from("x") };
    expect(await reconcileProfileSound(wanted(named))).toBe(false);
    expect(await readCustomSound()).toBeNull();
  });

  it("is unsettled when the device will not store the download", async () => {
    const named = record("named");
    slot.content = { soundId: named.id, name: "", mimeType: "audio/wav", durationMs: 1, sha256: named.sha256, version: 1, bytes: Buffer.from("named") };
    expect(await reconcileProfileSound(wanted(named), { writeLocal: async () => false })).toBe(false);
  });
});
