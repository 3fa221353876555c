import type { DesktopSshEnvironmentEnsureResult, DesktopSshPasswordPromptRequest } from "@kavri/contracts";
import type { SshTarget } from "@kavri/client-runtime";
import { describe, expect, it } from "vitest";
import type { DesktopHost } from "./desktopHost.ts";
import { ADDED_SESSION_REUSE_MS, desktopSshGateway, reportSshPasswordPromptAnswered, sshPromptDestination } from "./desktopSshGateway.ts";

const target: SshTarget = { alias: "box", hostname: "10.0.0.9", username: "me", port: 2222 };

/** A shell whose ssh runs finish when the test says so, and whose prompts the test raises. */
const fakeShell = () => {
  const promptListeners = new Set<(request: DesktopSshPasswordPromptRequest) => void>();
  const pending: Array<() => void> = [];
  let sessions = 0;
  let time = 0;
  const host = {
    ensureSshEnvironment: (requested: SshTarget) =>
      new Promise<DesktopSshEnvironmentEnsureResult>((resolve) =>
        pending.push(() =>
          resolve({ target: requested, httpBaseUrl: "http://127.0.0.1:41000", wsBaseUrl: "ws://127.0.0.1:41000", pairingToken: "pair" }),
        ),
      ),
    bootstrapSshBearerSession: async () => ({ access_token: `bearer-${++sessions}` }),
    fetchSshEnvironmentDescriptor: async () => ({ environmentId: "env-box", label: "Box" }),
    disconnectSshEnvironment: async () => undefined,
    onSshPasswordPrompt: (listener: (request: DesktopSshPasswordPromptRequest) => void) => {
      promptListeners.add(listener);
      return () => promptListeners.delete(listener);
    },
  } as unknown as DesktopHost;
  const settle = async () => {
    for (let index = 0; index < 10; index++) await Promise.resolve();
  };
  return {
    gateway: desktopSshGateway(host, () => time),
    runs: () => pending.length,
    finishRun: async () => {
      pending.at(-1)!();
      await settle();
    },
    prompt: (requestId: string, destination: string) => {
      const request = { requestId, destination, username: null, prompt: `Password for ${destination}`, expiresAt: "" };
      for (const listener of promptListeners) listener(request);
    },
    listening: () => promptListeners.size,
    advance: (ms: number) => (time += ms),
  };
};

describe("desktopSshGateway", () => {
  it.each([
    { name: "user and alias", target, destination: "me@box" },
    { name: "no user", target: { ...target, username: null }, destination: "box" },
    { name: "blank user", target: { ...target, username: " " }, destination: "box" },
    { name: "blank alias", target: { ...target, alias: "" }, destination: "me@10.0.0.9" },
  ])("names the prompt destination as the desktop does: $name", ({ target: named, destination }) => {
    expect(sshPromptDestination(named)).toBe(destination);
  });

  it("tells an attempt when its own password prompt opens and when the user has answered every one", async () => {
    const shell = fakeShell();
    const seen: Array<boolean> = [];
    const prepared = shell.gateway.prepare({ connectionId: "ssh:env-box", environmentId: "env-box", target, onPasswordPrompt: (waiting) => seen.push(waiting) });
    await Promise.resolve();
    shell.prompt("other-1", "me@elsewhere");
    reportSshPasswordPromptAnswered("other-1");
    expect(seen).toEqual([]);
    shell.prompt("p-1", "me@box");
    shell.prompt("p-1", "me@box");
    expect(seen).toEqual([true]);
    reportSshPasswordPromptAnswered("p-1");
    // A wrong password asks again.
    shell.prompt("p-2", "me@box");
    reportSshPasswordPromptAnswered("p-2");
    expect(seen).toEqual([true, false, true, false]);
    await shell.finishRun();
    await expect(prepared).resolves.toMatchObject({ bearerToken: "bearer-1" });
    expect(shell.listening()).toBe(0);
    shell.prompt("p-3", "me@box");
    expect(seen).toHaveLength(4);
  });

  it("hands what an add paired to the saved environment's first attempt only, and not once stale or disconnected", async () => {
    const shell = fakeShell();
    const input = { connectionId: "ssh:env-box", environmentId: "env-box", target };
    const add = async () => {
      const provisioned = shell.gateway.provision(target);
      await Promise.resolve();
      await shell.finishRun();
      return provisioned;
    };
    expect(await add()).toMatchObject({ environmentId: "env-box", bearerToken: "bearer-1" });
    // Right after the add: no second ssh run.
    expect(await shell.gateway.prepare(input)).toMatchObject({ bearerToken: "bearer-1", bootstrap: { httpBaseUrl: "http://127.0.0.1:41000" } });
    expect(shell.runs()).toBe(1);
    // Later attempts pair again.
    const again = shell.gateway.prepare(input);
    await Promise.resolve();
    expect(shell.runs()).toBe(2);
    await shell.finishRun();
    expect(await again).toMatchObject({ bearerToken: "bearer-2" });

    for (const forget of [() => shell.advance(ADDED_SESSION_REUSE_MS), () => void shell.gateway.disconnect(target)]) {
      await add();
      forget();
      const runs = shell.runs();
      const prepared = shell.gateway.prepare(input);
      await Promise.resolve();
      expect(shell.runs()).toBe(runs + 1);
      await shell.finishRun();
      await prepared;
    }
  });
});
