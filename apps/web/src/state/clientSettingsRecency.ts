// Which side wins, per top-level key, when a synced client-settings document meets this device's record: the
// later write, by this device's per-key stamps against the newest clock the document holds for that key.

/** The part of a sync document's state the rule reads: each path's last write time on any device. */
export type SyncDocumentClocks = ReadonlyMap<string, { readonly clock: { readonly wallTimeMs: number } }>;

export const dropRemoteKeysOlderThanLocal = (input: {
  readonly remote: Readonly<Record<string, unknown>>;
  readonly state: SyncDocumentClocks | null | undefined;
  readonly local: Readonly<Record<string, unknown>>;
  readonly localUpdatedAt: Readonly<Record<string, number>>;
}): { readonly remote: Record<string, unknown>; readonly keptLocal: ReadonlyArray<string> } => {
  const remote: Record<string, unknown> = { ...input.remote };
  const keptLocal: string[] = [];
  for (const key of Object.keys(input.remote)) {
    if (JSON.stringify(input.remote[key]) === JSON.stringify(input.local[key])) continue;
    const localTime = input.localUpdatedAt[key] ?? 0;
    if (localTime === 0) continue;
    let remoteTime = 0;
    for (const [path, register] of input.state ?? [])
      if (path === `/${key}` || path.startsWith(`/${key}/`)) remoteTime = Math.max(remoteTime, register.clock.wallTimeMs);
    if (localTime > remoteTime) {
      delete remote[key];
      keptLocal.push(key);
    }
  }
  return { remote, keptLocal };
};
