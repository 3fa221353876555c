import { describe, expect, it } from "vitest";
import {
  isPrivateNetworkHost,
  PREVIEW_GATEWAY_REQUIRED_MESSAGE,
  resolveBrowserNavigationTarget,
  resolveDiscoveredServerUrl,
} from "./previewUrlResolution.logic.ts";

const addresses: Record<string, string> = {
  primary: "http://127.0.0.1:3773",
  lan: "http://192.168.1.20:3773",
  public: "https://kavri.example.com",
  v6: "http://[fd12:3456::1]:3773",
};
const readAddress = (id: string) => addresses[id] ?? null;

describe("navigation targets", () => {
  it("localhost with path, query and fragment on a private-network environment goes to that machine", () => {
    expect(resolveBrowserNavigationTarget("lan", { kind: "url", url: "http://localhost:5173/app/x?q=1#top" }, readAddress)).toEqual({
      requestedUrl: "http://localhost:5173/app/x?q=1#top",
      resolvedUrl: "http://192.168.1.20:5173/app/x?q=1#top",
      resolutionKind: "direct-private-network",
      environmentId: "lan",
    });
  });

  it("0.0.0.0 on the primary becomes 127.0.0.1, kind direct", () => {
    const resolution = resolveBrowserNavigationTarget("primary", { kind: "url", url: "0.0.0.0:3000" }, readAddress);
    expect(resolution.resolvedUrl).toBe("http://127.0.0.1:3000/");
    expect(resolution.resolutionKind).toBe("direct");
    expect(resolution.requestedUrl).toBe("0.0.0.0:3000");
  });

  it("localhost on the primary is kept as written", () => {
    expect(resolveBrowserNavigationTarget("primary", { kind: "url", url: "localhost:5173" }, readAddress)).toEqual({
      requestedUrl: "localhost:5173",
      resolvedUrl: "localhost:5173",
      resolutionKind: "direct",
      environmentId: "primary",
    });
  });

  it("an environment port on a public host needs the gateway", () => {
    expect(() => resolveBrowserNavigationTarget("public", { kind: "environment-port", port: 3000, protocol: "http" }, readAddress)).toThrow(PREVIEW_GATEWAY_REQUIRED_MESSAGE);
  });

  it("an IPv6 unique-local environment gets its host in brackets", () => {
    const resolution = resolveBrowserNavigationTarget("v6", { kind: "environment-port", port: 8080, protocol: "http", path: "docs" }, readAddress);
    expect(resolution.resolvedUrl).toBe("http://[fd12:3456::1]:8080/docs");
    expect(resolution.requestedUrl).toBe("http://localhost:8080/docs");
    expect(resolution.resolutionKind).toBe("direct-private-network");
  });

  it("a public address is returned unchanged without reading the environment", () => {
    expect(resolveBrowserNavigationTarget("nowhere", { kind: "url", url: "https://example.com/a" }, readAddress).resolvedUrl).toBe("https://example.com/a");
  });

  it("a loopback address for an environment without a connection fails", () => {
    expect(() => resolveBrowserNavigationTarget("nowhere", { kind: "url", url: "http://localhost:1" }, readAddress)).toThrow("Environment nowhere is not connected.");
  });

  it("a discovered server's address never fails", () => {
    expect(resolveDiscoveredServerUrl("lan", "http://localhost:5173/", readAddress)).toBe("http://192.168.1.20:5173/");
    expect(resolveDiscoveredServerUrl("public", "http://localhost:5173/", readAddress)).toBe("http://localhost:5173/");
    expect(resolveDiscoveredServerUrl("lan", "file:///etc/passwd", readAddress)).toBe("file:///etc/passwd");
  });
});

describe("host classes", () => {
  it.each([
    ["localhost", true],
    ["127.8.0.1", true],
    ["[::1]", true],
    ["mac.local", true],
    ["box.tail1234.ts.net", true],
    ["10.1.2.3", true],
    ["100.64.0.1", true],
    ["100.128.0.1", false],
    ["172.16.0.1", true],
    ["172.32.0.1", false],
    ["192.168.0.1", true],
    ["169.254.1.1", true],
    ["fd00::1", true],
    ["fe80::1", true],
    ["2001:db8::1", false],
    ["8.8.8.8", false],
    ["example.com", false],
    ["256.1.1.1", false],
  ])("%s private: %s", (host, expected) => {
    expect(isPrivateNetworkHost(host)).toBe(expected);
  });
});
