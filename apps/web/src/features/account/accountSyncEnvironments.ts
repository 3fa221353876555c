// This device's servers and environment catalog as account sync sees them, read from the app's atoms: the
// primary server's portable settings, the catalogued environments as directory records, and a settings patch
// sent to every catalogued environment.
import { Atom, type Registry } from "@effect-atom/atom";
import { isAtomCommandInterrupted, runAtomCommand, squashAtomCommandFailure, type ConnectionCatalogEntry, type SyncJsonObject } from "@kavri/client-runtime";
import { encodePortableServerSettings } from "@kavri/shared/portableSettings";
import { Exit } from "effect";
import type { AppAtomSets } from "../../state/appAtoms.ts";
import type { AccountSyncEnvironments } from "./accountEnvironmentSync.ts";
import type { LocalDirectoryRecord } from "./accountDirectory.ts";

/** One catalogued environment as the directory shows it. */
export const localDirectoryRecordOf = (entry: ConnectionCatalogEntry): LocalDirectoryRecord => {
  const { target, profile } = entry;
  const displayUrl =
    target._tag === "PrimaryConnectionTarget"
      ? target.httpBaseUrl
      : profile?._tag === "BearerConnectionProfile"
        ? profile.httpBaseUrl
        : null;
  return {
    environmentId: target.environmentId,
    label: target.label,
    privateUrl: displayUrl,
    targetKind: target._tag === "SshConnectionTarget" ? "ssh" : target._tag === "PrimaryConnectionTarget" ? "desktop" : "bearer",
  };
};

export const createAccountSyncEnvironments = (
  atoms: Pick<AppAtomSets, "catalogValueAtom" | "primaryEnvironmentIdAtom" | "serverConfigValueAtom" | "serverEnvironment">,
  registry: Registry.Registry,
  platform: string | null,
): AccountSyncEnvironments => {
  const portableAtom = Atom.readable((get): SyncJsonObject | null => {
    const id = get(atoms.primaryEnvironmentIdAtom);
    const settings = id === null ? null : get(atoms.serverConfigValueAtom(id))?.settings;
    return settings ? (encodePortableServerSettings(settings) as SyncJsonObject) : null;
  }).pipe(Atom.withLabel("web-account-sync-portable-server-settings"));
  const recordsAtom = Atom.readable((get): ReadonlyArray<LocalDirectoryRecord> | null => {
    const catalog = get(atoms.catalogValueAtom);
    return catalog.isReady ? [...catalog.entries.values()].map(localDirectoryRecordOf) : null;
  }).pipe(Atom.withLabel("web-account-sync-directory-records"));
  return {
    platform,
    getPortableServerSettings: () => registry.get(portableAtom),
    getLocalRecords: () => registry.get(recordsAtom),
    subscribe: (listener) => {
      // subscribing keeps both atoms mounted, so reading them is cheap and current
      const stops = [registry.subscribe(portableAtom, listener), registry.subscribe(recordsAtom, listener)];
      return () => stops.forEach((stop) => stop());
    },
    updateServerSettings: async (patch) => {
      const command = atoms.serverEnvironment?.updateSettings;
      if (!command) return;
      const ids = [...registry.get(atoms.catalogValueAtom).entries.keys()];
      const results = await Promise.all(
        ids.map((environmentId) =>
          runAtomCommand(registry, command, { environmentId, input: { patch } }, { label: "account server settings sync" }),
        ),
      );
      const failed = results.find((result) => Exit.isFailure(result) && !isAtomCommandInterrupted(result));
      if (failed && Exit.isFailure(failed)) throw squashAtomCommandFailure(failed.cause);
    },
  };
};
