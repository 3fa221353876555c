import { Schema } from "effect";
import { describe, expect, it } from "vitest";
import { ProviderOptionSelections, resolveModelSlugAlias } from "./model.ts";

describe("model slug aliases", () => {
  it.each([
    ["claudeAgent", "claude-opus-4.6", "claude-opus-4-6"],
    ["claudeAgent", "Opus", "Opus"],
    ["claudeAgent", "opus", "claude-opus-5"],
    ["claudeAgent", "sonnet", "claude-sonnet-5"],
    ["claudeAgent", " haiku ", "claude-haiku-4-5"],
    ["codex", "5.3-spark", "gpt-5.3-codex-spark"],
    ["codex", "opus", "opus"],
    ["ollama", " llama3 ", "llama3"],
  ])("%s %j resolves to %j", (driver, name, slug) => {
    expect(resolveModelSlugAlias(driver, name)).toBe(slug);
  });
});

describe("option selections", () => {
  it("rewrites the older object form as the list when encoding", () => {
    const decoded = Schema.decodeUnknownSync(ProviderOptionSelections)({ effort: "high", fastMode: false });
    expect(Schema.encodeSync(ProviderOptionSelections)(decoded)).toEqual([
      { id: "effort", value: "high" },
      { id: "fastMode", value: false },
    ]);
  });

  it.each([[null], ["effort"], [3]])("refuses %j, which is neither form", (input) => {
    expect(() => Schema.decodeUnknownSync(ProviderOptionSelections)(input)).toThrow();
  });

  it("refuses a blank value in the list form, where nothing is dropped", () => {
    expect(() => Schema.decodeUnknownSync(ProviderOptionSelections)([{ id: "effort", value: " " }])).toThrow();
  });
});
