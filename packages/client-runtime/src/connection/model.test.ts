import { describe, expect, it } from "vitest";
import {
  EMPTY_CONNECTION_CATALOG_DOCUMENT,
  connectionCatalogDisplayUrl,
  connectionCatalogHttpBaseUrl,
  parseScopedThreadKey,
  registerConnectionInCatalog,
  removeConnectionFromCatalog,
  scopedProjectKey,
  type BearerConnectionRegistration,
  type SshConnectionRegistration,
} from "./model.ts";

const bearer = (token: string): BearerConnectionRegistration => ({
  _tag: "BearerConnectionRegistration",
  target: { _tag: "BearerConnectionTarget", environmentId: "e1", label: "B", connectionId: "bearer:e1" },
  profile: { _tag: "BearerConnectionProfile", connectionId: "bearer:e1", environmentId: "e1", label: "B", httpBaseUrl: "http://h/", wsBaseUrl: "ws://h/" },
  credential: { _tag: "BearerConnectionCredential", token },
});
const ssh = (username: string | null): SshConnectionRegistration => ({
  _tag: "SshConnectionRegistration",
  target: { _tag: "SshConnectionTarget", environmentId: "e1", label: "S", connectionId: "ssh:e1" },
  profile: {
    _tag: "SshConnectionProfile",
    connectionId: "ssh:e1",
    environmentId: "e1",
    label: "S",
    target: { alias: "box", hostname: "box.lan", username, port: null },
  },
});
const relay = { _tag: "RelayConnectionTarget", environmentId: "r1", label: "R" } as const;

describe("connection catalog document", () => {
  it("replaces an SSH connection of the same environment by a bearer one, leaving one of each record", () => {
    const withSsh = registerConnectionInCatalog(EMPTY_CONNECTION_CATALOG_DOCUMENT, ssh("me"));
    const document = registerConnectionInCatalog(withSsh, bearer("t1"));
    expect(document).toEqual({
      schemaVersion: 1,
      targets: [bearer("t1").target],
      profiles: [bearer("t1").profile],
      credentials: [{ connectionId: "bearer:e1", credential: { _tag: "BearerConnectionCredential", token: "t1" } }],
    });
    expect(withSsh.profiles).toHaveLength(1);
  });

  it("keeps the newest registration last, and removing a relay touches only its target", () => {
    let document = registerConnectionInCatalog(EMPTY_CONNECTION_CATALOG_DOCUMENT, bearer("t1"));
    document = registerConnectionInCatalog(document, { _tag: "RelayConnectionRegistration", target: relay });
    document = registerConnectionInCatalog(document, bearer("t2"));
    expect(document.targets.map((target) => target.environmentId)).toEqual(["r1", "e1"]);
    expect(document.credentials.map((item) => item.credential.token)).toEqual(["t2"]);
    expect(removeConnectionFromCatalog(document, relay)).toEqual({ ...document, targets: [bearer("t2").target] });
  });

  it.each([
    [{ target: { _tag: "PrimaryConnectionTarget", environmentId: "p", label: "P", httpBaseUrl: "http://127.0.0.1:1/", wsBaseUrl: "ws://127.0.0.1:1/" } }, "http://127.0.0.1:1/"],
    [{ target: relay }, undefined],
    [{ target: bearer("t").target, profile: bearer("t").profile }, "http://h/"],
    [{ target: bearer("t").target }, undefined],
    [{ target: ssh("me").target, profile: ssh("me").profile }, "me@box.lan"],
    [{ target: ssh(null).target, profile: ssh(null).profile }, "box.lan"],
  ] as const)("shows %o as %j", (entry, expected) => {
    expect(connectionCatalogDisplayUrl(entry)).toBe(expected);
  });

  it.each([
    ["the primary environment, from its target", { target: { _tag: "PrimaryConnectionTarget", environmentId: "p", label: "P", httpBaseUrl: "http://127.0.0.1:1/", wsBaseUrl: "ws://127.0.0.1:1/" } }, "http://127.0.0.1:1/"],
    ["a paired environment, from its profile", { target: bearer("t").target, profile: bearer("t").profile }, "http://h/"],
    ["a paired environment whose profile is missing", { target: bearer("t").target }, undefined],
    ["an SSH environment, which has no fixed address", { target: ssh("me").target, profile: ssh("me").profile }, undefined],
    ["a relay", { target: relay }, undefined],
  ] as const)("the HTTP base of %s", (_name, entry, expected) => {
    expect(connectionCatalogHttpBaseUrl(entry)).toBe(expected);
  });
});

describe("scoped keys", () => {
  it.each([
    ["env:t:1", { environmentId: "env", threadId: "t:1" }],
    [":t", undefined],
    ["env:", undefined],
    ["envt", undefined],
  ])("reads %j", (key, expected) => {
    expect(parseScopedThreadKey(key)).toEqual(expected);
  });
  it("writes environment, colon, id", () => {
    expect(scopedProjectKey({ environmentId: "e", projectId: "p" })).toBe("e:p");
  });
});
