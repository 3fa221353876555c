import { Schema } from "effect";
import { describe, expect, it } from "vitest";
import {
  AuthAccessStreamEvent,
  AuthAdministrativeScopes,
  AuthStandardClientScopes,
  type AuthAccessSnapshot,
  applyAuthAccessStreamEvent,
  emptyAuthAccessSnapshot,
  encodeAuthTokenExchangeRequest,
} from "./auth.ts";

const T = "2024-05-01T09:30:00.000Z";
const link = (id: string, label: string) => ({
  id,
  credential: `secret-${id}`,
  subject: "owner",
  scopes: ["orchestration:read"],
  label,
  createdAt: T,
  expiresAt: T,
});
const session = (sessionId: string) => ({
  sessionId,
  subject: "owner",
  scopes: [],
  method: "bearer-access-token",
  client: { deviceType: "mobile" },
  issuedAt: T,
  expiresAt: T,
  lastConnectedAt: null,
  connected: true,
  current: false,
});
const event = (revision: number, type: string, payload: unknown) =>
  Schema.decodeUnknownSync(AuthAccessStreamEvent)({ version: 1, revision, type, payload });

describe("access stream", () => {
  it("folds events into the snapshot a client holds", () => {
    const events = [
      event(1, "pairingLinkUpserted", link("a", "first")),
      event(2, "pairingLinkUpserted", link("b", "second")),
      event(3, "pairingLinkUpserted", link("a", "renamed")),
      event(4, "clientUpserted", session("s1")),
      event(5, "clientUpserted", session("s2")),
      event(6, "clientRemoved", { sessionId: "s1" }),
      event(7, "pairingLinkRemoved", { id: "b" }),
    ];
    const snapshot = events.reduce(applyAuthAccessStreamEvent, emptyAuthAccessSnapshot);
    expect(snapshot.pairingLinks.map((entry) => [entry.id, entry.label])).toEqual([["a", "renamed"]]);
    expect(snapshot.clientSessions.map((entry) => entry.sessionId)).toEqual(["s2"]);
  });

  it("replaces everything with a snapshot event", () => {
    const held: AuthAccessSnapshot = applyAuthAccessStreamEvent(
      emptyAuthAccessSnapshot,
      event(1, "clientUpserted", session("old")),
    );
    const replaced = applyAuthAccessStreamEvent(held, event(2, "snapshot", { pairingLinks: [], clientSessions: [] }));
    expect(replaced).toEqual(emptyAuthAccessSnapshot);
  });
});

describe("token exchange", () => {
  it("writes a percent-encoded form with trimmed values and without absent keys", () => {
    const body = encodeAuthTokenExchangeRequest({
      grant_type: "urn:ietf:params:oauth:grant-type:token-exchange",
      subject_token: " pair ing ",
      subject_token_type: "urn:zq:params:oauth:token-type:environment-bootstrap",
      requested_token_type: "urn:ietf:params:oauth:token-type:access_token",
      scope: "orchestration:read relay:read",
      client_device_type: "mobile",
    });
    expect(Object.fromEntries(new URLSearchParams(body))).toEqual({
      grant_type: "urn:ietf:params:oauth:grant-type:token-exchange",
      subject_token: "pair ing",
      subject_token_type: "urn:zq:params:oauth:token-type:environment-bootstrap",
      requested_token_type: "urn:ietf:params:oauth:token-type:access_token",
      scope: "orchestration:read relay:read",
      client_device_type: "mobile",
    });
    expect(body).toContain("scope=orchestration%3Aread+relay%3Aread");
  });
});

describe("scope sets", () => {
  it("gives administrators the standard scopes and the three access scopes", () => {
    expect(AuthStandardClientScopes).toEqual([
      "orchestration:read",
      "orchestration:operate",
      "terminal:operate",
      "review:write",
      "relay:read",
    ]);
    expect(AuthAdministrativeScopes).toEqual([
      ...AuthStandardClientScopes,
      "access:read",
      "access:write",
      "relay:write",
    ]);
  });
});
