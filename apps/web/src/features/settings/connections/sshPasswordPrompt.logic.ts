// The password prompt's rules: who it is for, how long it has left, and what a failed answer tells the user.
import type { DesktopSshPasswordPromptRequest } from "@kavri/contracts";

export const SSH_PASSWORD_PROMPT_EXPIRED_MESSAGE = "This SSH password prompt expired. Try connecting again.";

export const describeSshTarget = (request: Pick<DesktopSshPasswordPromptRequest, "destination" | "username">): string =>
  request.username ? `${request.username}@${request.destination}` : request.destination;

export const formatRemainingSeconds = (seconds: number): string => {
  const whole = Math.max(0, Math.floor(seconds));
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, "0")}`;
};

/** Milliseconds until the prompt expires (never below 0); null when it carries no valid date. */
export const remainingPromptMs = (expiresAt: string, now: number): number | null => {
  const at = Date.parse(expiresAt);
  return Number.isNaN(at) ? null : Math.max(0, at - now);
};

export const getPromptErrorMessage = (error: unknown): string => {
  const message = error instanceof Error ? error.message : "SSH password prompt failed.";
  return /expired|no longer pending/i.test(message) ? SSH_PASSWORD_PROMPT_EXPIRED_MESSAGE : message;
};

/** The countdown label, or null without a valid expiry. */
export const promptCountdown = (expiresAt: string, now: number): { readonly label: string; readonly expired: boolean } | null => {
  const remaining = remainingPromptMs(expiresAt, now);
  if (remaining === null) return null;
  return { label: formatRemainingSeconds(Math.ceil(remaining / 1000)), expired: remaining === 0 };
};
