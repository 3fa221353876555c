import { Registry, Result } from "@effect-atom/atom";
import type { DesktopPreviewBridge } from "@kavri/contracts";
import { Cause, Effect, Exit } from "effect";
import { describe, expect, it } from "vitest";
import { loadPreviewWebviewConfig, previewWebviewConfigAtom } from "./previewWebviewConfig.ts";

const CONFIG = { partition: "persist:kavricode-preview", preloadUrl: null, webPreferences: "" };
const bridge = (answer: () => Promise<unknown>) => ({ getPreviewConfig: answer }) as unknown as DesktopPreviewBridge;
const failureOf = (exit: Exit.Exit<unknown, unknown>) => (Exit.isFailure(exit) ? Cause.squash(exit.cause) : null);

describe("the desktop's preview web view configuration", () => {
  it("loads through the bridge", async () => {
    expect(await Effect.runPromise(loadPreviewWebviewConfig("env-1", bridge(async () => CONFIG)))).toEqual(CONFIG);
  });

  it.each([
    ["without a bridge", null, "PreviewWebviewBridgeUnavailableError", 'Desktop preview configuration is unavailable for environment "env-1".'],
    ["when the desktop refuses", bridge(() => Promise.reject(new Error("no"))), "PreviewWebviewConfigLoadError", 'Failed to load desktop preview configuration for environment "env-1".'],
  ] as const)("fails %s, naming the environment", async (_name, target, tag, message) => {
    const error = failureOf(await Effect.runPromiseExit(loadPreviewWebviewConfig("env-1", target)));
    expect(error).toMatchObject({ _tag: tag, message });
  });

  it("outside the desktop the atom settles as a failure, so hosted views stay empty", async () => {
    const registry = Registry.make();
    const atom = previewWebviewConfigAtom("env-plain");
    const settled = await new Promise<Result.Result<unknown, unknown>>((resolve) => {
      const stop = registry.subscribe(atom, (result) => {
        if (!Result.isInitial(result)) {
          resolve(result);
          queueMicrotask(stop);
        }
      }, { immediate: true });
    });
    expect(Result.isFailure(settled)).toBe(true);
  });
});
