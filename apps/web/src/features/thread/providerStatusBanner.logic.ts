// When a provider's health deserves a notice, what it says, and the key that remembers a dismissal.
import type { ServerProvider } from "@kavri/contracts";
import { formatProviderDriverKindLabel } from "../modelPicker/index.ts";

export type ProviderStatusLike = Pick<ServerProvider, "instanceId" | "driver" | "displayName" | "status" | "auth" | "message">;

/**
 * The provider instance a thread's turns go to: the picker's own choice when a configured provider has it, else the
 * session's instance, the thread's selection, then the project's default.
 */
export const resolveActiveProviderInstanceId = (input: {
  readonly providers: ReadonlyArray<{ readonly instanceId: string }>;
  readonly selectedProviderInstanceId: string | null | undefined;
  readonly sessionProviderInstanceId: string | null | undefined;
  readonly threadInstanceId: string | null | undefined;
  readonly projectDefaultInstanceId: string | null | undefined;
}): string | null => {
  const selected = input.selectedProviderInstanceId;
  if (selected && input.providers.some((provider) => provider.instanceId === selected)) return selected;
  return input.sessionProviderInstanceId || input.threadInstanceId || input.projectDefaultInstanceId || null;
};

/** That instance's status; without one, the status of the selected driver's default instance (its id is the driver kind). */
export const resolveActiveProviderStatus = <P extends { readonly instanceId: string }>(
  providers: ReadonlyArray<P>,
  activeInstanceId: string | null,
  selectedDriver: string | null,
): P | null => {
  const id = activeInstanceId ?? selectedDriver;
  return id === null ? null : (providers.find((provider) => provider.instanceId === id) ?? null);
};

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
