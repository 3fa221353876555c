import { Schema } from "effect";
import { describe, expect, it } from "vitest";
import {
  ProviderDriverKind,
  ProviderInstanceConfigMap,
  defaultInstanceIdForDriver,
  isProviderDriverKind,
} from "./providerInstance.ts";

describe("provider driver kinds", () => {
  it.each([
    ["codex", true],
    ["ollama", true],
    ["a".repeat(64), true],
    ["a".repeat(65), false],
    ["1codex", false],
    ["-codex", false],
    ["co dex", false],
    [" codex", false],
    ["", false],
    [7, false],
    [null, false],
  ])("%j is a driver kind: %s", (value, expected) => {
    expect(isProviderDriverKind(value)).toBe(expected);
  });

  it("names the default instance of a driver after the driver", () => {
    expect(defaultInstanceIdForDriver(ProviderDriverKind.make("claudeAgent"))).toBe("claudeAgent");
  });
});

describe("provider instance map", () => {
  it("decodes instances under slug keys and refuses other keys", () => {
    const decode = Schema.decodeUnknownEither(ProviderInstanceConfigMap);
    expect(decode({ codex: { driver: "codex" }, work: { driver: "codex", enabled: false } })._tag).toBe("Right");
    expect(decode({ "bad key": { driver: "codex" } })._tag).toBe("Left");
    expect(decode({ codex: { driver: "1codex" } })._tag).toBe("Left");
  });
});
