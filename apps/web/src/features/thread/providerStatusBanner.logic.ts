// When a provider's health deserves a notice, what it says, and the key that remembers a dismissal.
import type { ServerProvider } from "@kavri/contracts";

export type ProviderStatusLike = Pick<ServerProvider, "instanceId" | "driver" | "displayName" | "status" | "auth" | "message">;

/** `claudeAgent` reads "Claude Agent", `open_code-cli` reads "Open Code Cli". */
export const formatProviderDriverKindLabel = (driver: string): string =>
  driver
    .replace(/([a-z])([A-Z])/g, "$1 $2")
    .replace(/[_-]+/g, " ")
    .trim()
    .split(/\s+/)
    .map((word) => (word ? word[0]!.toUpperCase() + word.slice(1) : word))
    .join(" ");

/** Dismissing silences exactly this situation: a different status, auth state or message raises a new notice. */
export const getProviderStatusBannerKey = (status: ProviderStatusLike | null | undefined): string | null => {
  if (!status || status.status === "ready" || status.status === "disabled") return null;
  return [status.instanceId, status.status, status.auth.status, status.message ?? ""].join("\u0000");
};

export const shouldShowProviderStatusBanner = (
  status: ProviderStatusLike | null | undefined,
  dismissedKey: string | null | undefined,
): boolean => {
  const key = getProviderStatusBannerKey(status);
  return key !== null && key !== dismissedKey;
};

export const providerStatusNotificationCopy = (status: ProviderStatusLike): { readonly title: string; readonly description: string } => {
  const name = status.displayName?.trim() || formatProviderDriverKindLabel(status.driver);
  if (status.status === "error" && status.auth.status === "unauthenticated") {
    return { title: `${name} is unauthenticated`, description: "Sign in via the CLI to authenticate again." };
  }
  const fallback = status.status === "error" ? `${name} provider is unavailable.` : `${name} provider has limited availability.`;
  return { title: `${name} provider status`, description: status.message?.trim() || fallback };
};
