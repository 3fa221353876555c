import { Registry, Result } from "@effect-atom/atom";
import { Effect, Either } from "effect";
import { afterEach, expect, test } from "vitest";
import { createStaleDesktopStateAtom, loadDesktopNetworkAccessState, loadDesktopWslState } from "./desktopStateAtoms.ts";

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

test("a desktop state shown again within 30 s reuses its result; from 30 s on it reloads, showing the old one meanwhile", async () => {
  let now = 1_000;
  let loads = 0;
  const answers: Array<(value: string) => void> = [];
  const state = createStaleDesktopStateAtom(
    "desktop:test",
    Effect.promise(
      () =>
        new Promise<string>((resolve) => {
          loads += 1;
          answers.push(resolve);
        }),
    ),
    () => now,
  );
  const registry = Registry.make();
  const show = () => {
    const seen: Array<Result.Result<string, never>> = [];
    const stop = registry.subscribe(state.atom, (value) => seen.push(value), { immediate: true });
    return { seen, stop };
  };
  const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

  const first = show();
  answers.shift()!("first");
  await settle();
  expect(Result.isSuccess(first.seen.at(-1)!) && Result.getOrThrow(first.seen.at(-1)!)).toBe("first");
  first.stop();
  await settle();

  now += 29_999;
  const early = show();
  expect(loads).toBe(1);
  early.stop();
  await settle();

  now += 1;
  const late = show();
  expect(loads).toBe(2);
  // the kept value stays visible while the reload runs
  const during = late.seen.at(-1)!;
  expect(Result.isSuccess(during) && during.waiting && during.value).toBe("first");
  answers.shift()!("second");
  await settle();
  expect(Result.getOrThrow(late.seen.at(-1)!)).toBe("second");

  state.refresh(registry);
  expect(loads).toBe(3);
  late.stop();
});
