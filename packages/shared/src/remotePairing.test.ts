import * as Headers from "@effect/platform/Headers";
import { Effect, Either, FiberRef, Layer } from "effect";
import { describe, expect, it } from "vitest";
import {
  deriveWsBaseUrl,
  encodeOAuthScope,
  normalizeHttpBaseUrl,
  resolveRemotePairingTarget,
  setPairingTokenOnUrl,
  getPairingTokenFromUrl,
  httpHeaderRedactionLayer,
} from "./remotePairing.ts";

describe("resolveRemotePairingTarget", () => {
  it.each([
    {
      name: "link with fragment token",
      input: { pairingUrl: " https://host.example:4000/pair#token=abc " },
      out: { credential: "abc", httpBaseUrl: "https://host.example:4000/", wsBaseUrl: "wss://host.example:4000/" },
    },
    {
      name: "fragment wins over query",
      input: { pairingUrl: "http://h:1/p?token=q#token=f" },
      out: { credential: "f", httpBaseUrl: "http://h:1/", wsBaseUrl: "ws://h:1/" },
    },
    {
      name: "query token when fragment has none",
      input: { pairingUrl: "wss://h/p?token=q" },
      out: { credential: "q", httpBaseUrl: "https://h/", wsBaseUrl: "wss://h/" },
    },
    {
      name: "typed host without scheme gets https",
      input: { host: "//box.lan:8443/some/path?x=1", pairingCode: " 1234 " },
      out: { credential: "1234", httpBaseUrl: "https://box.lan:8443/", wsBaseUrl: "wss://box.lan:8443/" },
    },
  ])("$name", ({ input, out }) => {
    expect(resolveRemotePairingTarget(input)).toEqual(Either.right(out));
  });

  it.each([
    { input: { pairingUrl: "host.example/pair#token=abc" }, tag: "RemotePairingUrlInvalidError", message: "Pairing URL is invalid." },
    { input: { pairingUrl: "ftp://h/#token=a" }, tag: "RemotePairingUrlInvalidError", protocol: "ftp:" },
    { input: { pairingUrl: "https://h:9/p#token=%20" }, tag: "RemotePairingTokenMissingError", host: "h:9" },
    { input: { host: "  " }, tag: "RemoteBackendUrlMissingError", message: "Enter a backend URL." },
    { input: { host: "ftp://h" }, tag: "RemoteBackendUrlInvalidError", protocol: "ftp:", source: "direct-host" },
    { input: { host: "box:7", pairingCode: "" }, tag: "RemotePairingCodeMissingError", host: "https://box:7/" },
  ])("fails with $tag for %o", ({ input, tag, ...fields }) => {
    const result = resolveRemotePairingTarget(input);
    expect(Either.isLeft(result)).toBe(true);
    if (Either.isLeft(result)) {
      expect(result.left._tag).toBe(tag);
      expect(result.left).toMatchObject(fields);
    }
  });
});

describe("endpoints", () => {
  it("normalises and derives base addresses", () => {
    expect(normalizeHttpBaseUrl("wss://h:3/x?y#z")).toEqual(Either.right("https://h:3/"));
    expect(deriveWsBaseUrl("https://h/a")).toEqual(Either.right("wss://h/"));
    expect(deriveWsBaseUrl("http://h:80/")).toEqual(Either.right("ws://h/"));
    const refused = normalizeHttpBaseUrl("ftp://h/");
    expect(Either.isLeft(refused) && refused.left.message).toBe("Endpoint must use HTTP or HTTPS. Received ftp:");
  });

  it("writes a token into the fragment and drops it from the query", () => {
    const url = setPairingTokenOnUrl(new URL("https://h/p?token=old&a=1#x"), "a b&c");
    expect(url.href).toBe("https://h/p?a=1#token=a+b%26c");
    expect(getPairingTokenFromUrl(url)).toBe("a b&c");
  });
});

describe("encodeOAuthScope", () => {
  it("joins valid unique scopes in order", () => {
    expect(encodeOAuthScope(["orchestration:read", "terminal:operate"])).toEqual(
      Either.right("orchestration:read terminal:operate"),
    );
  });
  it.each([
    { scopes: [], invalid: [], duplicate: [] },
    { scopes: ["a", "b", "a", "a"], invalid: [], duplicate: ["a"] },
    { scopes: ['a"b', "c d", "ok"], invalid: ['a"b', "c d"], duplicate: [] },
  ])("refuses %o", ({ scopes, invalid, duplicate }) => {
    const result = encodeOAuthScope(scopes);
    expect(Either.isLeft(result) && result.left).toMatchObject({
      scopes,
      invalidScopes: invalid,
      duplicateScopes: duplicate,
      message: "OAuth scopes must be non-empty, syntactically valid, and unique.",
    });
  });
});

describe("httpHeaderRedactionLayer", () => {
  it("adds the proof-of-possession header to the hidden header names, once, keeping the usual ones", async () => {
    const names = await Effect.runPromise(
      Effect.scoped(Layer.build(Layer.merge(httpHeaderRedactionLayer, httpHeaderRedactionLayer)).pipe(Effect.zipRight(FiberRef.get(Headers.currentRedactedNames)))),
    );
    expect(names).toEqual(["authorization", "cookie", "set-cookie", "x-api-key", "dpop"]);
  });
});
