import { Schema } from "effect";
import { describe, expect, it } from "vitest";
import { ProjectSearchContentsInput, ProjectSearchEntriesInput, ProjectWriteFileError } from "./project.ts";

describe("workspace file records", () => {
  it("keeps blanks in a content query but trims an entry query when sending", () => {
    const common = { cwd: "/w", limit: 10 };
    expect(
      Schema.encodeUnknownSync(ProjectSearchContentsInput)({
        ...common,
        query: "  foo ",
        caseSensitive: true,
        wholeWord: false,
        useRegex: false,
      }).query,
    ).toBe("  foo ");
    expect(Schema.encodeUnknownSync(ProjectSearchEntriesInput)({ ...common, query: "  foo " }).query).toBe("foo");
  });

  it("reads a failure that carries only its message and writes it back the same", () => {
    const wire = { _tag: "ProjectWriteFileError", message: "disk full" };
    const failure = Schema.decodeUnknownSync(ProjectWriteFileError)(wire);
    expect(failure.message).toBe("disk full");
    expect(Schema.encodeSync(ProjectWriteFileError)(failure)).toEqual(wire);
  });
});
