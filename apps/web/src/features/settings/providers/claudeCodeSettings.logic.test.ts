import { describe, expect, it } from "vitest";
import {
  claudeSettingControl,
  claudeSettingGroup,
  claudeSettingPatch,
  deriveClaudeSettingFields,
  describeSettingsSync,
  describeUnknownKey,
  filterClaudeSettingFields,
  formatJsonValue,
  groupClaudeSettingFields,
  listEntryToAdd,
  modelSuggestionsFromCatalog,
  parseJsonInput,
  parseNumberInput,
  parseSettingsDocument,
  schemaSourceLine,
  shortenedDescription,
} from "./claudeCodeSettings.logic.ts";

const SUGGESTIONS = ["opus", "claude-opus-4-1"];

describe("claudeSettingControl", () => {
  it.each([
    ["theme", { enum: ["dark", 3, "light"] }, { kind: "select", options: ["dark", "light"] }],
    ["retries", { enum: [1, 2], type: "integer" }, { kind: "number", integer: true }],
    ["level", { enum: [1, 2] }, { kind: "json" }],
    ["verbose", { type: "boolean" }, { kind: "switch" }],
    ["ratio", { type: "number" }, { kind: "number", integer: false }],
    ["model", { type: ["null", "string"] }, { kind: "text", suggestions: SUGGESTIONS }],
    ["language", { type: ["string", "null"] }, { kind: "text", suggestions: [] }],
    ["nothing", { type: ["null"] }, { kind: "json" }],
    ["availableModels", { type: "array", items: { type: "string" } }, { kind: "list", suggestions: SUGGESTIONS }],
    ["dirs", { type: "array" }, { kind: "list", suggestions: [] }],
    ["rules", { type: "array", items: { type: "object" } }, { kind: "json" }],
    ["permissions", { type: "object" }, { kind: "json" }],
    ["untyped", true, { kind: "json" }],
  ])("%s %j gives %j", (key, node, control) => {
    expect(claudeSettingControl(key, node, SUGGESTIONS)).toEqual(control);
  });
});

describe("claudeSettingGroup", () => {
  it.each([
    ["model", "Model and effort"],
    ["permissions", "Permissions and safety"],
    ["allowManagedHooksOnly", "Permissions and safety"],
    ["hooks", "Hooks and status line"],
    ["env", "Environment and tooling"],
    // Listed keys win over the name test, the prefix over the name test too.
    ["allowManagedMcpServersOnly", "Permissions and safety"],
    ["enableAllProjectMcpServers", "MCP, plugins and skills"],
    ["enabledPlugins", "MCP, plugins and skills"],
    ["mcpServers", "Everything else"],
    ["extraKnownMarketplaces", "MCP, plugins and skills"],
    ["cleanupPeriodDays", "Memory and context"],
    ["language", "Everything else"],
  ])("%s sits in %s", (key, group) => {
    expect(claudeSettingGroup(key)).toBe(group);
  });
});

describe("deriveClaudeSettingFields", () => {
  const snapshot = {
    schema: {
      properties: {
        verbose: { type: "boolean", description: "Show everything" },
        $schema: { type: "string" },
        theme: { enum: ["dark"] },
        apiKeyHelper: { type: "string" },
        Model: { type: "string" },
        model: { type: "string", description: "Model to use" },
      },
    },
    excludedKeys: ["theme"],
  };

  it("drops excluded and $ keys and sorts by key in locale order", () => {
    const fields = deriveClaudeSettingFields(snapshot, SUGGESTIONS);
    expect(fields.map((field) => field.key)).toEqual(["apiKeyHelper", "model", "Model", "verbose"]);
    expect(fields[1]).toEqual({ key: "model", description: "Model to use", control: { kind: "text", suggestions: SUGGESTIONS }, group: "Model and effort" });
    expect(fields[0]?.description).toBe("");
  });

  it.each([{ schema: {} }, { schema: { properties: [] } }, { schema: null }])("gives no fields for %j", (partial) => {
    expect(deriveClaudeSettingFields({ ...partial, excludedKeys: [] }, [])).toEqual([]);
  });

  it("filters by set keys and by a trimmed, case-blind query over key and description, then groups in fixed order", () => {
    const fields = deriveClaudeSettingFields(snapshot, []);
    expect(filterClaudeSettingFields(fields, "  SHOW ", false, {}).map((field) => field.key)).toEqual(["verbose"]);
    expect(filterClaudeSettingFields(fields, "", true, { model: "opus", other: 1 }).map((field) => field.key)).toEqual(["model"]);
    expect(filterClaudeSettingFields(fields, "model", true, { verbose: true })).toEqual([]);
    expect(groupClaudeSettingFields(fields).map((entry) => [entry.group, entry.fields.map((field) => field.key)])).toEqual([
      ["Model and effort", ["model"]],
      ["Environment and tooling", ["apiKeyHelper"]],
      ["Everything else", ["Model", "verbose"]],
    ]);
    expect(groupClaudeSettingFields([])).toEqual([]);
  });
});

describe("key writes and input parsing", () => {
  it.each([
    ["opus", { model: "opus" }],
    [false, { model: false }],
    [0, { model: 0 }],
    [["a"], { model: ["a"] }],
    ["", { model: null }],
    [[], { model: null }],
    [null, { model: null }],
    [undefined, { model: null }],
  ])("a value of %j writes %j", (value, patch) => {
    expect(claudeSettingPatch("model", value)).toEqual(patch);
  });

  it.each([
    ["  ", false, null],
    ["42", true, 42],
    [" 1.5 ", false, 1.5],
    ["1.5", true, undefined],
    ["abc", false, undefined],
    ["Infinity", false, undefined],
  ])("number text %j (integer %s) gives %j", (text, integer, value) => {
    expect(parseNumberInput(text, integer)).toBe(value);
  });

  it("reads JSON, empty as null, and reports the parser's message", () => {
    expect(parseJsonInput(' {"a": [1]} ')).toEqual({ ok: true, value: { a: [1] } });
    expect(parseJsonInput("")).toEqual({ ok: true, value: null });
    const bad = parseJsonInput("{a");
    expect(bad.ok).toBe(false);
    expect(!bad.ok && bad.error.length > 0).toBe(true);
    expect(formatJsonValue({ a: [1] })).toBe('{\n  "a": [\n    1\n  ]\n}');
    expect(formatJsonValue(undefined)).toBe("");
  });

  it.each([
    ["[1]", { document: undefined, error: "The document must be a JSON object.", changed: false }],
    ["", { document: undefined, error: "The document must be a JSON object.", changed: false }],
    ['{\n  "model": "opus"\n}', { document: { model: "opus" }, error: undefined, changed: false }],
    ['{"model": "sonnet"}', { document: { model: "sonnet" }, error: undefined, changed: true }],
  ])("the document %j reads as %j", (text, result) => {
    expect(parseSettingsDocument(text, { model: "opus" })).toEqual(result);
  });

  it("adds trimmed, new list entries only", () => {
    expect(listEntryToAdd(["a"], "  b ")).toBe("b");
    expect(listEntryToAdd(["a"], " a ")).toBeUndefined();
    expect(listEntryToAdd(["a"], "   ")).toBeUndefined();
  });
});

describe("texts", () => {
  it("suggests aliases first, then model ids, each once", () => {
    const model = (id: string) => ({ id }) as never;
    expect(modelSuggestionsFromCatalog({ aliases: { opus: "claude-opus-4-1", sonnet: "x" }, models: [model("claude-opus-4-1"), model("opus")] })).toEqual([
      "opus",
      "sonnet",
      "claude-opus-4-1",
    ]);
    expect(modelSuggestionsFromCatalog(null)).toEqual([]);
  });

  it.each([
    [true, "2.1.3", "Known to Claude Code 2.1.3; the schema is behind"],
    [true, null, "Known to Claude Code"],
    [false, "2.1.3", "Not found in the installed CLI"],
    [null, "2.1.3", undefined],
  ])("an unknown key known %s with CLI %s reads %j", (known, version, text) => {
    expect(describeUnknownKey(known, version)).toBe(text);
  });

  it.each([
    [{ status: "pushed", detail: null }, "Saved and synced to QLIX. Other machines apply it within seconds while a Claude session is open, or at their next session start."],
    [{ status: "pushed", detail: "pushed to 3 machines" }, "Saved and pushed to 3 machines. Other machines apply it within seconds while a Claude session is open, or at their next session start."],
    [{ status: "failed", detail: null }, "Saved here. QLIX sync failed: unknown error."],
    [{ status: "failed", detail: "timed out" }, "Saved here. QLIX sync failed: timed out."],
    [{ status: "skipped", detail: null }, "Saved here only: QLIX sync skipped."],
    [{ status: "skipped", detail: "QLIX is not linked on this machine" }, "Saved here only: QLIX is not linked on this machine."],
  ] as const)("sync %j reads %j", (sync, text) => {
    expect(describeSettingsSync(sync)).toBe(text);
  });

  it("names the schema's source and its lower-cased age", () => {
    const age = () => "Updated 5m ago";
    expect(schemaSourceLine({ origin: "bundled", url: "", fetchedAt: null }, age)).toBe("Schema from the bundled copy.");
    expect(schemaSourceLine({ origin: "remote", url: "", fetchedAt: "2026-01-01T00:00:00Z" }, age)).toBe("Schema from SchemaStore, updated 5m ago.");
  });

  it("shortens descriptions past 160 characters without trailing blanks", () => {
    expect(shortenedDescription("x".repeat(160))).toBeUndefined();
    expect(shortenedDescription(`${"x".repeat(159)}   tail`)).toBe("x".repeat(159));
  });
});
