import { expect, test } from "vitest";
import { formatAppDisplayName, resolveServerBackedAppDisplayName, resolveServerBackedAppStageLabel } from "./branding.ts";
import { AssetLoadError } from "../ui/boundary/chunkLoading.ts";
import { errorDetails, errorScreenMessage } from "../app/ErrorScreen.tsx";

test.each([
  ["KavriCode", "Alpha", "KavriCode (Alpha)"],
  ["KavriCode", " Latest ", "KavriCode"],
])("display name of %s / %j", (base, stage, expected) => {
  expect(formatAppDisplayName(base, stage)).toBe(expected);
});

test.each([
  ["0.1.103-nightly.20261214.3", "Nightly"],
  ["0.1.103", "Alpha"],
  [null, "Alpha"],
])("stage label with server version %j", (version, expected) => {
  expect(resolveServerBackedAppStageLabel(version, "Alpha")).toBe(expected);
});

test("a nightly primary server renames the app; otherwise the fallback name stays", () => {
  expect(resolveServerBackedAppDisplayName("KavriCode", "Kavri Custom", "Alpha", "1.0.0-nightly.20260101.1")).toBe("KavriCode (Nightly)");
  expect(resolveServerBackedAppDisplayName("KavriCode", "Kavri Custom", "Alpha", "1.0.0")).toBe("Kavri Custom");
});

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
