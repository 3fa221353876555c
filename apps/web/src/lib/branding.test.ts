import { expect, test } from "vitest";
import { formatAppDisplayName, resolveServerBackedAppDisplayName, resolveServerBackedAppStageLabel } from "./branding.ts";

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
