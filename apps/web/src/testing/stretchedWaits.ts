// Test setup: the waits' default limits stretch with the worker's share of the processor (see clockStretch.ts). Waits
// that name a limit of their own keep it; the test's own limit is stretched in the project's configuration.
import { configure } from "@solidjs/testing-library";
import { vi } from "vitest";
import { clockStretch } from "./clockStretch.ts";

const stretch = clockStretch();
const KEY = Symbol.for("kavri.test.stretchedWaits");
const utils = vi as typeof vi & { [KEY]?: true };

if (stretch > 1 && utils[KEY] === undefined) {
  // one worker runs many files over the same `vi` (isolate: false): wrap its wait once
  utils[KEY] = true;
  const waitFor = vi.waitFor;
  utils.waitFor = ((callback, options) =>
    waitFor(callback, typeof options === "number" ? options : { ...options, timeout: options?.timeout ?? 1_000 * stretch })) as typeof vi.waitFor;
  configure({ asyncUtilTimeout: 1_000 * stretch });
}
