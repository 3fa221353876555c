import { Either, Schema } from "effect";
import { describe, expect, it } from "vitest";
import {
  applyClaudeCodeSettingsUpdate,
  ClaudeCodeError,
  ClaudeCodeSettingsSnapshot,
  ClaudeCodeUnknownKey,
} from "./claudeCode.ts";

const snapshot = {
  version: 1,
  path: "/home/u/.claude/settings.json",
  exists: true,
  settings: { model: "opus" },
  schema: { type: "object" },
  schemaSource: { origin: "bundled", url: "https://example.invalid/schema.json", fetchedAt: null },
  excludedKeys: ["theme"],
  unknownKeys: [],
  cli: { path: null, version: null },
};

describe("Claude Code settings", () => {
  it.each([
    ["without sync (a read)", snapshot, true],
    ["with a sync without version", { ...snapshot, sync: { status: "pushed", detail: null } }, true],
    ["with version 2", { ...snapshot, version: 2 }, false],
    ["without schema", { ...snapshot, schema: undefined }, false],
  ])("a snapshot %s decodes: %s", (_name, input, ok) => {
    expect(Either.isRight(Schema.decodeUnknownEither(ClaudeCodeSettingsSnapshot)(input))).toBe(ok);
  });

  it.each([
    [{ key: "x", knownToCli: null }, true],
    [{ key: "x" }, false],
  ])("unknown key %o decodes: %s", (input, ok) => {
    expect(Either.isRight(Schema.decodeUnknownEither(ClaudeCodeUnknownKey)(input))).toBe(ok);
  });

  it.each([
    ["replace wins over patch", { patch: { a: 9 }, replace: { b: 2 } }, { b: 2 }],
    ["a null in the patch removes the key", { patch: { a: null, c: 3 } }, { c: 3 }],
    ["nothing changes nothing", {}, { a: 1 }],
  ])("%s", (_name, input, expected) => {
    expect(applyClaudeCodeSettingsUpdate({ a: 1 }, input)).toEqual(expected);
  });

  it("formats its error", () => {
    expect(new ClaudeCodeError({ operation: "catalog", detail: "timed out" }).message).toBe(
      "Claude Code catalog failed: timed out",
    );
  });
});
