// The root view's finished chime: starts the page's watcher (and with it the clip sync) over the page's client
// settings, every environment's thread shells and the account, for as long as the view lives.
import { onCleanup, type JSX } from "solid-js";
import { useAtomRegistry } from "../../lib/atomRegistry.tsx";
import { useAppAtoms } from "../../state/appAtomsContext.tsx";
import { settingsStore } from "../../state/clientSettingsStore.ts";
import { getKavriAccountUrl, pageAccountStore } from "../account/index.ts";
import { resolveSidebarV2Status } from "../sidebar/index.ts";
import { chimeThreadKey } from "./chimeRules.logic.ts";
import { startProfileSoundSync } from "./profileSoundSync.ts";
import { startTurnCompletionChime } from "./turnCompletionChime.ts";

export function TurnCompletionChime(): JSX.Element {
  const registry = useAtomRegistry();
  const atoms = useAppAtoms();
  const threadsAtom = atoms.environmentThreadShells.threadShellsAtom;
  const subscribeSettings = (listener: () => void) => settingsStore.subscribeClientSettingsSnapshot(() => listener());
  onCleanup(
    startTurnCompletionChime({
      readSettings: () => settingsStore.getClientSettings(),
      subscribeSettings,
      readThreads: () =>
        registry.get(threadsAtom).map((thread) => ({ key: chimeThreadKey(thread.environmentId, thread.id), status: resolveSidebarV2Status(thread) })),
      subscribeThreads: (listener) => registry.subscribe(threadsAtom, () => listener()),
      startSync: () => {
        const store = pageAccountStore();
        void store.start();
        return startProfileSoundSync({
          account: store,
          baseUrl: getKavriAccountUrl,
          readSound: () => settingsStore.getClientSettings().turnCompletionChimeSound,
          subscribeSound: subscribeSettings,
        });
      },
    }),
  );
  return null;
}
