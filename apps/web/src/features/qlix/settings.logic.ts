// The pool settings page's rules: which typed thresholds count, and how a failure reads.

/** An integer from 1 to 100, else null (the setting is then left as it is). */
export const parseUsageThreshold = (text: string): number | null => {
  const trimmed = text.trim();
  if (!/^\d+$/.test(trimmed)) return null;
  const value = Number(trimmed);
  return value >= 1 && value <= 100 ? value : null;
};

const OLD_SERVER_HINT = " If this environment's server is older than 0.1.44, update it and try again.";
const MAKER_DOMAIN = "kavricode.dev"; // a message naming the service itself is about its sign-in, not a master token

const errorText = (error: unknown): string => {
  if (error instanceof Error) return error.message;
  if (typeof error === "string") return error;
  if (typeof error === "object" && error !== null) {
    const { detail, message } = error as { detail?: unknown; message?: unknown };
    if (typeof detail === "string") return detail;
    if (typeof message === "string") return message;
  }
  return "";
};

/** A failure's message; one about a token (not the sign-in) gains the hint that older servers need a master token. */
export const describeQlixFailure = (error: unknown, fallback: string): string => {
  const text = errorText(error).trim();
  if (text === "") return fallback;
  const lower = text.toLowerCase();
  if (lower.includes("token") && !lower.includes("oauth") && !lower.includes(MAKER_DOMAIN)) return `${text}${OLD_SERVER_HINT}`;
  return text;
};

export const errorMessageOr = (error: unknown, fallback: string): string =>
  error instanceof Error && error.message.trim() !== "" ? error.message : fallback;

/** Where the maker service's dashboard hands out master tokens. */
export const QLIX_DASHBOARD = "https://pool.kavricode.dev";

export const qlixLinkDescription = (
  label: string,
  status: { readonly linked: boolean; readonly server: string; readonly source?: string | undefined; readonly proxyConfigured?: boolean | undefined; readonly cliStateAvailable: boolean } | null,
): string => {
  if (!status) return `Checking ${label}.`;
  if (status.linked) {
    const source = status.source === "qlix" ? " (imported from the QLIX CLI)" : status.source === "vornio" ? " (signed in with Vorn)" : "";
    const proxy = status.proxyConfigured === true ? "; Claude runs through the proxy." : "; no proxy token yet.";
    return `${label} is linked to ${status.server}${source}${proxy}`;
  }
  if (status.cliStateAvailable) return `${label} is not linked, but the QLIX CLI is set up there. Sign in with Vorn or import its link.`;
  return `${label} is not linked. Sign in with Vorn, or paste the master token from ${QLIX_DASHBOARD}/ai/mcp.`;
};

export type QlixDetectionTone = "error" | "connected" | "idle";
export interface QlixDetectionView {
  readonly tone: QlixDetectionTone;
  readonly label: string;
  readonly description: string;
}

const UNAVAILABLE_REASONS: Readonly<Record<string, string>> = {
  "state-missing": "QLIX state was not found for this environment user.",
  "token-missing": "QLIX is installed but has no account token.",
};

type DetectionSnapshot =
  | { readonly status: "ready"; readonly accounts: ReadonlyArray<unknown>; readonly proxy: { readonly status: string } }
  | { readonly status: "unavailable"; readonly reason: string };

/** What the environment's usage query says about the pool there; an error wins over an older good answer. */
export const qlixDetectionView = (label: string, snapshot: DetectionSnapshot | null, error: string | null): QlixDetectionView => {
  if (error !== null) return { tone: "error", label: "Connection error", description: `${label}: ${error}` };
  if (snapshot?.status === "ready") {
    const count = snapshot.accounts.length;
    return {
      tone: "connected",
      label: "Connected",
      description: `${count} linked account${count === 1 ? "" : "s"}; proxy ${snapshot.proxy.status}.`,
    };
  }
  if (snapshot?.status === "unavailable")
    return { tone: "idle", label: "Not detected", description: `${label}: ${UNAVAILABLE_REASONS[snapshot.reason] ?? "The local QLIX state could not be read."}` };
  return { tone: "idle", label: "Not detected", description: `Checking ${label}.` };
};

export interface QlixStatuslineStatus {
  readonly linked: boolean;
  readonly wired: boolean;
  readonly replacesOther: boolean;
  readonly customized: boolean;
  readonly nodeAvailable: boolean;
}

export const qlixStatuslineDescription = (label: string, status: QlixStatuslineStatus | null): string => {
  if (!status) return `Checking ${label}.`;
  if (!status.linked) return `Link ${label} to QLIX first.`;
  if (status.wired)
    return `Claude Code in a terminal on ${label} shows the pool's account, usage and time. Its layout ${status.customized ? "syncs with your other machines" : "is the default"}.`;
  if (!status.nodeAvailable) return `The status line runs on Node.js, which ${label} does not have.`;
  const replaces = status.replacesOther ? " Replaces the status line configured there now." : "";
  return `Show the pool's account, usage and time in Claude Code's status line when you use it in a terminal on ${label}.${replaces}`;
};

export const qlixStatuslineAction = (status: QlixStatuslineStatus | null): "install" | "remove" | null => {
  if (!status || !status.linked) return null;
  if (status.wired) return "remove";
  return status.nodeAvailable ? "install" : null;
};

export const codexRoutingText = (routing: "kavricode" | "codex-config" | "off", detail: string | null): string => {
  if (routing === "kavricode") return "Codex threads on this machine run through the pool.";
  if (routing === "codex-config") return detail ?? "Codex's own configuration routes through the pool.";
  return `Codex threads use Codex's own login: ${detail ?? "the pool is not in use"}.`;
};

interface CodexWindow {
  readonly utilization: number;
}
export interface CodexAccountFacts {
  readonly label: string;
  readonly plan: string | null;
  readonly needsReauth: boolean;
  readonly stillServing: boolean;
  readonly dedicated: boolean;
  readonly windows: { readonly fiveHour: CodexWindow | null; readonly weekly: CodexWindow | null };
}

export const codexAccountTitle = (account: Pick<CodexAccountFacts, "label" | "needsReauth" | "stillServing">): string => {
  if (!account.needsReauth) return account.label;
  return `${account.label}${account.stillServing ? " (re-auth soon)" : " (needs re-auth)"}`;
};

export const codexAccountDescription = (account: CodexAccountFacts): string => {
  const usage = [
    account.windows.fiveHour ? `5h ${Math.round(account.windows.fiveHour.utilization)}%` : "",
    account.windows.weekly ? `7d ${Math.round(account.windows.weekly.utilization)}%` : "",
  ]
    .filter((part) => part !== "")
    .join(" · ");
  return [account.plan ?? "", usage === "" ? "usage pending" : usage, account.dedicated ? "" : "shares this login's refresh token with a machine"]
    .filter((part) => part !== "")
    .join(" · ");
};
