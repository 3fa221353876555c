import { describe, expect, it } from "vitest";
import { environmentDisplayLabels, withEnvironmentDisplayLabels } from "./labels.ts";
import type { ConnectionCatalogEntry } from "./model.ts";

const primary = (label: string, environmentId = "env-primary"): ConnectionCatalogEntry => ({
  target: { _tag: "PrimaryConnectionTarget", environmentId, label, httpBaseUrl: "http://127.0.0.1:4100/", wsBaseUrl: "ws://127.0.0.1:4100/" },
});
const bearer = (environmentId: string, label: string, httpBaseUrl: string): ConnectionCatalogEntry => ({
  target: { _tag: "BearerConnectionTarget", environmentId, label, connectionId: `bearer:${environmentId}` },
  profile: { _tag: "BearerConnectionProfile", connectionId: `bearer:${environmentId}`, environmentId, label, httpBaseUrl, wsBaseUrl: httpBaseUrl.replace("http", "ws") },
});
const ssh = (environmentId: string, label: string): ConnectionCatalogEntry => ({
  target: { _tag: "SshConnectionTarget", environmentId, label, connectionId: `ssh:${environmentId}` },
  profile: {
    _tag: "SshConnectionProfile",
    connectionId: `ssh:${environmentId}`,
    environmentId,
    label,
    target: { alias: "devbox", hostname: "devbox.lan", username: "ana", port: null },
  },
});

const labels = (...entries: ConnectionCatalogEntry[]) => Object.fromEntries(environmentDisplayLabels(entries));

describe("environmentDisplayLabels", () => {
  it.each([
    ["distinct names stay as saved, trimmed", [primary(" laptop "), bearer("b", "vm", "http://10.0.0.5:4000/")], { "env-primary": "laptop", b: "vm" }],
    ["the desktop's server and a remote one of the same host name", [primary("vm"), bearer("b", "vm", "http://127.0.0.1:4200/")], { "env-primary": "vm (this device)", b: "vm (127.0.0.1:4200)" }],
    ["names compare without case", [bearer("a", "VM", "http://10.0.0.5:4000/"), bearer("b", "vm", "http://10.0.0.6:4000/")], { a: "VM (10.0.0.5:4000)", b: "vm (10.0.0.6:4000)" }],
    ["a nameless desktop server and a nameless remote one", [primary(""), bearer("b", "  ", "https://box.example.com/")], { "env-primary": "This device", b: "box.example.com" }],
    ["a nameless SSH server shows its destination", [ssh("s", "")], { s: "ana@devbox.lan" }],
    ["a nameless relay has nothing else to show", [{ target: { _tag: "RelayConnectionTarget", environmentId: "r", label: "" } } as ConnectionCatalogEntry], { r: "Unnamed environment" }],
    [
      "alike names at one address get the start of their ids",
      [bearer("aaaaaaaa-1", "vm", "http://127.0.0.1:4200/"), bearer("bbbbbbbb-2", "vm", "http://127.0.0.1:4200/")],
      { "aaaaaaaa-1": "vm (127.0.0.1:4200 · aaaaaaaa)", "bbbbbbbb-2": "vm (127.0.0.1:4200 · bbbbbbbb)" },
    ],
  ])("%s", (_name, entries, expected) => {
    expect(labels(...(entries as ConnectionCatalogEntry[]))).toEqual(expected);
  });
});

describe("withEnvironmentDisplayLabels", () => {
  it("copies only the entries whose label changes, keeping their profiles", () => {
    const own = primary("vm");
    const remote = bearer("b", "vm", "http://127.0.0.1:4200/");
    const other = bearer("c", "office", "http://10.0.0.9:4000/");
    const shown = withEnvironmentDisplayLabels(new Map([["env-primary", own], ["b", remote], ["c", other]]));
    expect(shown.get("c")).toBe(other);
    expect(shown.get("b")?.target.label).toBe("vm (127.0.0.1:4200)");
    expect(shown.get("b")?.profile).toBe(remote.profile);
    expect(remote.target.label).toBe("vm");
  });
});
