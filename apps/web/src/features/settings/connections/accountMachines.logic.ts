// The account's machines as the connections page lists them: the directory's devices and the environments they
// publish, grouped into desktops and headless servers (one row per headless server, however many desktops paired
// with it), and the sentences the sync page shows about sync state, machines and history.
import { formatDateTime, type TimestampFormat } from "../../../lib/timestampFormat.ts";
import type { AccountEnvironmentDirectory, AccountSyncEvent } from "../../account/index.ts";

export interface DirectoryDevice {
  readonly deviceId: string;
  readonly label: string;
  readonly alias?: string | null | undefined;
  readonly platform?: string | null | undefined;
  readonly lastSeenAt?: string | null | undefined;
}

export interface DirectoryEnvironment {
  readonly directoryId: string;
  readonly environmentId: string;
  readonly label: string;
  readonly alias?: string | null | undefined;
  readonly privateUrl?: string | null | undefined;
  readonly sourceDeviceId: string;
  readonly targetKind: "bearer" | "ssh" | "desktop";
  readonly updatedAt?: string | null | undefined;
}

export interface MachineDirectory {
  readonly devices: ReadonlyArray<DirectoryDevice>;
  readonly environments: ReadonlyArray<DirectoryEnvironment>;
}

export interface AccountMachine {
  readonly key: string;
  readonly label: string;
  readonly reportedLabel: string;
  readonly deviceLabel: string | null;
  readonly platform: string | null;
  readonly lastSeenAt: string | null;
  readonly environment: DirectoryEnvironment | null;
}

/** The account directory's records (kept by id) as the lists the grouping reads; an account-wide custom label
 * is the alias. */
export const machineDirectoryOf = (directory: AccountEnvironmentDirectory): MachineDirectory => ({
  devices: Object.entries(directory.devices).map(([deviceId, record]) => ({ ...record, alias: record.customLabel ?? null, deviceId })),
  environments: Object.entries(directory.environments).map(([directoryId, record]) => ({ ...record, alias: record.customLabel ?? null, directoryId })),
});

const byLabel = (a: AccountMachine, b: AccountMachine): number => a.label.localeCompare(b.label) || (a.key < b.key ? -1 : a.key > b.key ? 1 : 0);

export const groupAccountMachines = (directory: MachineDirectory): { readonly desktops: AccountMachine[]; readonly headless: AccountMachine[] } => {
  const devices = new Map(directory.devices.map((device) => [device.deviceId, device]));
  const marked = new Set<string>();
  const headlessSeen = new Set<string>();
  const desktops: AccountMachine[] = [];
  const headless: AccountMachine[] = [];
  for (const environment of directory.environments) {
    const device = devices.get(environment.sourceDeviceId);
    if (device) marked.add(device.deviceId);
    const isDesktop = environment.targetKind === "desktop";
    if (!isDesktop) {
      if (headlessSeen.has(environment.environmentId)) continue;
      headlessSeen.add(environment.environmentId);
    }
    const machine: AccountMachine = {
      key: environment.directoryId,
      label: environment.alias || (isDesktop ? device?.alias : null) || environment.label,
      reportedLabel: environment.label,
      deviceLabel: device && device.label !== environment.label ? device.label : null,
      platform: isDesktop ? (device?.platform ?? null) : null,
      lastSeenAt: device?.lastSeenAt ?? null,
      environment,
    };
    (isDesktop ? desktops : headless).push(machine);
  }
  for (const device of directory.devices) {
    if (marked.has(device.deviceId)) continue;
    desktops.push({
      key: device.deviceId,
      label: device.alias || device.label,
      reportedLabel: device.label,
      deviceLabel: null,
      platform: device.platform ?? null,
      lastSeenAt: device.lastSeenAt ?? null,
      environment: null,
    });
  }
  return { desktops: desktops.sort(byLabel), headless: headless.sort(byLabel) };
};

const MACHINE_DATE_TIME: Intl.DateTimeFormatOptions = { dateStyle: "medium", timeStyle: "short" };

export const accountMachineDetail = (machine: AccountMachine, format: TimestampFormat = "locale"): string => {
  const synced = machine.lastSeenAt ? formatDateTime(machine.lastSeenAt, format, MACHINE_DATE_TIME) : null;
  return [machine.deviceLabel, machine.platform, machine.environment?.privateUrl, synced ? `Last synced ${synced}` : null]
    .filter((part): part is string => Boolean(part))
    .join(" · ");
};

export type MachineAvailability = "no-environment" | "available" | "pairable";

export const machineAvailability = (machine: AccountMachine, knownEnvironmentIds: ReadonlySet<string>): MachineAvailability =>
  machine.environment === null ? "no-environment" : knownEnvironmentIds.has(machine.environment.environmentId) ? "available" : "pairable";

/** What renaming changes: the environment entry, or the device for a machine that publishes none. */
export const renameTarget = (machine: AccountMachine): { readonly kind: "environment" | "device"; readonly id: string } =>
  machine.environment ? { kind: "environment", id: machine.environment.directoryId } : { kind: "device", id: machine.key };

export const SYNC_STAGE_LABELS = {
  "client-settings": "Client settings",
  "server-settings": "Server settings",
  environments: "Machine directory",
  transport: "Account service",
} as const;

export type SyncStage = keyof typeof SYNC_STAGE_LABELS;
export type SyncTone = "success" | "error" | "warning" | "secondary";

const SYNC_DATE_TIME: Intl.DateTimeFormatOptions = { dateStyle: "medium", timeStyle: "medium" };

/** A sync time: medium date and time, the hours on the user's clock. */
export const formatSyncTimestamp = (value: number | string | null, format: TimestampFormat = "locale"): string =>
  value === null ? "Not yet" : (formatDateTime(value, format, SYNC_DATE_TIME) ?? "Unknown");

/** What the account pages say in a build without an account service. */
export const NO_ACCOUNT_SERVICE_TEXT = "This build has no account service configured. Local coding and pairing still work.";

export const describeSyncStatus = (input: {
  readonly configured: boolean;
  readonly signedIn: boolean;
  readonly health: { readonly ok: boolean; readonly summary: string };
}): { readonly description: string; readonly badge: string; readonly tone: SyncTone } => {
  if (input.signedIn) {
    return input.health.ok
      ? { description: input.health.summary, badge: "Healthy", tone: "success" }
      : { description: input.health.summary, badge: "Needs attention", tone: "error" };
  }
  return {
    description: input.configured
      ? "Sign in to synchronize settings and the machine directory."
      : NO_ACCOUNT_SERVICE_TEXT,
    badge: "Not running",
    tone: "secondary",
  };
};

export const describeSyncMachine = (
  machine: {
    readonly deviceLabel: string | null;
    readonly platform: string | null;
    readonly lastSeenAt: string | null;
    readonly environment: { readonly updatedAt?: string | null | undefined } | null;
  },
  format: TimestampFormat = "locale",
): { readonly identity: string; readonly activity: string } => {
  const identity = [machine.deviceLabel, machine.platform].filter(Boolean).join(" · ") || "Signed in to this account";
  const activity = [
    machine.lastSeenAt ? `Device last published ${formatSyncTimestamp(machine.lastSeenAt, format)}` : null,
    machine.environment?.updatedAt ? `Environment updated ${formatSyncTimestamp(machine.environment.updatedAt, format)}` : null,
  ]
    .filter(Boolean)
    .join(" · ");
  return { identity, activity: activity || "Waiting for this machine to publish sync metadata." };
};

export type SyncHistoryEvent = DistributiveOmit<AccountSyncEvent, "sequence" | "atMs">;
type DistributiveOmit<T, K extends PropertyKey> = T extends unknown ? Omit<T, K> : never;

export const describeSyncHistoryEvent = (event: SyncHistoryEvent | AccountSyncEvent): { readonly title: string; readonly detail: string; readonly tone: SyncTone } => {
  switch (event.kind) {
    case "success":
      return {
        title: "Sync completed",
        detail: event.pendingMutations === 0 ? "All queued changes reached the account." : `${event.pendingMutations} change(s) were still queued.`,
        tone: "success",
      };
    case "failure":
      return { title: `${SYNC_STAGE_LABELS[event.stage]} failed`, detail: event.message, tone: "error" };
    case "pending":
      return event.pendingMutations === 0
        ? { title: "Pending changes updated", detail: "No changes are waiting to upload.", tone: "secondary" }
        : { title: "Pending changes updated", detail: `${event.pendingMutations} change(s) are waiting to upload.`, tone: "warning" };
    case "rejected-fields":
      return event.rejectedFields.length === 0
        ? { title: "Settings compatibility recovered", detail: "This build accepted every synchronized client setting.", tone: "success" }
        : { title: "Some synchronized fields were refused", detail: event.rejectedFields.join(", "), tone: "warning" };
  }
};
