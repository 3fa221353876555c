import { Schema } from "effect";
import { describe, expect, it } from "vitest";
import { ExecutionEnvironmentCapabilities, hasEnvironmentCapability } from "./environment.ts";

describe("environment capabilities", () => {
  const decode = Schema.decodeUnknownSync(ExecutionEnvironmentCapabilities);

  it.each([
    [{}, false],
    [{ threadPinning: false }, false],
    [{ threadPinning: true }, true],
  ])("%j supports pinning: %s", (capabilities, expected) => {
    expect(hasEnvironmentCapability(decode(capabilities), "threadPinning")).toBe(expected);
  });

  it("treats a server without a descriptor as supporting nothing", () => {
    expect(hasEnvironmentCapability(undefined, "threadSnooze")).toBe(false);
  });

  it("always writes repositoryIdentity", () => {
    expect(Schema.encodeSync(ExecutionEnvironmentCapabilities)(decode({}))).toEqual({ repositoryIdentity: false });
  });
});
