import type { DesktopSshPasswordPromptRequest } from "@kavri/contracts";
import { render } from "solid-js/web";
import { afterEach, describe, expect, it } from "vitest";
import { SshPasswordPromptDialog, type SshPasswordPromptBridge } from "./SshPasswordPromptDialog.tsx";

let dispose: (() => void) | undefined;
afterEach(() => {
  dispose?.();
  dispose = undefined;
  document.body.innerHTML = "";
});

const inFiveMinutes = () => new Date(Date.now() + 300_000).toISOString();
const request = (requestId: string, overrides: Partial<DesktopSshPasswordPromptRequest> = {}): DesktopSshPasswordPromptRequest => ({
  requestId,
  destination: "buildbox",
  username: "alice",
  prompt: "Password for alice@buildbox",
  expiresAt: inFiveMinutes(),
  ...overrides,
});

/** A desktop stand-in: `emit` raises a prompt; answers are recorded and settle when the test says so. */
function standIn() {
  let listener: ((request: DesktopSshPasswordPromptRequest) => void) | undefined;
  const answers: Array<[string, string | null]> = [];
  const pending: Array<{ resolve: () => void; reject: (error: unknown) => void }> = [];
  const bridge: SshPasswordPromptBridge = {
    onSshPasswordPrompt: (next) => {
      listener = next;
      return () => (listener = undefined);
    },
    resolveSshPasswordPrompt: (requestId, password) => {
      answers.push([requestId, password]);
      return new Promise<void>((resolve, reject) => pending.push({ resolve, reject }));
    },
  };
  return { bridge, answers, pending, emit: (next: DesktopSshPasswordPromptRequest) => listener!(next) };
}

const frames = () => new Promise<void>((done) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 0))));
const settle = () => new Promise<void>((done) => setTimeout(done, 0));
const popup = () => document.querySelector<HTMLElement>("[data-testid='ssh-password-prompt']");
const field = () => popup()!.querySelector<HTMLInputElement>("input[name='ssh-password']")!;
const button = (label: string) => [...popup()!.querySelectorAll<HTMLButtonElement>("button")].find((entry) => entry.textContent?.trim() === label)!;
const type = (text: string) => {
  field().value = text;
  field().dispatchEvent(new InputEvent("input", { bubbles: true }));
};

const mount = () => {
  const desktop = standIn();
  const host = document.createElement("div");
  document.body.append(host);
  dispose = render(() => <SshPasswordPromptDialog bridge={desktop.bridge} />, host);
  return desktop;
};

describe("SSH password prompt dialog", () => {
  it("answers queued prompts one after the other, each starting with an empty field", async () => {
    const desktop = mount();
    desktop.emit(request("first"));
    desktop.emit(request("second", { username: null, destination: "lab" }));
    await frames();
    expect(popup()!.textContent).toContain("connect to alice@buildbox.");
    type("hunter2");
    button("Continue").click();
    desktop.pending[0]!.resolve();
    await frames();
    expect(desktop.answers).toEqual([["first", "hunter2"]]);
    expect(popup()!.textContent).toContain("connect to lab.");
    expect(field().value).toBe("");
  });

  it("sends one answer however quickly Continue is pressed twice", async () => {
    const desktop = mount();
    desktop.emit(request("only"));
    await frames();
    type("pw");
    button("Continue").click();
    button("Continue").click();
    popup()!.querySelector("form")!.dispatchEvent(new Event("submit", { bubbles: true, cancelable: true }));
    expect(desktop.answers).toEqual([["only", "pw"]]);
    desktop.pending[0]!.resolve();
    await frames();
    expect(popup()).toBeNull();
  });

  it("shows an expired prompt as such and dismisses it without sending anything", async () => {
    const desktop = mount();
    desktop.emit(request("late", { expiresAt: new Date(Date.now() - 1_000).toISOString() }));
    await frames();
    expect(popup()!.textContent).toContain("Expired");
    expect(popup()!.textContent).toContain("This SSH password prompt expired. Try connecting again.");
    expect(field().disabled).toBe(true);
    expect(button("Continue").disabled).toBe(true);
    button("Dismiss").click();
    await frames();
    expect(desktop.answers).toEqual([]);
    expect(popup()).toBeNull();
  });

  it("closes a declined prompt even when the answer fails, and keeps a failed password answer open with its error", async () => {
    const desktop = mount();
    desktop.emit(request("pw"));
    await frames();
    type("wrong");
    button("Continue").click();
    desktop.pending[0]!.reject("bridge gone");
    await settle();
    await frames();
    expect(popup()!.textContent).toContain("SSH password prompt failed.");
    button("Cancel").click();
    expect(desktop.answers).toEqual([
      ["pw", "wrong"],
      ["pw", null],
    ]);
    desktop.pending[1]!.reject(new Error("still gone"));
    await settle();
    await frames();
    expect(popup()).toBeNull();
  });

  it("shows no countdown for a prompt without a valid expiry and answers it", async () => {
    const desktop = mount();
    desktop.emit(request("undated", { expiresAt: "whenever" }));
    await frames();
    expect(popup()!.querySelector("[data-testid='ssh-password-countdown']")).toBeNull();
    expect(popup()!.textContent).toContain("Use SSH keys to avoid repeated password prompts on new SSH sessions.");
    button("Continue").click();
    expect(desktop.answers).toEqual([["undated", ""]]);
  });
});
