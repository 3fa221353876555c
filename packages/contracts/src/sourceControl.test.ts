import { Either, Option, Schema } from "effect";
import { describe, expect, it } from "vitest";
import { ChangeRequest, SourceControlDiscoveryResult, SourceControlRepositoryError } from "./sourceControl.ts";

const change = {
  provider: "gitlab",
  number: 7,
  title: "Fix",
  url: "https://gitlab.example/x/-/merge_requests/7",
  baseRefName: "main",
  headRefName: "fix",
  state: "open",
};

describe("source control records", () => {
  it("requires the option key of a change request", () => {
    expect(Either.isLeft(Schema.decodeUnknownEither(ChangeRequest)(change))).toBe(true);
    const decoded = Schema.decodeUnknownSync(ChangeRequest)({ ...change, updatedAt: { _tag: "None" } });
    expect(Option.isNone(decoded.updatedAt)).toBe(true);
  });

  it("reads discovery items with optional texts as options", () => {
    const missing = { _tag: "None" };
    const decoded = Schema.decodeUnknownSync(SourceControlDiscoveryResult)({
      versionControlSystems: [
        { kind: "git", implemented: true, label: "Git", status: "available", version: { _tag: "Some", value: " 2.43.0 " }, installHint: "apt install git", detail: missing },
      ],
      sourceControlProviders: [
        {
          kind: "github",
          label: "GitHub CLI",
          executable: "gh",
          status: "missing",
          version: missing,
          installHint: "apt install gh",
          detail: missing,
          auth: { status: "unknown", account: missing, host: missing, detail: missing },
        },
      ],
    });
    expect(decoded.versionControlSystems[0]?.version).toEqual(Option.some("2.43.0"));
  });

  it("formats the repository error", () => {
    const error = new SourceControlRepositoryError({ provider: "bitbucket", operation: "clone", detail: "not found" });
    expect(error.message).toBe("Source control repository operation clone failed for bitbucket: not found");
  });
});
