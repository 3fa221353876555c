import { Effect, Either } from "effect";
import { afterEach, expect, test } from "vitest";
import { loadDesktopNetworkAccessState, loadDesktopWslState } from "./desktopStateAtoms.ts";

afterEach(() => {
  delete (globalThis as { desktopBridge?: unknown }).desktopBridge;
});

const install = (bridge: Record<string, unknown>) => ((globalThis as { desktopBridge?: unknown }).desktopBridge = bridge);

test("exposure and endpoints load together; a failing part fails with its own message", async () => {
  install({
    getServerExposureState: async () => ({ mode: "local-only" }),
    getAdvertisedEndpoints: async () => [],
  });
  expect(await Effect.runPromise(loadDesktopNetworkAccessState)).toEqual({ exposure: { mode: "local-only" }, endpoints: [] });
  install({
    getServerExposureState: async () => ({ mode: "local-only" }),
    getAdvertisedEndpoints: async () => Promise.reject(new Error("shell busy")),
  });
  const failed = await Effect.runPromise(Effect.either(loadDesktopNetworkAccessState));
  expect(Either.isLeft(failed) && failed.left.message).toBe("Failed to load advertised desktop endpoints.");
});

test("without a bridge the WSL state fails to load", async () => {
  const failed = await Effect.runPromise(Effect.either(loadDesktopWslState));
  expect(Either.isLeft(failed) && failed.left.message).toBe("Failed to load WSL state.");
});
