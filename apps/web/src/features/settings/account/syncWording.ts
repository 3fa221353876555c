// The wording of the Sync page: the status row, stage labels, machines grouped and described, and history events.
import type { AccountEnvironmentDirectory } from "../../account/index.ts";
import type { AccountSyncEvent, AccountSyncStage } from "../../account/index.ts";
import { formatAccountTime } from "./accountTime.ts";
import type { BadgeTone } from "./settingsBadge.tsx";

export const SYNC_STAGE_LABELS: Record<AccountSyncStage, string> = {
  "client-settings": "Client settings",
  "server-settings": "Server settings",
  environments: "Machine directory",
  transport: "Account service",
};

export const formatSyncTimestamp = (value: string | number | null) => formatAccountTime(value, "Unknown");

export const describeSyncStatus = (input: {
  readonly configured: boolean;
  readonly signedIn: boolean;
  readonly summary: { readonly ok: boolean; readonly summary: string };
}): { readonly description: string; readonly badge: string; readonly tone: BadgeTone } => {
  if (input.signedIn) {
    return input.summary.ok
      ? { description: input.summary.summary, badge: "Healthy", tone: "success" }
      : { description: input.summary.summary, badge: "Needs attention", tone: "error" };
  }
  return {
    description: input.configured
      ? "Sign in to synchronize settings and the machine directory."
      : "This build has no account service configured. Local coding and pairing still work.",
    badge: "Not running",
    tone: "secondary",
  };
};

export interface SyncMachine {
  readonly key: string;
  readonly kind: "desktop" | "headless";
  readonly label: string;
  readonly deviceLabel: string | null;
  readonly platform: string | null;
  readonly lastSeenAt: string | null;
  readonly environmentUpdatedAt: string | null;
}

const byLabel = (a: SyncMachine, b: SyncMachine) => a.label.localeCompare(b.label) || a.key.localeCompare(b.key);

/** Desktop machines (a device with its own environments, or none) and headless ones (each environment once). */
export const groupAccountMachines = (directory: AccountEnvironmentDirectory) => {
  const desktop: SyncMachine[] = [];
  const headless = new Map<string, SyncMachine>();
  const devices = Object.values(directory.devices);
  const environments = Object.values(directory.environments);
  for (const device of devices) {
    const own = environments.filter((environment) => environment.sourceDeviceId === device.deviceId && environment.targetKind === "desktop");
    const latest = own.map((environment) => environment.updatedAt).sort().at(-1) ?? null;
    desktop.push({
      key: `device:${device.deviceId}`,
      kind: "desktop",
      label: device.customLabel ?? device.label,
      deviceLabel: device.label,
      platform: device.platform,
      lastSeenAt: device.lastSeenAt,
      environmentUpdatedAt: latest,
    });
  }
  for (const environment of environments) {
    if (environment.targetKind === "desktop" || headless.has(environment.environmentId)) continue;
    const device = directory.devices[environment.sourceDeviceId];
    headless.set(environment.environmentId, {
      key: `environment:${environment.environmentId}`,
      kind: "headless",
      label: environment.customLabel ?? environment.label,
      deviceLabel: device?.label ?? null,
      platform: device?.platform ?? null,
      lastSeenAt: device?.lastSeenAt ?? null,
      environmentUpdatedAt: environment.updatedAt,
    });
  }
  return { desktop: desktop.sort(byLabel), headless: [...headless.values()].sort(byLabel) };
};

export const describeSyncMachine = (machine: SyncMachine) => {
  const identity = [machine.deviceLabel, machine.platform].filter((part): part is string => !!part).join(" · ");
  const activity = [
    machine.lastSeenAt ? `Device last published ${formatSyncTimestamp(machine.lastSeenAt)}` : null,
    machine.environmentUpdatedAt ? `Environment updated ${formatSyncTimestamp(machine.environmentUpdatedAt)}` : null,
  ]
    .filter((part): part is string => part !== null)
    .join(" · ");
  return {
    identity: identity || "Signed in to this account",
    activity: activity || "Waiting for this machine to publish sync metadata.",
  };
};

export const describeSyncHistoryEvent = (event: AccountSyncEvent): { readonly title: string; readonly detail: string; readonly tone: BadgeTone } => {
  switch (event.kind) {
    case "success":
      return {
        title: "Sync completed",
        detail: event.pendingMutations === 0 ? "All queued changes reached the account." : `${event.pendingMutations} change(s) were still queued.`,
        tone: event.pendingMutations === 0 ? "success" : "warning",
      };
    case "failure":
      return { title: `${SYNC_STAGE_LABELS[event.stage]} failed`, detail: event.message, tone: "error" };
    case "pending":
      return event.pendingMutations === 0
        ? { title: "Pending changes updated", detail: "No changes are waiting to upload.", tone: "secondary" }
        : { title: "Pending changes updated", detail: `${event.pendingMutations} change(s) are waiting to upload.`, tone: "warning" };
    case "rejected-fields":
      return event.rejectedFields.length > 0
        ? { title: "Some synchronized fields were refused", detail: event.rejectedFields.join(", "), tone: "warning" }
        : { title: "Settings compatibility recovered", detail: "This build accepted every synchronized client setting.", tone: "success" };
  }
};
