import type { ModelCapabilities, ProviderOptionDescriptor, ProviderOptionSelection } from "@kavri/contracts";
import { describe, expect, it } from "vitest";
import {
  applyClaudePromptEffortPrefix,
  buildProviderOptionSelectionsFromDescriptors,
  createModelSelection,
  getProviderOptionCurrentLabel,
  getProviderOptionDescriptors,
  isClaudeUltrathinkPrompt,
  normalizeModelSlug,
  resolvePromptInjectedEffort,
  resolveSelectableModel,
} from "./modelOptions.ts";

const effort = (currentValue?: string): ProviderOptionDescriptor =>
  ({
    type: "select",
    id: "effort",
    label: "Effort",
    options: [
      { id: "low", label: "Low", isDefault: true },
      { id: "medium", label: "Medium" },
      { id: "high", label: "High" },
      { id: "ultrathink", label: "Ultrathink" },
    ],
    promptInjectedValues: ["ultrathink"],
    ...(currentValue ? { currentValue } : {}),
  }) as ProviderOptionDescriptor;
const fast = { type: "boolean", id: "fast", label: "Fast", currentValue: false } as ProviderOptionDescriptor;
const capabilities = (...descriptors: Array<ProviderOptionDescriptor>): ModelCapabilities => ({ optionDescriptors: descriptors });
const select = (value: string | boolean, id = "effort") => [{ id, value } as ProviderOptionSelection];

describe("option descriptors", () => {
  it.each([
    [effort(), select("medium"), "medium"],
    [effort("high"), select("max"), "high"],
    [effort(), select("max"), "low"],
    [effort("high"), select("ultrathink"), "low"],
    [effort("high"), select(true), "high"],
    [effort("high"), undefined, "high"],
  ])("resolves %#", (descriptor, selections, expected) => {
    const [resolved] = getProviderOptionDescriptors(capabilities(descriptor), selections);
    expect(resolved).toMatchObject({ currentValue: expected });
  });

  it("keeps a boolean's value for a text selection and takes a boolean one", () => {
    expect(getProviderOptionDescriptors(capabilities(fast), select("yes", "fast"))[0]).toEqual(fast);
    expect(getProviderOptionDescriptors(capabilities(fast), select(true, "fast"))[0]).toEqual({ ...fast, currentValue: true });
  });

  it("reads labels and builds selections, none when nothing is set", () => {
    expect(getProviderOptionCurrentLabel(effort())).toBe("Low");
    expect(getProviderOptionCurrentLabel(fast)).toBe("Off");
    expect(buildProviderOptionSelectionsFromDescriptors([effort("high"), fast])).toEqual([
      { id: "effort", value: "high" },
      { id: "fast", value: false },
    ]);
    const unset = { type: "boolean", id: "b", label: "B" } as ProviderOptionDescriptor;
    expect(buildProviderOptionSelectionsFromDescriptors([unset])).toBeUndefined();
    expect(createModelSelection("codex", "gpt-5.4", [])).toEqual({ instanceId: "codex", model: "gpt-5.4" });
  });
});

describe("model slugs", () => {
  const models = [
    { slug: "claude-opus-4-7", name: "Claude Opus 4.7" },
    { slug: "claude-sonnet-5", name: "Sonnet" },
  ];
  it.each([
    ["claude-sonnet-5", "claude-sonnet-5"],
    ["CLAUDE OPUS 4.7", "claude-opus-4-7"],
    ["sonnet", "claude-sonnet-5"],
    ["opus-4.7", "claude-opus-4-7"],
    ["gpt", undefined],
    ["  ", undefined],
  ])("resolves %j to %j", (typed, expected) => {
    expect(resolveSelectableModel("claudeAgent", typed, models)).toBe(expected);
  });
  it("normalises through the driver's aliases", () => {
    expect(normalizeModelSlug("  ")).toBeUndefined();
    expect(normalizeModelSlug(" haiku ", "claudeAgent")).toBe("claude-haiku-4-5");
    expect(normalizeModelSlug("haiku")).toBe("haiku");
  });
});

describe("ultrathink", () => {
  it.each([
    ["please ULTRATHINK now", true],
    ["ultrathinking", false],
    ["x_ultrathink", false],
    ["(ultrathink)", true],
  ])("%j mentions it: %s", (text, expected) => {
    expect(isClaudeUltrathinkPrompt(text)).toBe(expected);
  });
  it("prefixes once and only for that effort", () => {
    const once = applyClaudePromptEffortPrefix("  fix it ", "ultrathink");
    expect(once).toBe("Ultrathink:\nfix it");
    expect(applyClaudePromptEffortPrefix(once, "ultrathink")).toBe(once);
    expect(applyClaudePromptEffortPrefix(" fix ", "high")).toBe("fix");
    expect(resolvePromptInjectedEffort(capabilities(effort()), " ultrathink ")).toBe("ultrathink");
    expect(resolvePromptInjectedEffort(capabilities(effort()), "high")).toBeUndefined();
  });
});
