import { Either, Schema } from "effect";
import { describe, expect, it } from "vitest";
import { BackgroundScope, ClientActivityClientId, HostPowerSnapshot } from "./backgroundPolicy.ts";

const accepts = (schema: Schema.Schema<any, any, never>, input: unknown) =>
  Either.isRight(Schema.decodeUnknownEither(schema)(input));

describe("background policy records", () => {
  it.each([
    ["128 characters", "x".repeat(128), true],
    ["129 characters", "x".repeat(129), false],
    ["130 characters with a space at each end", ` ${"x".repeat(128)} `, true],
  ])("a client id of %s decodes: %s", (_name, id, ok) => {
    expect(accepts(ClientActivityClientId, id)).toBe(ok);
  });

  const power = {
    source: "unknown",
    idle: "unknown",
    idleSeconds: null,
    locked: "unknown",
    suspended: false,
    onBattery: "unknown",
    lowPowerMode: "unknown",
    thermalState: "unknown",
    stale: false,
    updatedAt: "2024-01-31T12:00:00Z",
  };
  it.each([
    [{ idle: "true" }, true],
    [{ idle: true }, false],
    [{ updatedAt: "yesterday" }, false],
  ])("a host power snapshot with %o decodes: %s", (change, ok) => {
    expect(accepts(HostPowerSnapshot, { ...power, ...change })).toBe(ok);
  });

  it.each([
    [{ type: "vcs-status" }, false],
    [{ type: "vcs-status", cwd: "/w" }, true],
    [{ type: "provider-status" }, true],
    [{ type: "thread" }, false],
    [{ type: "everything" }, false],
  ])("scope %o decodes: %s", (scope, ok) => {
    expect(accepts(BackgroundScope, scope)).toBe(ok);
  });
});
