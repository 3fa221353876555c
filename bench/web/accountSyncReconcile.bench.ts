// One account sync reconcile on a device whose settings document has 500 keys, after another device changed
// all of them: the pull of 500 mutations, the merge into the registers, the document applied to this device's
// settings under the recency rule, and the push of this device's own change. The service is in memory, so only
// the interface's work is timed. Prints figures, asserts nothing.
//
// Run from the repository root:  npx vitest bench --run --config bench/web/vitest.config.ts accountSyncReconcile
import type { SyncDeviceId } from "@kavri/contracts";
import { bench, describe } from "vitest";
import { SettingsSyncEngine } from "../../packages/client-runtime/src/index.ts";
import { InMemorySettingsSyncService, MemorySyncStorage } from "../../packages/client-runtime/src/testing/settingsSyncService.ts";
import { dropRemoteKeysOlderThanLocal } from "../../apps/web/src/state/clientSettingsRecency.ts";
import { reconcileAccountSync } from "../../apps/web/src/features/account/accountSyncReconcile.ts";

const KEYS = 500;
const DOC = { kind: "client-settings", id: "global" } as const;
const settings = (round: number) =>
  Object.fromEntries(Array.from({ length: KEYS }, (_, i) => [`setting${i}`, { value: round, label: `Setting ${i}` }]));

describe("account sync reconcile, 500 settings keys", async () => {
  const service = new InMemorySettingsSyncService();
  let time = 1_000;
  const engine = (id: string) =>
    new SettingsSyncEngine({
      deviceId: id as SyncDeviceId,
      storage: new MemorySyncStorage(),
      transport: service.transport(),
      now: () => time,
    });
  const other = engine("other");
  const here = engine("here");
  await other.updateDocument(DOC, settings(0));
  await other.syncOnce();
  await reconcileAccountSync(here);
  let local: Record<string, unknown> = here.readDocument(DOC);
  let round = 0;

  bench(
    "pull 500 changes, merge, apply with the recency rule, push one local change",
    async () => {
      round += 1;
      time += 10;
      await other.updateDocument(DOC, settings(round));
      await other.syncOnce();
      await here.updateDocument(DOC, { ...local, setting0: { value: -round, label: "local" } });
      await reconcileAccountSync(here);
      const { remote } = dropRemoteKeysOlderThanLocal({
        remote: here.readDocument(DOC),
        state: new Map(Object.entries(here.getDocumentState(DOC))),
        local,
        localUpdatedAt: {},
      });
      local = { ...local, ...remote };
    },
    { time: 3000, warmupTime: 500 },
  );
});
