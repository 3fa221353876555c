// The account's machine directory: every device of the account and the environments each one reaches, synced
// as the "environments" document. Only private addresses are shared. Devices and environments keep the label
// they report; a user's rename is an account-wide alias beside it.
import { Data } from "effect";
import type { SettingsSyncEngine, SyncJsonObject } from "@kavri/client-runtime";
import { createPlainStore } from "../../lib/plainStore.ts";

export type AccountTargetKind = "bearer" | "ssh" | "desktop";

export interface AccountDeviceRecord {
  readonly deviceId: string;
  readonly label: string;
  readonly customLabel?: string;
  readonly platform: string;
  readonly lastSeenAt: string;
}

export interface AccountEnvironmentRecord {
  readonly directoryId: string;
  readonly environmentId: string;
  readonly label: string;
  readonly customLabel?: string;
  readonly privateUrl: string | null;
  readonly sourceDeviceId: string;
  readonly targetKind: AccountTargetKind;
  readonly updatedAt: string;
}

export interface AccountEnvironmentDirectory {
  readonly schemaVersion: 1;
  readonly devices: Readonly<Record<string, AccountDeviceRecord>>;
  readonly environments: Readonly<Record<string, AccountEnvironmentRecord>>;
}

export const EMPTY_ACCOUNT_ENVIRONMENT_DIRECTORY: AccountEnvironmentDirectory = Object.freeze({
  schemaVersion: 1,
  devices: Object.freeze({}),
  environments: Object.freeze({}),
});

export const ACCOUNT_DIRECTORY_DOCUMENT = { kind: "environments", id: "global" } as const;
const MAX_LABEL_LENGTH = 120;

export class AccountDirectoryEditError extends Data.TaggedError("AccountDirectoryEditError")<{
  readonly message: string;
}> {}

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

const ipv4Private = (host: string): boolean | undefined => {
  const parts = host.split(".");
  if (parts.length !== 4 || !parts.every((part) => /^\d{1,3}$/.test(part))) return undefined;
  const [a, b] = parts.map(Number) as [number, number, number, number];
  if (parts.some((part) => Number(part) > 255)) return false;
  return a === 10 || (a === 172 && b >= 16 && b <= 31) || (a === 192 && b === 168);
};

/** The URL when its host is a private address (RFC 1918, unique-local or link-local IPv6, a tailnet name); null
 * for anything else, loopback included, and for a URL that carries a user name or password. */
export const sanitizeSyncedPrivateUrl = (url: string | null | undefined): string | null => {
  if (!url) return null;
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return null;
  }
  if (parsed.protocol !== "http:" && parsed.protocol !== "https:") return null;
  if (parsed.username !== "" || parsed.password !== "") return null;
  let host = parsed.hostname.toLowerCase();
  if (host.startsWith("[") && host.endsWith("]")) host = host.slice(1, -1);
  if (host.endsWith(".ts.net")) return parsed.toString();
  const v4 = ipv4Private(host);
  if (v4 !== undefined) return v4 ? parsed.toString() : null;
  const first = host.split(":")[0] ?? "";
  if (host.includes(":") && /^[0-9a-f]{1,4}$/.test(first)) {
    const group = Number.parseInt(first, 16);
    if ((group >= 0xfc00 && group <= 0xfdff) || (group >= 0xfe80 && group <= 0xfebf)) return parsed.toString();
  }
  return null;
};

const validCustomLabel = (value: unknown): value is string | undefined =>
  value === undefined || (typeof value === "string" && value.trim().length >= 1 && [...value.trim()].length <= MAX_LABEL_LENGTH);

const decodeDevice = (value: unknown): AccountDeviceRecord | undefined => {
  if (!isRecord(value)) return undefined;
  const { deviceId, label, customLabel, platform, lastSeenAt } = value;
  if (typeof deviceId !== "string" || typeof label !== "string" || typeof platform !== "string") return undefined;
  if (typeof lastSeenAt !== "string" || !validCustomLabel(customLabel)) return undefined;
  return { deviceId, label, ...(customLabel === undefined ? {} : { customLabel }), platform, lastSeenAt };
};

const TARGET_KINDS: ReadonlySet<unknown> = new Set(["bearer", "ssh", "desktop"]);

const decodeEnvironment = (value: unknown): AccountEnvironmentRecord | undefined => {
  if (!isRecord(value)) return undefined;
  const { directoryId, environmentId, label, customLabel, privateUrl, sourceDeviceId, targetKind, updatedAt } = value;
  if (typeof directoryId !== "string" || typeof environmentId !== "string" || typeof label !== "string") return undefined;
  if (typeof sourceDeviceId !== "string" || typeof updatedAt !== "string" || !TARGET_KINDS.has(targetKind)) return undefined;
  if ((privateUrl !== null && typeof privateUrl !== "string") || !validCustomLabel(customLabel)) return undefined;
  return {
    directoryId,
    environmentId,
    label,
    ...(customLabel === undefined ? {} : { customLabel }),
    privateUrl: sanitizeSyncedPrivateUrl(privateUrl),
    sourceDeviceId,
    targetKind: targetKind as AccountTargetKind,
    updatedAt,
  };
};

const decodeMap = <T>(value: unknown, decode: (entry: unknown) => T | undefined): Record<string, T> => {
  if (!isRecord(value)) return {};
  // fromEntries defines own members, so an id such as "__proto__" stays an entry.
  return Object.fromEntries(
    Object.entries(value).flatMap(([key, entry]) => {
      const decoded = decode(entry);
      return decoded === undefined ? [] : [[key, decoded] as const];
    }),
  );
};

/** Anything but an object with schema version 1 is the empty directory; records that do not decode are dropped. */
export const decodeAccountEnvironmentDirectory = (value: unknown): AccountEnvironmentDirectory => {
  if (!isRecord(value) || value["schemaVersion"] !== 1) return EMPTY_ACCOUNT_ENVIRONMENT_DIRECTORY;
  return {
    schemaVersion: 1,
    devices: decodeMap(value["devices"], decodeDevice),
    environments: decodeMap(value["environments"], decodeEnvironment),
  };
};

export type AccountDirectoryRename =
  | { readonly directoryId: string; readonly label: string }
  | { readonly deviceId: string; readonly label: string };

/** An alias for one environment (its `updatedAt` moves to `updatedAt`) or one device (nothing else changes). */
export const applyAccountDirectoryRename = (
  directory: AccountEnvironmentDirectory,
  rename: AccountDirectoryRename,
  updatedAt: string,
): AccountEnvironmentDirectory => {
  const label = rename.label.trim();
  if (label === "") throw new AccountDirectoryEditError({ message: "Machine name cannot be empty." });
  if ([...label].length > MAX_LABEL_LENGTH)
    throw new AccountDirectoryEditError({ message: "Machine name must be 120 characters or fewer." });
  const missing = () => new AccountDirectoryEditError({ message: "That machine is no longer in the account directory." });
  if ("directoryId" in rename) {
    const entry = Object.hasOwn(directory.environments, rename.directoryId)
      ? directory.environments[rename.directoryId]
      : undefined;
    if (!entry) throw missing();
    return {
      ...directory,
      environments: Object.fromEntries([
        ...Object.entries(directory.environments),
        [rename.directoryId, { ...entry, customLabel: label, updatedAt }],
      ]),
    };
  }
  const device = Object.hasOwn(directory.devices, rename.deviceId) ? directory.devices[rename.deviceId] : undefined;
  if (!device) throw missing();
  return {
    ...directory,
    devices: Object.fromEntries([...Object.entries(directory.devices), [rename.deviceId, { ...device, customLabel: label }]]),
  };
};

export interface AccountDirectoryRemoval {
  readonly directoryIds?: ReadonlyArray<string>;
  readonly deviceIds?: ReadonlyArray<string>;
}

/** Drops the devices, and each environment named or published by a dropped device. */
export const removeFromAccountDirectory = (
  directory: AccountEnvironmentDirectory,
  removal: AccountDirectoryRemoval,
): AccountEnvironmentDirectory => {
  const devices = new Set(removal.deviceIds ?? []);
  const environments = new Set(removal.directoryIds ?? []);
  return {
    schemaVersion: 1,
    devices: Object.fromEntries(Object.entries(directory.devices).filter(([id]) => !devices.has(id))),
    environments: Object.fromEntries(
      Object.entries(directory.environments).filter(
        ([id, record]) => !environments.has(id) && !devices.has(record.sourceDeviceId),
      ),
    ),
  };
};

/** One environment of this device's catalog as the directory shows it. */
export interface LocalDirectoryRecord {
  readonly environmentId: string;
  readonly label: string;
  readonly privateUrl: string | null;
  readonly targetKind: AccountTargetKind;
}

/** This device's entries written into the current directory: other devices' environments kept, this device's
 * replaced by `records` (aliases kept, `updatedAt` kept while nothing shown changed), its device record renewed. */
export const publishLocalDirectoryEntries = (
  current: unknown,
  input: {
    readonly deviceId: string;
    readonly platform: string | null | undefined;
    readonly records: ReadonlyArray<LocalDirectoryRecord>;
    readonly nowIso: string;
  },
): AccountEnvironmentDirectory => {
  const directory = decodeAccountEnvironmentDirectory(current);
  const environments: Array<readonly [string, AccountEnvironmentRecord]> = Object.entries(directory.environments).filter(
    ([, record]) => record.sourceDeviceId !== input.deviceId,
  );
  for (const local of input.records) {
    const directoryId = `${input.deviceId}:${local.environmentId}`;
    const existing = Object.hasOwn(directory.environments, directoryId) ? directory.environments[directoryId] : undefined;
    const privateUrl = sanitizeSyncedPrivateUrl(local.privateUrl);
    const unchanged =
      existing !== undefined &&
      existing.label === local.label &&
      existing.privateUrl === privateUrl &&
      existing.targetKind === local.targetKind;
    environments.push([
      directoryId,
      {
        directoryId,
        environmentId: local.environmentId,
        label: local.label,
        ...(existing?.customLabel === undefined ? {} : { customLabel: existing.customLabel }),
        privateUrl,
        sourceDeviceId: input.deviceId,
        targetKind: local.targetKind,
        updatedAt: unchanged ? existing.updatedAt : input.nowIso,
      },
    ]);
  }
  const platform = input.platform?.trim() ?? "";
  const existingDevice = Object.hasOwn(directory.devices, input.deviceId) ? directory.devices[input.deviceId] : undefined;
  const device: AccountDeviceRecord = {
    deviceId: input.deviceId,
    label: platform === "" ? "KavriCode device" : `KavriCode on ${platform}`,
    ...(existingDevice?.customLabel === undefined ? {} : { customLabel: existingDevice.customLabel }),
    platform: platform === "" ? "unknown" : platform,
    lastSeenAt: input.nowIso,
  };
  return {
    schemaVersion: 1,
    devices: Object.fromEntries([...Object.entries(directory.devices), [input.deviceId, device]]),
    environments: Object.fromEntries(environments),
  };
};

/** Publishes only when the engine or this device's records changed: a remote environment that keeps failing
 * to connect re-derives the same records on every retry, and must not write the directory each time. */
export const createDirectoryPublishGate = () => {
  let last: string | undefined;
  return (epoch: number, recordsText: string): boolean => {
    const key = `${epoch}:${recordsText}`;
    if (key === last) return false;
    last = key;
    return true;
  };
};

// ---- the store the views read, and the edits a running sync session installs ----

const store = createPlainStore<AccountEnvironmentDirectory>(EMPTY_ACCOUNT_ENVIRONMENT_DIRECTORY);

export const getAccountEnvironmentDirectory = (): AccountEnvironmentDirectory => store.getState();
export const subscribeAccountEnvironmentDirectory = (
  listener: (directory: AccountEnvironmentDirectory) => void,
): (() => void) => store.subscribe((directory) => listener(directory));
/** Decodes and sanitises `value` first. */
export const setAccountEnvironmentDirectory = (value: unknown) => store.set(() => decodeAccountEnvironmentDirectory(value));
export const resetAccountEnvironmentDirectory = () => store.set(() => EMPTY_ACCOUNT_ENVIRONMENT_DIRECTORY);

export interface AccountDirectoryEditors {
  readonly remove: (removal: AccountDirectoryRemoval) => Promise<void>;
  readonly rename: (rename: AccountDirectoryRename) => Promise<void>;
}

let editors: AccountDirectoryEditors | null = null;

/** Installed by a running session; the returned function removes them again. */
export const installAccountDirectoryEditors = (installed: AccountDirectoryEditors): (() => void) => {
  editors = installed;
  return () => {
    if (editors === installed) editors = null;
  };
};

export const removeAccountDirectoryEntries = async (removal: AccountDirectoryRemoval): Promise<void> => {
  if (!editors)
    throw new AccountDirectoryEditError({ message: "Account sync is not running, so the directory cannot be edited." });
  await editors.remove(removal);
};

export const renameAccountDirectoryEntry = async (rename: AccountDirectoryRename): Promise<void> => {
  if (!editors)
    throw new AccountDirectoryEditError({ message: "Account sync is not running, so the machine cannot be renamed." });
  await editors.rename(rename);
};

/** The edits over a session's engine: change the directory document, show it, then sync once. */
export const createAccountDirectoryEditors = (
  engine: Pick<SettingsSyncEngine, "editDocument" | "syncOnce">,
  now: () => Date = () => new Date(),
): AccountDirectoryEditors => {
  const edit = async (change: (directory: AccountEnvironmentDirectory) => AccountEnvironmentDirectory) => {
    const next = await engine.editDocument(
      ACCOUNT_DIRECTORY_DOCUMENT,
      (current) => change(decodeAccountEnvironmentDirectory(current)) as unknown as SyncJsonObject,
    );
    setAccountEnvironmentDirectory(next);
    await engine.syncOnce();
  };
  return {
    remove: (removal) => edit((directory) => removeFromAccountDirectory(directory, removal)),
    rename: (rename) => edit((directory) => applyAccountDirectoryRename(directory, rename, now().toISOString())),
  };
};
