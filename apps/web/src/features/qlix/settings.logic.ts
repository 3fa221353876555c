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
