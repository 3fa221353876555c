import { Schema } from "effect";
import { describe, expect, it } from "vitest";
import { StoredProviderSessionImportError, StoredProviderSessionImportInput } from "./providerSessionImport.ts";

describe("stored provider sessions", () => {
  it.each([
    ["list", "no sessions directory"],
    ["import", "thread already exists"],
  ] as const)("a failure to %s reads with its reason", (operation, reason) => {
    expect(new StoredProviderSessionImportError({ operation, reason }).message).toBe(
      `Could not ${operation} provider session: ${reason}`,
    );
  });

  it("trims what the user typed before importing", () => {
    const input = { providerInstanceId: "codex", providerSessionId: " s1 ", projectId: "p1", model: " gpt-5.4 ", title: " Fix " };
    expect(Schema.encodeUnknownSync(StoredProviderSessionImportInput)(input)).toEqual({
      providerInstanceId: "codex",
      providerSessionId: "s1",
      projectId: "p1",
      model: "gpt-5.4",
      title: "Fix",
    });
  });
});
