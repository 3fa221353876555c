import { describe, expect, it } from "vitest";
import {
  getProviderStatusBannerKey,
  resolveActiveProviderInstanceId,
  resolveActiveProviderStatus,
  providerStatusNotificationCopy,
  shouldShowProviderStatusBanner,
  type ProviderStatusLike,
} from "./providerStatusBanner.logic.ts";
import { buildProviderStatusNotification } from "./chatNotifications.logic.ts";

const provider = (fields: Partial<Omit<ProviderStatusLike, "auth">> & { auth?: ProviderStatusLike["auth"]["status"] } = {}): ProviderStatusLike => {
  const { auth = "authenticated", ...rest } = fields;
  return { instanceId: "claude", driver: "claudeAgent", status: "warning", auth: { status: auth }, ...rest } as ProviderStatusLike;
};

describe("provider status key", () => {
  it.each([
    ["no status", null, null],
    ["ready", provider({ status: "ready" }), null],
    ["disabled", provider({ status: "disabled", message: "off" }), null],
    ["warning without message", provider(), "claude\u0000warning\u0000authenticated\u0000"],
    ["error with message", provider({ status: "error", auth: "unauthenticated", message: "Login expired" }), "claude\u0000error\u0000unauthenticated\u0000Login expired"],
  ] as const)("%s", (_name, status, expected) => {
    expect(getProviderStatusBannerKey(status)).toBe(expected);
  });

  it("shows again once the dismissed problem changes", () => {
    const first = provider({ message: "Rate limited" });
    const dismissed = getProviderStatusBannerKey(first);
    expect(shouldShowProviderStatusBanner(first, null)).toBe(true);
    expect(shouldShowProviderStatusBanner(first, dismissed)).toBe(false);
    expect(shouldShowProviderStatusBanner(provider({ message: "Service degraded" }), dismissed)).toBe(true);
    expect(shouldShowProviderStatusBanner(provider({ status: "ready" }), dismissed)).toBe(false);
  });
});

describe("provider status copy", () => {
  it.each([
    ["unauthenticated error", provider({ status: "error", auth: "unauthenticated", message: "x" }), "Claude Agent is unauthenticated", "Sign in via the CLI to authenticate again."],
    ["error with its message", provider({ status: "error", message: "Binary missing", displayName: "  Claude  " }), "Claude provider status", "Binary missing"],
    ["error without message", provider({ status: "error", auth: "unknown", displayName: "Claude" }), "Claude provider status", "Claude provider is unavailable."],
    ["warning without message", provider({ driver: "codex" as ProviderStatusLike["driver"] }), "Codex provider status", "Codex provider has limited availability."],
    ["unauthenticated warning keeps the general copy", provider({ auth: "unauthenticated", displayName: "Claude" }), "Claude provider status", "Claude provider has limited availability."],
  ] as const)("%s", (_name, status, title, description) => {
    expect(providerStatusNotificationCopy(status)).toEqual({ title, description });
  });
});

describe("the active provider's notice", () => {
  const providers = [provider({ instanceId: "claudeAgent" as never }), provider({ instanceId: "codex_personal" as never, driver: "codex" as ProviderStatusLike["driver"] })];
  it.each([
    ["the picker's own choice when configured", { selectedProviderInstanceId: "codex_personal", sessionProviderInstanceId: "claudeAgent" }, "codex_personal"],
    ["the session's when the picker names no configured one", { selectedProviderInstanceId: "gone", sessionProviderInstanceId: "claudeAgent" }, "claudeAgent"],
    ["the thread's, then the project's default", { threadInstanceId: null, projectDefaultInstanceId: "codex_personal" }, "codex_personal"],
    ["none", {}, null],
  ] as const)("%s", (_name, fields, expected) => {
    expect(
      resolveActiveProviderInstanceId({
        providers,
        selectedProviderInstanceId: null,
        sessionProviderInstanceId: null,
        threadInstanceId: null,
        projectDefaultInstanceId: null,
        ...fields,
      }),
    ).toBe(expected);
  });

  it("a custom instance shows its own status; without an instance the selected driver's default instance does", () => {
    expect(resolveActiveProviderStatus(providers, "codex_personal", "claudeAgent")?.instanceId).toBe("codex_personal");
    expect(resolveActiveProviderStatus(providers, null, "claudeAgent")?.instanceId).toBe("claudeAgent");
    expect(resolveActiveProviderStatus(providers, null, null)).toBeNull();
  });

  it("an unauthenticated provider raises an error notice that opens the providers settings until dismissed", () => {
    const status = provider({ status: "error", auth: "unauthenticated", displayName: "Claude" });
    let opened = 0;
    let dismissed: string | null = null;
    const notice = buildProviderStatusNotification({ status, dismissedKey: null, onOpenProviders: () => (opened += 1), onDismiss: (key) => (dismissed = key) })!;
    expect(notice).toMatchObject({ type: "error", title: "Claude is unauthenticated", description: "Sign in via the CLI to authenticate again.", sticky: true });
    expect(notice.id).toBe(`provider-status:${getProviderStatusBannerKey(status)}`);
    notice.actions[0]!.onClick();
    notice.onDismiss!();
    expect(opened).toBe(1);
    expect(buildProviderStatusNotification({ status, dismissedKey: dismissed, onOpenProviders: () => undefined, onDismiss: () => undefined })).toBeNull();
    expect(buildProviderStatusNotification({ status: provider(), dismissedKey: null, onOpenProviders: () => undefined, onDismiss: () => undefined })!.type).toBe("warning");
  });
});

