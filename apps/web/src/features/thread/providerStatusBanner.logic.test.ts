import { describe, expect, it } from "vitest";
import {
  formatProviderDriverKindLabel,
  getProviderStatusBannerKey,
  providerStatusNotificationCopy,
  shouldShowProviderStatusBanner,
  type ProviderStatusLike,
} from "./providerStatusBanner.logic.ts";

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

  it.each([
    ["claudeAgent", "Claude Agent"],
    ["open_code-cli", "Open Code Cli"],
    ["codex", "Codex"],
  ])("driver %s reads %s", (driver, expected) => {
    expect(formatProviderDriverKindLabel(driver)).toBe(expected);
  });
});
