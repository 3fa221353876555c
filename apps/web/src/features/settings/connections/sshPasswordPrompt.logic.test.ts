import { describe, expect, it } from "vitest";
import { describeSshTarget, formatRemainingSeconds, getPromptErrorMessage, promptCountdown, remainingPromptMs, SSH_PASSWORD_PROMPT_EXPIRED_MESSAGE } from "./sshPasswordPrompt.logic.ts";

const NOW = Date.parse("2026-12-17T09:00:00.000Z");

describe("SSH password prompt texts", () => {
  it.each([
    [75, "1:15"],
    [5, "0:05"],
    [0, "0:00"],
    [600, "10:00"],
  ])("%i seconds read %s", (seconds, label) => {
    expect(formatRemainingSeconds(seconds)).toBe(label);
  });

  it("names the user only when there is one", () => {
    expect(describeSshTarget({ destination: "box", username: "alice" })).toBe("alice@box");
    expect(describeSshTarget({ destination: "box", username: null })).toBe("box");
  });

  it("counts down to the expiry, rounding up, and knows no expiry without a date", () => {
    expect(remainingPromptMs(new Date(NOW + 74_200).toISOString(), NOW)).toBe(74_200);
    expect(promptCountdown(new Date(NOW + 74_200).toISOString(), NOW)).toEqual({ label: "1:15", expired: false });
    expect(promptCountdown(new Date(NOW - 1).toISOString(), NOW)).toEqual({ label: "0:00", expired: true });
    expect(remainingPromptMs("soon", NOW)).toBeNull();
    expect(promptCountdown("soon", NOW)).toBeNull();
  });

  it.each([
    [new Error("bridge went away"), "bridge went away"],
    [new Error("The prompt is no longer pending"), SSH_PASSWORD_PROMPT_EXPIRED_MESSAGE],
    [new Error("prompt expired"), SSH_PASSWORD_PROMPT_EXPIRED_MESSAGE],
    ["resolve_ssh_password_prompt failed", "SSH password prompt failed."],
  ])("a failure %j reads %s", (error, text) => {
    expect(getPromptErrorMessage(error)).toBe(text);
  });
});
