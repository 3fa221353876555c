import { Schema } from "effect";
import { describe, expect, it } from "vitest";
import { AdvertisedEndpoint } from "./remoteAccess.ts";

describe("advertised endpoints", () => {
  it("reads an endpoint from a newer desktop program, dropping keys it does not know", () => {
    const endpoint = {
      id: "tunnel-1",
      label: " Tunnel ",
      provider: { id: "tunnels", label: "Tunnels", kind: "tunnel", isAddon: true, version: 2 },
      httpBaseUrl: "https://t.example",
      wsBaseUrl: "wss://t.example",
      reachability: "public",
      source: "desktop-addon",
      status: "unknown",
      latencyMs: 40,
    };
    const { latencyMs: _latency, ...known } = endpoint;
    expect(Schema.encodeSync(AdvertisedEndpoint)(Schema.decodeUnknownSync(AdvertisedEndpoint)(endpoint))).toEqual({
      ...known,
      label: "Tunnel",
      provider: { id: "tunnels", label: "Tunnels", kind: "tunnel", isAddon: true },
    });
  });
});
