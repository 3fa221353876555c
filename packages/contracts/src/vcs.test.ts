import { Either, Schema } from "effect";
import { describe, expect, it } from "vitest";
import {
  VcsCreateWorktreeInput,
  VcsError,
  VcsListRefsInput,
  vcsProcessExitError,
  vcsProcessSpawnError,
  vcsProcessTimeoutError,
  VcsStatusStreamEvent,
} from "./vcs.ts";

const accepts = (schema: Schema.Schema<any, any, never>, input: unknown) =>
  Either.isRight(Schema.decodeUnknownEither(schema)(input));

describe("vcs inputs", () => {
  it.each([
    [{ limit: 200 }, true],
    [{ limit: 201 }, false],
    [{ limit: 0 }, false],
    [{ query: "x".repeat(256) }, true],
    [{ query: "x".repeat(257) }, false],
    [{ query: "   " }, false],
  ])("listing refs with %o decodes: %s", (extra, ok) => {
    expect(accepts(VcsListRefsInput, { cwd: "/w", ...extra })).toBe(ok);
  });

  it("needs the worktree path key, which may be null", () => {
    expect(accepts(VcsCreateWorktreeInput, { cwd: "/w", refName: "main" })).toBe(false);
    expect(accepts(VcsCreateWorktreeInput, { cwd: "/w", refName: "main", path: null })).toBe(true);
  });

  it("reads a remote update without a remote", () => {
    expect(accepts(VcsStatusStreamEvent, { _tag: "remoteUpdated", remote: null })).toBe(true);
  });
});

describe("vcs process errors", () => {
  const context = { operation: "pull-request", command: "gh", cwd: "/w", argumentCount: 3 };

  it.each([
    ["gh", "not-found", "Pull request not found."],
    ["/usr/bin/az", "not-found", "Pull request not found."],
    ["glab", "not-found", "Merge request not found."],
    ["git", "not-found", "VCS resource not found."],
    ["git", "authentication", "Authentication failed."],
    ["gh", "command-failed", "Process exited with a non-zero status."],
  ] as const)("an exit of %s with kind %s reads %s", (command, failureKind, detail) => {
    const error = vcsProcessExitError(
      { ...context, command },
      { exitCode: 1, failureKind, stderr: "secret output", stderrTruncated: false },
    );
    expect(error.detail).toBe(detail);
    expect(error.stderrLength).toBe(13);
    expect(error.message).not.toContain("secret");
  });

  it("builds spawn and timeout errors from the context", () => {
    expect(vcsProcessSpawnError(context, { cause: new Error("ENOENT") }).message).toBe(
      "VCS process failed to spawn in pull-request: gh (/w)",
    );
    expect(vcsProcessTimeoutError(context, { timeoutMs: 500 }).message).toBe(
      "VCS process timed out in pull-request: gh (/w) after 500ms",
    );
  });

  const fields = { operation: "status", command: "git", cwd: "/w" };
  it.each([
    [{ _tag: "VcsProcessExitError", ...fields, exitCode: 128, detail: "VCS resource not found." }, "VCS process failed in status: git (/w) exited with 128 - VCS resource not found."],
    [{ _tag: "VcsProcessStdinWriteError", ...fields, stdinBytes: 10, cause: null }, "VCS process failed to write 10 bytes to stdin in status: git (/w)"],
    [{ _tag: "VcsProcessOutputReadError", ...fields, stream: "exitCode", cause: null }, "VCS process failed to read exitCode in status: git (/w)"],
    [
      { _tag: "VcsProcessOutputLimitError", ...fields, stream: "stdout", maxBytes: 100, observedBytes: 101 },
      "VCS process stdout produced 101 bytes in status: git (/w), exceeding the 100 byte limit",
    ],
    [{ _tag: "VcsProcessMissingExitCodeError", ...fields }, "VCS process completed without an exit code in status: git (/w)"],
    [{ _tag: "VcsRepositoryDetectionError", operation: "open", cwd: "/w", detail: "no repo" }, "VCS repository detection failed in open: /w - no repo"],
    [{ _tag: "VcsUnsupportedOperationError", operation: "worktree", kind: "unknown", detail: "no driver" }, "VCS operation is unsupported for unknown in worktree: no driver"],
  ])("%o", (json, message) => {
    expect(Schema.decodeUnknownSync(VcsError)(json).message).toBe(message);
  });
});
