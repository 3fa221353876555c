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

/**
 * The provider instance the thread view describes: the picker's own choice when a configured provider has it, else
 * the session's instance, else the thread's selection, else the project's default; null when none is known.
 */
export const resolveActiveProviderInstanceId = (input: {
  readonly providers: ReadonlyArray<Pick<ServerProvider, "instanceId">>;
  readonly selectedProviderInstanceId: string | null | undefined;
  readonly sessionProviderInstanceId: string | null | undefined;
  readonly threadInstanceId: string | null | undefined;
  readonly projectDefaultInstanceId: string | null | undefined;
}): string | null => {
  const selected = input.selectedProviderInstanceId;
  if (selected && input.providers.some((provider) => provider.instanceId === selected)) return selected;
  return input.sessionProviderInstanceId || input.threadInstanceId || input.projectDefaultInstanceId || null;
};

/**
 * The status of the active instance; without one, the status of the selected driver's default instance (the driver
 * kind used as instance id), so a custom instance shows its own status rather than the default one's.
 */
export const resolveActiveProviderStatus = <P extends Pick<ServerProvider, "instanceId">>(
  providers: ReadonlyArray<P>,
  activeInstanceId: string | null,
  selectedDriver: string | null,
): P | null => {
  const instanceId = activeInstanceId ?? selectedDriver;
  return instanceId === null ? null : (providers.find((provider) => provider.instanceId === instanceId) ?? null);
};
