// The account a thread is pinned to or served by, as the sidebar chip, the header control and the picker show it.
import type { QlixAccount } from "@kavri/contracts";

export type QlixThreadAccountSource = "pinned" | "serving" | "active";

export interface QlixThreadAccountEntry {
  readonly accountId: string;
  readonly label: string;
  readonly plan: string | null;
  readonly source: QlixThreadAccountSource;
}

export interface QlixThreadPin {
  readonly accountId: string;
  readonly label?: string | null | undefined;
}

const SOURCE_PREFIX: Readonly<Record<QlixThreadAccountSource, string>> = {
  pinned: "Pinned to",
  serving: "Serving on",
  active: "Following the pool on",
};

export const SIDEBAR_LABEL_BUDGET = 10;
export const HEADER_LABEL_BUDGET = 14;
export const AUTO_TOOLTIP = "Following the pool. Pick an account for this thread.";

/** Shortens a label to `budget` characters: whole, an e-mail's local part, the first word, or cut with "…". */
export const abbreviateAccountLabel = (label: string, budget = SIDEBAR_LABEL_BUDGET): string => {
  const text = label.trim();
  if (text === "") return "";
  if (text.length <= budget) return text;
  const at = text.indexOf("@");
  const local = at >= 0 ? text.slice(0, at).trim() : "";
  if (local !== "" && local.length <= budget) return local;
  const candidate = local !== "" ? local : text;
  const firstWord = candidate.split(/\s+/)[0] ?? "";
  if (firstWord !== "" && firstWord.length <= budget) return firstWord;
  return `${candidate.slice(0, Math.max(1, budget - 1))}…`;
};

export const threadAccountTooltip = (input: { readonly label: string; readonly plan: string | null; readonly source: QlixThreadAccountSource }): string => {
  const plan = input.plan?.trim() ?? "";
  const prefix = SOURCE_PREFIX[input.source];
  return plan !== "" ? `${prefix} ${input.label}, ${plan}` : `${prefix} ${input.label}`;
};

export interface QlixThreadAccountBadgeModel {
  readonly accountId: string;
  readonly label: string;
  readonly shortLabel: string;
  readonly plan: string | null;
  readonly source: QlixThreadAccountSource;
  readonly pinned: boolean;
  readonly tooltip: string;
}

/** A pin always wins and reads as pinned, even while the snapshot still names the account served before. */
export const resolveThreadAccountBadge = (input: {
  readonly pinned: QlixThreadPin | null | undefined;
  readonly entry: QlixThreadAccountEntry | null | undefined;
  readonly shortLabelLength?: number;
}): QlixThreadAccountBadgeModel | null => {
  const { pinned, entry } = input;
  if (!pinned && !entry) return null;
  const source: QlixThreadAccountSource = pinned ? "pinned" : (entry as QlixThreadAccountEntry).source;
  const accountId = pinned ? pinned.accountId : (entry as QlixThreadAccountEntry).accountId;
  if (accountId.trim() === "") return null;
  const agreeing = entry && (!pinned || entry.accountId === pinned.accountId) ? entry : null;
  const label = pinned?.label?.trim() || agreeing?.label.trim() || "Unnamed account";
  const plan = agreeing?.plan ?? null;
  return {
    accountId,
    label,
    shortLabel: abbreviateAccountLabel(label, input.shortLabelLength ?? SIDEBAR_LABEL_BUDGET),
    plan,
    source,
    pinned: Boolean(pinned),
    tooltip: threadAccountTooltip({ label, plan, source }),
  };
};

const sameEntry = (a: QlixThreadAccountEntry, b: QlixThreadAccountEntry): boolean =>
  a.accountId === b.accountId && a.label === b.label && a.plan === b.plan && a.source === b.source;

/** The entry map of a new poll, reusing unchanged entries and the previous map itself when nothing changed. */
export const mergeThreadAccountEntries = (
  previous: ReadonlyMap<string, QlixThreadAccountEntry>,
  next: Readonly<Record<string, QlixThreadAccountEntry>>,
): ReadonlyMap<string, QlixThreadAccountEntry> => {
  const keys = Object.keys(next);
  let changed = keys.length !== previous.size;
  const merged = new Map<string, QlixThreadAccountEntry>();
  for (const key of keys) {
    const entry = next[key] as QlixThreadAccountEntry;
    const old = previous.get(key);
    if (old && sameEntry(old, entry)) merged.set(key, old);
    else {
      changed = true;
      merged.set(key, entry);
    }
  }
  return changed ? merged : previous;
};

export interface QlixThreadAccountOption {
  readonly accountId: string;
  readonly label: string;
  readonly plan: string | null;
  readonly fiveHourPercent: number | null;
  readonly sevenDayPercent: number | null;
  readonly active: boolean;
}

const percentOf = (window: { readonly utilization: number } | null): number | null =>
  window && Number.isFinite(window.utilization) ? Math.round(Math.min(100, Math.max(0, window.utilization))) : null;

export const threadAccountOptions = (accounts: ReadonlyArray<QlixAccount>): ReadonlyArray<QlixThreadAccountOption> =>
  accounts.map((account) => ({
    accountId: account.id,
    label: account.label,
    plan: account.plan,
    fiveHourPercent: percentOf(account.windows.fiveHour),
    sevenDayPercent: percentOf(account.windows.sevenDay),
    active: account.active,
  }));

export const formatOptionUsage = (option: Pick<QlixThreadAccountOption, "fiveHourPercent" | "sevenDayPercent">): string | null => {
  const parts: string[] = [];
  if (option.fiveHourPercent !== null) parts.push(`5h ${option.fiveHourPercent}%`);
  if (option.sevenDayPercent !== null) parts.push(`7d ${option.sevenDayPercent}%`);
  return parts.length === 0 ? null : parts.join(" · ");
};

/** The second line of a picker item. */
export const optionDetail = (option: QlixThreadAccountOption): string => {
  const parts = [option.plan?.trim() || null, formatOptionUsage(option)].filter((part): part is string => Boolean(part));
  return parts.length === 0 ? "No usage reported" : parts.join(" · ");
};

export const qlixThreadAccountControlView = (pin: QlixThreadPin | null | undefined) => {
  if (!pin) return { pinned: false, pinnedAccountId: null, label: "Auto", tooltip: AUTO_TOOLTIP } as const;
  const label = pin.label?.trim() ?? "";
  return {
    pinned: true,
    pinnedAccountId: pin.accountId,
    label: abbreviateAccountLabel(label || "Pinned", HEADER_LABEL_BUDGET),
    tooltip: threadAccountTooltip({ label: label || "the pinned account", plan: null, source: "pinned" }),
  } as const;
};
