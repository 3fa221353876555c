// The settings sync engine on a 200 KB settings document: one edited setting recorded with `updateDocument`
// (the stored document materialised, the difference flattened into mutations, the registers updated) and the
// document materialised again for the page, which is what every settings change costs; the first publish of the
// whole document; and materialising alone. Storage and transport answer at once, so only the engine is timed.
// Prints figures, asserts nothing.
//
// Run from the repository root:  npx vitest bench --run --config bench/web/vitest.config.ts settingsSync
import type { SyncCursor, SyncDeviceId, SyncDocumentKey } from "@kavri/contracts";
import { bench, describe } from "vitest";
import { SettingsSyncEngine, materializeSyncDocument, type SyncJsonObject } from "../../packages/client-runtime/src/index.ts";

const DOC: SyncDocumentKey = { kind: "client-settings", id: "default" };

// About 200 KB of JSON: 54 groups of 25 settings, each an object of a few fields, and some arrays.
const makeDocument = (): SyncJsonObject => {
  const doc: SyncJsonObject = {};
  for (let g = 0; g < 54; g += 1) {
    const group: SyncJsonObject = {};
    for (let s = 0; s < 25; s += 1)
      group[`setting${s}`] = {
        enabled: s % 2 === 0,
        label: `Group ${g} setting ${s}: a description long enough to look like real text here`,
        level: s,
        tags: ["alpha", "beta", `t${s}`],
      };
    doc[`group${g}`] = group;
  }
  return doc;
};

const documentBytes = JSON.stringify(makeDocument()).length;
console.log(`settings document: ${(documentBytes / 1024).toFixed(0)} KB`);

const engineWith = async (doc: SyncJsonObject) => {
  const engine = new SettingsSyncEngine({
    deviceId: "bench-device" as SyncDeviceId,
    storage: { load: () => undefined, save: () => undefined },
    transport: {
      push: (request) => ({ acceptedMutationIds: request.mutations.map((m) => m.id), cursor: "c1" as SyncCursor }),
      pull: () => ({ mutations: [], cursor: "c1" as SyncCursor, hasMore: false }),
    },
  });
  await engine.updateDocument(DOC, doc);
  await engine.syncOnce();
  return engine;
};

describe("settings sync engine, 200 KB document", async () => {
  const base = makeDocument();
  const engine = await engineWith(base);
  let flip = false;

  const options = { time: 3000, warmupTime: 1000 };
  bench("updateDocument (one setting changed) + readDocument", async () => {
    flip = !flip;
    const next = { ...base, group7: { ...(base["group7"] as SyncJsonObject), setting3: { enabled: flip } } };
    await engine.updateDocument(DOC, next);
    engine.readDocument(DOC);
    await engine.syncOnce(); // drains the one mutation, so the outbox does not grow from round to round
  }, options);

  bench("first publish of the whole document", async () => {
    await engineWith(base);
  }, options);

  const state = engine.getDocumentState(DOC);
  bench("materialise alone", () => {
    materializeSyncDocument(state);
  }, options);
});
