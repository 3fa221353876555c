import { describe, expect, it } from "vitest";
import type { EndpointLike } from "./endpoints.logic.ts";
import {
  describeClientSession,
  hasOtherClientSessions,
  pairingEndpointOptions,
  pairingLinkExpiryLabel,
  pairingRevealCopy,
  resolveDesktopPairingUrl,
  resolveShareablePairingUrl,
  revokedOthersTitle,
  scopeCountLabel,
  selectQrEndpointOption,
  sortDesktopClientSessions,
  sortDesktopPairingLinks,
  toggleScope,
  PAIRING_SCOPE_OPTIONS,
  READ_ONLY_PAIRING_SCOPES,
  STANDARD_PAIRING_SCOPES,
  type ClientSessionRecord,
} from "./pairingLinks.logic.ts";

const NOW = Date.parse("2026-12-17T09:00:00.000Z");
const DAY = 86_400_000;
const iso = (ms: number) => new Date(ms).toISOString();

const endpoint = (id: string, reachability: EndpointLike["reachability"], httpBaseUrl: string, status: EndpointLike["status"] = "available"): EndpointLike => ({
  id,
  label: id,
  provider: { id: "desktop-core" },
  httpBaseUrl,
  reachability,
  status,
});
const loopback = endpoint("desktop-loopback:1", "loopback", "http://127.0.0.1:3773");
const lan = endpoint("desktop-lan:1", "lan", "http://192.168.1.5:3773");

describe("pairing URLs", () => {
  it("points at /pair with the token in the fragment and no token in the query", () => {
    expect(resolveDesktopPairingUrl("http://192.168.1.5:3773/app?token=old&x=1", "CODE")).toBe("http://192.168.1.5:3773/pair?x=1#token=CODE");
  });

  it("shares through the chosen endpoint, else the exposure's address, else nothing", () => {
    expect(resolveShareablePairingUrl({ credential: "C", endpoints: [loopback, lan], defaultEndpointKey: null, endpointUrl: null })).toBe("http://192.168.1.5:3773/pair#token=C");
    expect(resolveShareablePairingUrl({ credential: "C", endpoints: [loopback], defaultEndpointKey: null, endpointUrl: "http://10.0.0.2:3773" })).toBe("http://10.0.0.2:3773/pair#token=C");
    expect(resolveShareablePairingUrl({ credential: "C", endpoints: [loopback], defaultEndpointKey: null, endpointUrl: "" })).toBeNull();
  });
});

describe("share panel endpoint options", () => {
  const options = pairingEndpointOptions([loopback, lan, endpoint("desktop-lan:down", "lan", "http://192.168.1.9:3773", "unavailable")], "C");

  it("lists the usable endpoints with their hint, and never offers a QR of a loopback link", () => {
    expect(options.map((option) => [option.id, option.detail, option.qrShareable])).toEqual([
      ["desktop-loopback:1", "Clients on this machine", false],
      ["desktop-lan:1", "Devices on the same network", true],
    ]);
  });

  it.each([
    ["a pick that still exists", "desktop-loopback:1", null, "desktop-loopback:1"],
    ["a pick that is gone falls back to the default key", "gone", "desktop-core:loopback:http", "desktop-loopback:1"],
    ["a default key that matches nothing opens the first QR-shareable option", null, "tailscale:ip:http", "desktop-lan:1"],
  ])("%s", (_name, picked, key, id) => {
    expect(selectQrEndpointOption(options, picked, key)?.id).toBe(id);
  });

  it("with only a loopback option selects it, without a QR", () => {
    const only = pairingEndpointOptions([loopback], "C");
    expect(selectQrEndpointOption(only, null, null)).toMatchObject({ id: "desktop-loopback:1", qrShareable: false });
    expect(selectQrEndpointOption([], null, null)).toBeNull();
  });
});

describe("link and client texts", () => {
  it.each([
    [iso(NOW + 36_500 * DAY), "Valid until used or revoked"],
    [iso(NOW + 5 * 60_000), "Expires in 5m"],
  ])("a link expiring at %s reads %s", (expiresAt, label) => {
    expect(pairingLinkExpiryLabel(expiresAt, NOW)).toBe(label);
  });

  it.each([
    [[], "0 scopes"],
    [["orchestration:read"], "1 scope"],
    [["a", "b"], "2 scopes"],
  ])("%j counts as %s", (scopes, label) => {
    expect(scopeCountLabel(scopes)).toBe(label);
  });

  const session = (overrides: Partial<ClientSessionRecord>): ClientSessionRecord => ({
    sessionId: "s",
    subject: "client-subject",
    scopes: [],
    client: {},
    issuedAt: iso(NOW - DAY),
    lastConnectedAt: null,
    connected: false,
    current: false,
    ...overrides,
  });

  it.each([
    ["an unknown device with nothing else", session({ client: { deviceType: "unknown" } }), { isLive: false, statusTooltip: "Not connected yet.", deviceInfo: null, primaryLabel: "client-subject" }],
    [
      "a connected phone",
      session({ connected: true, lastConnectedAt: iso(NOW - 3 * 60_000), client: { deviceType: "mobile", os: "iOS", browser: "Safari", ipAddress: "10.0.0.4" } }),
      { isLive: true, statusTooltip: "Connected for 3m", deviceInfo: "Mobile · iOS · Safari · 10.0.0.4", primaryLabel: "iOS · Safari" },
    ],
    ["this device, never marked connected", session({ current: true, client: { label: "KavriCode Desktop" } }), { isLive: true, statusTooltip: "Connected", deviceInfo: null, primaryLabel: "KavriCode Desktop" }],
  ])("%s", (_name, record, expected) => {
    expect(describeClientSession(record, NOW)).toEqual(expected);
  });

  it("says when an idle client last connected", () => {
    expect(describeClientSession(session({ lastConnectedAt: iso(NOW - DAY) }), NOW).statusTooltip).toMatch(/^Last connected at .*2026/);
  });

  it("sorts links newest first and sessions current, connected, then newest", () => {
    expect(sortDesktopPairingLinks([{ createdAt: iso(NOW - 2) }, { createdAt: iso(NOW) }]).map((link) => link.createdAt)).toEqual([iso(NOW), iso(NOW - 2)]);
    const sorted = sortDesktopClientSessions([
      session({ sessionId: "old", issuedAt: iso(NOW - 3 * DAY) }),
      session({ sessionId: "live", connected: true, issuedAt: iso(NOW - 4 * DAY) }),
      session({ sessionId: "new", issuedAt: iso(NOW - DAY) }),
      session({ sessionId: "me", current: true, issuedAt: iso(NOW - 9 * DAY) }),
    ]);
    expect(sorted.map((entry) => entry.sessionId)).toEqual(["me", "live", "new", "old"]);
  });

  it("has others to revoke only when a session is not this device's", () => {
    expect(hasOtherClientSessions([])).toBe(false);
    expect(hasOtherClientSessions([{ current: true }])).toBe(false);
    expect(hasOtherClientSessions([{ current: true }, { current: false }])).toBe(true);
    expect([revokedOthersTitle(1), revokedOthersTitle(3)]).toEqual(["Revoked 1 other client", "Revoked 3 clients"]);
  });

  it("reveals a code or a link with the texts of each", () => {
    expect(pairingRevealCopy("CODE", "CODE")).toMatchObject({ kind: "code", title: "Pairing code", rows: 3 });
    expect(pairingRevealCopy("http://x/pair#token=CODE", "CODE")).toMatchObject({ kind: "link", title: "Pairing link", rows: 4 });
  });
});

describe("permission selection", () => {
  it("appends a checked scope and removes an unchecked one; the standard selection keeps relay:read", () => {
    expect(toggleScope(["orchestration:read"], "access:write", true)).toEqual(["orchestration:read", "access:write"]);
    expect(toggleScope(STANDARD_PAIRING_SCOPES, "terminal:operate", false)).toEqual(["orchestration:read", "orchestration:operate", "review:write", "relay:read"]);
  });

  it("has a box for every scope the standard and read-only selections give, so a link carries only what is ticked", () => {
    const boxes = PAIRING_SCOPE_OPTIONS.map((option) => option.scope);
    for (const scope of [...STANDARD_PAIRING_SCOPES, ...READ_ONLY_PAIRING_SCOPES]) expect(boxes).toContain(scope);
    // unticking every box leaves nothing to create a link with
    expect(STANDARD_PAIRING_SCOPES.reduce((selection, scope) => toggleScope(selection, scope, false), STANDARD_PAIRING_SCOPES)).toEqual([]);
  });
});
