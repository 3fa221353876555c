import type { OrchestrationThreadActivity } from "@kavri/contracts";

// started < progress/updated/other < completed/resolved, so equal-time lifecycle rows read in their natural order.
const lifecycleRank = (kind: string): number => {
  if (kind.endsWith(".started")) return 0;
  if (kind.endsWith(".completed") || kind.endsWith(".resolved")) return 2;
  return 1;
};

/** The one activity order of the timeline: sequence, then creation time, then lifecycle stage, then id. */
export const compareActivitiesByOrder = (
  left: OrchestrationThreadActivity,
  right: OrchestrationThreadActivity,
): number => {
  const ls = left.sequence;
  const rs = right.sequence;
  if (ls !== undefined && rs !== undefined) {
    if (ls !== rs) return ls - rs;
  } else if (ls !== undefined || rs !== undefined) {
    return ls === undefined ? -1 : 1;
  }
  if (left.createdAt !== right.createdAt) return left.createdAt < right.createdAt ? -1 : 1;
  const rank = lifecycleRank(left.kind) - lifecycleRank(right.kind);
  if (rank !== 0) return rank;
  return left.id < right.id ? -1 : left.id > right.id ? 1 : 0;
};

// Activities almost always arrive in order already; only pay for a sort when they do not.
const sortedCache = new WeakMap<ReadonlyArray<OrchestrationThreadActivity>, ReadonlyArray<OrchestrationThreadActivity>>();

export const sortActivitiesByOrder = (
  activities: ReadonlyArray<OrchestrationThreadActivity>,
): ReadonlyArray<OrchestrationThreadActivity> => {
  const cached = sortedCache.get(activities);
  if (cached) return cached;
  let sorted = true;
  for (let i = 1; i < activities.length; i++) {
    if (compareActivitiesByOrder(activities[i - 1]!, activities[i]!) > 0) {
      sorted = false;
      break;
    }
  }
  const result = sorted ? activities : [...activities].sort(compareActivitiesByOrder);
  sortedCache.set(activities, result);
  return result;
};

// Small payload readers shared by the derivations.
export type Payload = Readonly<Record<string, unknown>>;

export const isRecord = (value: unknown): value is Payload =>
  typeof value === "object" && value !== null && !Array.isArray(value);

export const payloadOf = (activity: OrchestrationThreadActivity): Payload | null =>
  isRecord(activity.payload) ? activity.payload : null;

export const trimmedText = (value: unknown): string | undefined => {
  if (typeof value !== "string") return undefined;
  const trimmed = value.trim();
  return trimmed.length > 0 ? trimmed : undefined;
};

export const nonEmptyText = (value: unknown): string | undefined =>
  typeof value === "string" && value.length > 0 ? value : undefined;

export const at = (value: unknown, ...path: ReadonlyArray<string>): unknown => {
  let current = value;
  for (const key of path) {
    if (!isRecord(current)) return undefined;
    current = current[key];
  }
  return current;
};

export type RequestKind = "command" | "file-read" | "file-change";

const REQUEST_KINDS: ReadonlySet<string> = new Set(["command", "file-read", "file-change"]);
const REQUEST_KIND_BY_TYPE: Readonly<Record<string, RequestKind>> = {
  command_execution_approval: "command",
  exec_command_approval: "command",
  dynamic_tool_call: "command",
  file_read_approval: "file-read",
  file_change_approval: "file-change",
  apply_patch_approval: "file-change",
};

/** What a request asks for: the explicit kind, else one read from the provider's request type. */
export const requestKindFromPayload = (payload: Payload): RequestKind | undefined => {
  const explicit = payload["requestKind"];
  if (typeof explicit === "string" && REQUEST_KINDS.has(explicit)) return explicit as RequestKind;
  const type = payload["requestType"];
  if (typeof type === "string" && Object.hasOwn(REQUEST_KIND_BY_TYPE, type)) return REQUEST_KIND_BY_TYPE[type];
  return undefined;
};
