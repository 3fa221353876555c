import { expect, test } from "vitest";
import { AssetLoadError } from "../ui/boundary/chunkLoading.ts";
import { errorDetails, errorScreenMessage } from "./ErrorScreen.tsx";

test.each([
  [new AssetLoadError("a.wasm", 404), "Reload to continue on the new version."],
  [new Error("it broke"), "it broke"],
  ["  ", "An unexpected router error occurred."],
  [{ code: 1 }, "An unexpected router error occurred."],
])("the error screen message for %s", (error, expected) => {
  expect(errorScreenMessage(error)).toBe(expected);
});

test("error details show JSON indented by two spaces, or a fixed line when it cannot be serialised", () => {
  expect(errorDetails({ a: 1 })).toBe('{\n  "a": 1\n}');
  const cyclic: Record<string, unknown> = {};
  cyclic["self"] = cyclic;
  expect(errorDetails(cyclic)).toBe("No additional error details are available.");
});
