import { describe, expect, it } from "vitest";
import {
  endpointDefaultPreferenceKey,
  networkAccessSummary,
  parseTailscaleServePort,
  rejectionMessage,
  resolveDesktopEndpoints,
  selectPairingEndpoint,
  tailscaleServeBaseUrl,
  type EndpointLike,
} from "./endpoints.logic.ts";

const endpoint = (id: string, overrides: Partial<EndpointLike> = {}): EndpointLike => ({
  id,
  label: id,
  provider: { id: "desktop-core" },
  httpBaseUrl: `http://${id.replace(/[^a-z0-9.-]/gi, "")}.test:3773`,
  reachability: "lan",
  status: "available",
  ...overrides,
});

const loopback = endpoint("desktop-loopback:127.0.0.1", { reachability: "loopback", httpBaseUrl: "http://127.0.0.1:3773" });
const lan = endpoint("desktop-lan:192.168.1.5", { httpBaseUrl: "http://192.168.1.5:3773" });
const tailnet = endpoint("tailscale-ip:100.64.0.2", { reachability: "private-network", provider: { id: "tailscale" }, httpBaseUrl: "http://100.64.0.2:3773" });
const magicDns = endpoint("tailscale-https:box.tail.ts.net", {
  reachability: "private-network",
  provider: { id: "tailscale" },
  httpBaseUrl: "https://box.tail.ts.net",
});

describe("endpoint preference keys", () => {
  it.each([
    [loopback, "desktop-core:loopback:http"],
    [lan, "desktop-core:lan:http"],
    [tailnet, "tailscale:ip:http"],
    [magicDns, "tailscale:magicdns:https"],
    [endpoint("custom:1", { provider: { id: "manual" }, reachability: "public", httpBaseUrl: "https://x.example", label: "Office" }), "manual:public:https:Office"],
    [endpoint("custom:2", { provider: { id: "manual" }, reachability: "public", httpBaseUrl: "not a url", label: "Odd" }), "manual:public:unknown:Odd"],
  ])("%s has key %s", (input, key) => {
    expect(endpointDefaultPreferenceKey(input)).toBe(key);
  });
});

describe("selectPairingEndpoint", () => {
  it("takes the stored kind, else private network, else the desktop's default, else anything not loopback", () => {
    expect(selectPairingEndpoint([loopback, lan, tailnet], "desktop-core:lan:http")).toBe(lan);
    expect(selectPairingEndpoint([loopback, lan, tailnet])).toBe(tailnet);
    expect(selectPairingEndpoint([loopback, lan, { ...lan, id: "desktop-lan:2", isDefault: true }])?.id).toBe("desktop-lan:2");
    expect(selectPairingEndpoint([loopback, lan])).toBe(lan);
  });

  it("offers loopback only when the stored key names it", () => {
    expect(selectPairingEndpoint([loopback])).toBeNull();
    expect(selectPairingEndpoint([loopback, lan], "desktop-core:loopback:http")).toBe(loopback);
  });

  it("skips an unavailable preferred endpoint and falls back", () => {
    const down = { ...tailnet, status: "unavailable" as const };
    expect(selectPairingEndpoint([lan, down], "tailscale:ip:http")).toBe(lan);
  });
});

describe("resolveDesktopEndpoints", () => {
  it("keeps the Tailscale HTTPS endpoint apart and lists network endpoints only while network access is on", () => {
    const on = resolveDesktopEndpoints({ advertisedEndpoints: [loopback, lan, magicDns], networkAccessible: true, defaultEndpointKey: null });
    expect(on.tailscaleHttpsEndpoint).toBe(magicDns);
    expect(on.networkEndpoints).toEqual([loopback, lan]);
    expect(on.shareEndpoints).toEqual([loopback, lan, magicDns]);
    expect(on.defaultNetworkEndpoint).toBe(lan);
    expect(on.defaultEndpointKey).toBe("desktop-core:lan:http");
    expect(on.remotelyReachable).toBe(true);
  });

  it("with network access off, shares only an available Tailscale HTTPS endpoint", () => {
    const off = resolveDesktopEndpoints({ advertisedEndpoints: [loopback, lan, magicDns], networkAccessible: false, defaultEndpointKey: null });
    expect(off.networkEndpoints).toEqual([]);
    expect(off.shareEndpoints).toEqual([magicDns]);
    expect(off.defaultEndpointKey).toBe("tailscale:magicdns:https");
    expect(off.remotelyReachable).toBe(true);
    const without = resolveDesktopEndpoints({ advertisedEndpoints: [loopback, { ...magicDns, status: "unavailable" }], networkAccessible: false, defaultEndpointKey: null });
    expect(without.remotelyReachable).toBe(false);
    expect(without.defaultEndpointKey).toBeNull();
  });
});

describe("parseTailscaleServePort", () => {
  it.each([
    ["8443", 8443],
    [" 443 ", 443],
    ["65535", 65535],
    ["0", null],
    ["65536", null],
    ["1e3", null],
    ["12a", null],
    ["", null],
    ["-1", null],
  ])("%j gives %j", (text, port) => {
    expect(parseTailscaleServePort(text)).toBe(port);
  });
});

describe("tailscaleServeBaseUrl", () => {
  it.each([
    [443, "https://box.tail.ts.net"],
    [null, "https://box.tail.ts.net"],
    [8443, "https://box.tail.ts.net:8443"],
  ])("port %j gives %s", (port, url) => {
    expect(tailscaleServeBaseUrl(magicDns, port)).toBe(url);
  });
  it("leaves an address that does not parse unchanged", () => {
    expect(tailscaleServeBaseUrl({ httpBaseUrl: "pending" }, 8443)).toBe("pending");
  });
});

describe("network access summary", () => {
  const base = { loaded: true, defaultUrl: null, endpointUrl: null, advertisedHost: null } as const;
  it.each([
    [{ ...base, loaded: false, mode: null }, "Loading…"],
    [{ ...base, mode: "local-only" as const }, "Limited to this machine."],
    [{ ...base, mode: "network-accessible" as const, defaultUrl: "http://192.168.1.5:3773" }, "Reachable at http://192.168.1.5:3773"],
    [{ ...base, mode: "network-accessible" as const, endpointUrl: "http://10.0.0.2:3773" }, "Reachable at http://10.0.0.2:3773"],
    [{ ...base, mode: "network-accessible" as const, advertisedHost: "10.0.0.2" }, "Exposed on all interfaces. Pairing links use 10.0.0.2."],
    [{ ...base, mode: "network-accessible" as const }, "Exposed on all interfaces."],
  ])("%j reads %s", (input, text) => {
    expect(networkAccessSummary(input)).toBe(text);
  });
});

describe("rejectionMessage", () => {
  it("shows an error's message or the desktop's refusal text, else the fallback", () => {
    expect(rejectionMessage(new Error("boom"), "Failed.")).toBe("boom");
    expect(rejectionMessage("set_server_exposure_mode is not available in this build yet", "Failed.")).toBe(
      "set_server_exposure_mode is not available in this build yet",
    );
    expect(rejectionMessage({ code: 1 }, "Failed.")).toBe("Failed.");
    expect(rejectionMessage(new Error(" "), "Failed.")).toBe("Failed.");
  });
});
