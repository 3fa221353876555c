import { describe, expect, it } from "vitest";
import {
  EMPTY_CONNECTION_CATALOG_DOCUMENT,
  registerConnectionInCatalog,
  type BearerConnectionRegistration,
  type ConnectionCatalogDocument,
  type ConnectionRegistration,
} from "../connection/model.ts";
import { descriptorJson, fakeFetch, json, type FakeRoute } from "../testing/fakeFetch.ts";
import { ManualScheduler } from "../testing/manualScheduler.ts";
import { ConnectionOnboarding, prepareBearerConnectionUpdate } from "./onboarding.ts";

const tokenResult = {
  access_token: "bearer-from-exchange",
  issued_token_type: "urn:ietf:params:oauth:token-type:access_token",
  token_type: "Bearer",
  expires_in: 3600,
  scope: "orchestration:read",
};

const onboarding = (tokenRoute: FakeRoute = () => json(200, tokenResult)) => {
  const server = fakeFetch({
    "GET /.well-known/kavricode/environment": () => json(200, descriptorJson("env-7")),
    "POST /oauth/token": tokenRoute,
  });
  let document: ConnectionCatalogDocument = EMPTY_CONNECTION_CATALOG_DOCUMENT;
  const registered: Array<ConnectionRegistration> = [];
  const service = new ConnectionOnboarding({
    http: { fetch: server.fetch, scheduler: new ManualScheduler() },
    presentation: { metadata: { label: "KavriCode Desktop", deviceType: "desktop" }, scopes: ["orchestration:read"] },
    ssh: {
      provision: async (target) => ({
        bootstrap: { target: { ...target, port: 22 }, httpBaseUrl: "http://h/", wsBaseUrl: "ws://h/", pairingToken: "p" },
        bearerToken: "t",
        environmentId: "env-ssh",
        label: "Reported label",
      }),
      prepare: () => Promise.reject(new Error("unused")),
      disconnect: async () => undefined,
    },
    registry: {
      register: async (registration) => {
        registered.push(registration);
        document = registerConnectionInCatalog(document, registration);
      },
      entry: () => undefined,
      credential: async () => undefined,
    },
  });
  return { service, server, registered, document: () => document };
};

describe("ConnectionOnboarding", () => {
  it("pairs with a link, saving one bearer connection however often the same server is paired", async () => {
    const { service, server, document, registered } = onboarding();
    const link = "https://box.example:4000/pair?token=query#token=fragment";
    expect(await service.registerPairing({ pairingUrl: link })).toBe("env-7");
    await service.registerPairing({ pairingUrl: link });
    expect(new URLSearchParams(server.requests[1]!.body).get("subject_token")).toBe("fragment");
    expect(registered[0]).toEqual({
      _tag: "BearerConnectionRegistration",
      target: { _tag: "BearerConnectionTarget", environmentId: "env-7", label: "Server env-7", connectionId: "bearer:env-7" },
      profile: {
        _tag: "BearerConnectionProfile",
        connectionId: "bearer:env-7",
        environmentId: "env-7",
        label: "Server env-7",
        httpBaseUrl: "https://box.example:4000/",
        wsBaseUrl: "wss://box.example:4000/",
      },
      credential: { _tag: "BearerConnectionCredential", token: "bearer-from-exchange" },
    });
    expect(document()).toMatchObject({ targets: [{ environmentId: "env-7" }], profiles: [{}], credentials: [{}] });
    expect(document().targets).toHaveLength(1);
  });

  it("registers nothing when the server refuses the pairing credential", async () => {
    const { service, registered } = onboarding(() =>
      json(401, { _tag: "EnvironmentAuthInvalidError", code: "auth_invalid", reason: "invalid_credential", traceId: "t-9" }),
    );
    await expect(service.registerPairing({ host: "box.example", pairingCode: "1234" })).rejects.toMatchObject({
      _tag: "ConnectionBlockedError",
      reason: "authentication",
      detail: "The environment credential is invalid.",
      traceId: "t-9",
    });
    expect(registered).toEqual([]);
  });

  it.each([
    [{ host: " " }, "Enter a backend URL."],
    [{ pairingUrl: "box/pair" }, "Pairing URL is invalid."],
    [{ host: "box.example" }, "Enter a pairing code."],
  ])("refuses pairing input %o with %j before any request", async (input, detail) => {
    const { service, server } = onboarding();
    await expect(service.registerPairing(input)).rejects.toMatchObject({ reason: "configuration", detail });
    expect(server.requests).toEqual([]);
  });

  it("takes the label the server reports for an SSH connection with a blank label", async () => {
    const { service, registered } = onboarding();
    const target = { alias: "box", hostname: "box.lan", username: "me", port: null };
    expect(await service.registerSsh({ target, label: "  " })).toBe("env-ssh");
    expect(registered[0]).toMatchObject({
      target: { connectionId: "ssh:env-ssh", label: "Reported label" },
      profile: { target: { ...target, port: 22 } },
    });
  });
});

describe("prepareBearerConnectionUpdate", () => {
  const saved: BearerConnectionRegistration = {
    _tag: "BearerConnectionRegistration",
    target: { _tag: "BearerConnectionTarget", environmentId: "e", label: "Old", connectionId: "bearer:e" },
    profile: { _tag: "BearerConnectionProfile", connectionId: "bearer:e", environmentId: "e", label: "Old", httpBaseUrl: "http://a/", wsBaseUrl: "ws://a/" },
    credential: { _tag: "BearerConnectionCredential", token: "tok" },
  };
  const entry = { target: saved.target, profile: saved.profile };

  it("saves a wss address as https with a wss socket address", () => {
    expect(prepareBearerConnectionUpdate({ environmentId: "e", label: " New ", httpBaseUrl: "wss://b:9/x?y" }, entry, saved.credential)).toEqual({
      ...saved,
      target: { ...saved.target, label: "New" },
      profile: { ...saved.profile, label: "New", httpBaseUrl: "https://b:9/", wsBaseUrl: "wss://b:9/" },
    });
  });

  it.each([
    ["an SSH entry", { target: { _tag: "SshConnectionTarget", environmentId: "e", label: "S", connectionId: "ssh:e" } }, saved.credential, "Label", "http://a/", "Only saved bearer environments can be edited."],
    ["no credential", entry, undefined, "Label", "http://a/", "The saved bearer credential is unavailable."],
    ["a blank label", entry, saved.credential, "  ", "http://a/", "Environment label cannot be empty."],
    ["an ftp address", entry, saved.credential, "Label", "ftp://a/", "Endpoint must use HTTP or HTTPS. Received ftp:"],
  ] as const)("refuses %s", (_name, current, credential, label, httpBaseUrl, detail) => {
    expect(() =>
      prepareBearerConnectionUpdate({ environmentId: "e", label, httpBaseUrl }, current as never, credential),
    ).toThrow(detail);
  });
});
