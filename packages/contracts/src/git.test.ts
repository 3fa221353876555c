import { Either, Schema } from "effect";
import { describe, expect, it } from "vitest";
import { GitActionProgressEvent, GitManagerServiceError, GitResolvePullRequestResult, GitRunStackedActionInput } from "./git.ts";

const accepts = (schema: Schema.Schema<any, any, never>, input: unknown) =>
  Either.isRight(Schema.decodeUnknownEither(schema)(input));

const run = { actionId: "a1", cwd: "/w", action: "commit_push" };

describe("stacked git actions", () => {
  it.each([
    [{}, true],
    [{ filePaths: [] }, false],
    [{ filePaths: ["src/a.ts"] }, true],
    [{ commitMessage: "x".repeat(10000) }, true],
    [{ commitMessage: "x".repeat(10001) }, false],
    [{ action: "amend" }, false],
  ])("input with %o decodes: %s", (extra, ok) => {
    expect(accepts(GitRunStackedActionInput, { ...run, ...extra })).toBe(ok);
  });

  it.each([
    [{ kind: "hook_output", hookName: null, stream: "stderr", text: "lint ok" }, true],
    [{ kind: "hook_output", hookName: "pre-commit", stream: "stdout", text: "   " }, false],
    [{ kind: "action_failed", phase: null, message: "push rejected" }, true],
    [{ kind: "hook_finished", hookName: "pre-commit", exitCode: null, durationMs: null }, true],
  ])("progress %o decodes: %s", (event, ok) => {
    expect(accepts(GitActionProgressEvent, { ...run, ...event })).toBe(ok);
  });
});

describe("resolved pull requests", () => {
  // What the server writes for `gh pr view`: its ref names, null where gh answered none.
  it.each([
    [{ baseRef: "main", headRef: "fix-login" }, true],
    [{ baseRef: null, headRef: null }, true],
    [{ baseBranch: "main", headBranch: "fix-login" }, false],
  ])("refs %o decode: %s", (refs, ok) => {
    const pullRequest = { number: 42, title: "Fix login", url: "https://example.test/pr/42", state: "merged", ...refs };
    expect(accepts(GitResolvePullRequestResult, { pullRequest })).toBe(ok);
  });
});

describe("git workflow errors", () => {
  it.each([
    [
      { _tag: "GitCommandError", operation: "commit", command: "git commit", cwd: "/w", detail: "hook failed", stderrLength: 40 },
      "Git command failed in commit (/w): hook failed",
    ],
    [{ _tag: "GitManagerError", operation: "status", cwd: "/w", detail: "busy" }, "Git manager failed in status: busy"],
    [
      {
        _tag: "GitPullRequestMaterializationError",
        cwd: "/w",
        pullRequestNumber: 42,
        headRepository: null,
        headBranch: "feature",
        localBranch: "pr-42",
        cause: null,
      },
      "Failed to materialize pull request #42 branch feature as pr-42.",
    ],
    [{ _tag: "TextGenerationError", operation: "commit-message", detail: "quota" }, "Text generation failed in commit-message: quota"],
    [
      { _tag: "SourceControlProviderError", provider: "github", operation: "create-pr", cwd: "/w", detail: "denied" },
      "Source control provider github failed in create-pr: denied",
    ],
  ])("%o", (json, message) => {
    expect(Schema.decodeUnknownSync(GitManagerServiceError)(json).message).toBe(message);
  });
});
