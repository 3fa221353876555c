import { describe, expect, it } from "vitest";
import {
  formatDesktopSshConnectionError,
  formatDesktopSshTarget,
  parseManualDesktopSshTarget,
  parsePairingUrlFields,
  parseRemotePairingFields,
  savedSshEnvironmentKeys,
  unsavedDiscoveredSshHosts,
} from "./remoteEnvironments.logic.ts";

const parse = (host: string, username = "", port = "") => parseManualDesktopSshTarget({ host, username, port });

describe("parseManualDesktopSshTarget", () => {
  it.each([
    ["alice@buildbox", "", "", { hostname: "buildbox", username: "alice", port: null }],
    ["alice@buildbox", "bob", "", { hostname: "buildbox", username: "bob", port: null }],
    ["[fe80::1]:2222", "", "", { hostname: "fe80::1", username: null, port: 2222 }],
    ["fe80::1", "", "", { hostname: "fe80::1", username: null, port: null }],
    ["build:22", "", "", { hostname: "build", username: null, port: 22 }],
    ["build:ssh", "", "", { hostname: "build:ssh", username: null, port: null }],
    ["build:22", "", "2222", { hostname: "build", username: null, port: 2222 }],
    ["build", "", "2200abc", { hostname: "build", username: null, port: 2200 }],
    ["@", "", "", { hostname: "@", username: null, port: null }],
    ["  devbox  ", "  ", "", { hostname: "devbox", username: null, port: null }],
  ])("host %j, user %j, port %j", (host, username, port, expected) => {
    expect(parse(host, username, port)).toEqual({ alias: expected.hostname, ...expected });
  });

  it.each([
    ["   ", "", "SSH host or alias is required."],
    ["alice@", "", "SSH host or alias is required."],
    ["build", "0", "SSH port must be between 1 and 65535."],
    ["build", "70000", "SSH port must be between 1 and 65535."],
    ["build", "abc", "SSH port must be between 1 and 65535."],
  ])("host %j with port %j fails with %s", (host, port, message) => {
    expect(() => parse(host, "", port)).toThrow(message);
  });
});

describe("formatDesktopSshTarget", () => {
  it.each([
    [{ hostname: "box", username: "al", port: 2222 }, "al@box:2222"],
    [{ hostname: "box", username: null, port: 0 }, "box"],
    [{ hostname: "box", username: null, port: null }, "box"],
  ])("%j reads %s", (target, text) => {
    expect(formatDesktopSshTarget(target)).toBe(text);
  });
});

describe("pairing link fields", () => {
  const origin = "http://127.0.0.1:5173";
  it.each([
    ["https://box.example:3773/pair#token=ABC", { host: "https://box.example:3773", pairingCode: "ABC" }],
    ["box.example:3773/pair#token=ABC", { host: "https://box.example:3773", pairingCode: "ABC" }],
    ["http://10.0.0.2:3773/pair?token=Q1", { host: "http://10.0.0.2:3773", pairingCode: "Q1" }],
    ["https://box.example/pair?token=Q#token=F", { host: "https://box.example", pairingCode: "F" }],
    ["https://box.example", null],
    ["   ", null],
  ])("%j gives %j", (text, expected) => {
    expect(parsePairingUrlFields(text, origin)).toEqual(expected);
  });

  it("reads host and code from their fields when no link is pasted, and names the missing one", () => {
    expect(parseRemotePairingFields({ host: " box.example ", pairingCode: " CODE " }, origin)).toEqual({ host: "box.example", pairingCode: "CODE" });
    expect(() => parseRemotePairingFields({ host: "", pairingCode: "CODE" }, origin)).toThrow("Enter a backend host.");
    expect(() => parseRemotePairingFields({ host: "box", pairingCode: " " }, origin)).toThrow("Enter a pairing code.");
  });
});

describe("formatDesktopSshConnectionError", () => {
  it.each([
    [new Error("Error invoking remote method 'desktop:ensure-ssh-environment': SshCommandError: ssh failed: refused"), "ssh failed: refused"],
    [new Error("SshAuthenticationError:   SSH authentication failed for box."), "SSH authentication failed for box."],
    [new Error("Error invoking remote method 'desktop:ensure-ssh-environment': "), "Failed to connect SSH host."],
    ["plain text", "Failed to connect SSH host."],
    [new Error("Could not prepare the SSH environment: remote did not report a port"), "Could not prepare the SSH environment: remote did not report a port"],
  ])("%s reads %s", (error, text) => {
    expect(formatDesktopSshConnectionError(error)).toBe(text);
  });
});

describe("suggested SSH hosts", () => {
  it("leaves out hosts saved under their alias or their address", () => {
    const keys = savedSshEnvironmentKeys([
      { alias: "devbox", hostname: "devbox", username: null, port: null },
      { alias: "10.0.0.9", hostname: "10.0.0.9", username: "root", port: 2222 },
    ]);
    const hosts = [
      { alias: "devbox", hostname: "devbox.lan", username: null, port: null, source: "ssh-config" as const },
      { alias: "lab", hostname: "10.0.0.9", username: "root", port: 2222, source: "ssh-config" as const },
      { alias: "build", hostname: "build", username: null, port: null, source: "known-hosts" as const },
    ];
    expect(unsavedDiscoveredSshHosts(hosts, keys).map((host) => host.alias)).toEqual(["build"]);
  });
});
