import type { AdvertisedEndpoint } from "@kavri/contracts";
import { render } from "solid-js/web";
import { afterEach, describe, expect, it } from "vitest";
import type { ServerPairingLinkRecord } from "../../../platform/primaryEnvironment.ts";
import { PairingClientsList, type PairingClientsListProps } from "./PairingClientsList.tsx";

const link: ServerPairingLinkRecord = {
  id: "link-1",
  credential: "CODE1234",
  scopes: ["orchestration:read"],
  subject: "owner",
  label: "Kitchen tablet",
  createdAt: new Date(Date.now() - 60_000).toISOString(),
  expiresAt: new Date(Date.now() + 36_500 * 86_400_000).toISOString(),
};
const loopback = {
  id: "desktop-loopback:127.0.0.1",
  label: "This machine",
  provider: { id: "desktop-core" },
  httpBaseUrl: "http://127.0.0.1:3773",
  wsBaseUrl: "ws://127.0.0.1:3773",
  reachability: "loopback",
  source: "desktop-core",
  status: "available",
} as unknown as AdvertisedEndpoint;

let dispose: (() => void) | undefined;
afterEach(() => {
  dispose?.();
  document.body.innerHTML = "";
  Reflect.deleteProperty(window, "isSecureContext");
  Reflect.deleteProperty(navigator, "clipboard");
});

const props = (overrides: Partial<PairingClientsListProps>): PairingClientsListProps => ({
  endpointUrl: null,
  shareEndpoints: [loopback],
  defaultEndpointKey: "desktop-core:loopback:http",
  loading: false,
  error: null,
  links: [link],
  sessions: [],
  revokingLinkId: null,
  revokingSessionId: null,
  onRevokeLink: () => undefined,
  onRevokeSession: () => undefined,
  ...overrides,
});

const mount = (input: PairingClientsListProps, clipboard: boolean) => {
  if (clipboard) {
    Object.defineProperty(window, "isSecureContext", { configurable: true, value: true });
    Object.defineProperty(navigator, "clipboard", { configurable: true, value: { writeText: async () => undefined } });
  }
  const host = document.createElement("div");
  document.body.append(host);
  dispose = render(() => <PairingClientsList {...input} />, host);
};
// the status dot is a button named by its tooltip, without text of its own
const buttons = () =>
  [...document.querySelectorAll("[data-testid='pairing-link-row'] button")].map((button) => button.textContent?.trim()).filter((text) => text !== "");
const press = (label: string) => [...document.querySelectorAll<HTMLButtonElement>("button")].find((button) => button.textContent?.trim() === label)!.click();

describe("pairing link rows", () => {
  it("share a loopback-only link as a URL with the no-QR note, never as a QR code", () => {
    mount(props({}), true);
    expect(document.body.textContent).toContain("Valid until used or revoked");
    expect(buttons()).toEqual(["1 scope", "Share", "Revoke"]);
    press("Share");
    const panel = document.querySelector("[data-testid='pairing-share-panel']")!;
    expect(panel.querySelector("[data-testid='pairing-url']")!.textContent).toBe("http://127.0.0.1:3773/pair#token=CODE1234");
    expect(panel.querySelector("svg[role='img']")).toBeNull();
    expect(panel.textContent).toContain("No QR for this endpoint. Another device scanning a loopback link would dial itself");
  });

  it.each([
    ["a shareable link", props({}), ["1 scope", "Show link", "Revoke"]],
    ["only a code", props({ shareEndpoints: [], defaultEndpointKey: null }), ["1 scope", "Show code", "Revoke"]],
  ])("without a usable clipboard offer to show %s, never Share or Copy code", (_name, input, expected) => {
    mount(input, false);
    expect(buttons()).toEqual(expected);
  });

  it("with a clipboard but nowhere to share, offers the code and says how to pair", () => {
    mount(props({ shareEndpoints: [], defaultEndpointKey: null }), true);
    expect(buttons()).toEqual(["1 scope", "Copy code", "Revoke"]);
    expect(document.body.textContent).toContain("Copy the token and pair from another client using this backend's reachable host.");
  });

  it("drops a link once it has expired and says when nothing is left", () => {
    mount(props({ links: [{ ...link, expiresAt: new Date(Date.now() - 1).toISOString() }] }), true);
    expect(buttons()).toEqual([]);
    expect(document.body.textContent).toContain("No pairing links or client sessions.");
  });
});
