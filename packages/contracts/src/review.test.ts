import { DateTime, Either, Schema } from "effect";
import { describe, expect, it } from "vitest";
import { ReviewDiffPreviewError, ReviewDiffPreviewResult } from "./review.ts";

describe("diff preview", () => {
  it("parses the generation time and writes it back in UTC", () => {
    const result = Schema.decodeUnknownSync(ReviewDiffPreviewResult)({
      cwd: "/w",
      generatedAt: "2024-05-01T11:30:00+02:00",
      sources: [],
    });
    expect(DateTime.toEpochMillis(result.generatedAt)).toBe(Date.UTC(2024, 4, 1, 9, 30));
    expect(Schema.encodeSync(ReviewDiffPreviewResult)(result).generatedAt).toBe("2024-05-01T09:30:00.000Z");
  });

  it("fails with git command failures and with no other tag", () => {
    const decode = Schema.decodeUnknownEither(ReviewDiffPreviewError);
    const gitFailure = { _tag: "GitCommandError", operation: "diff", command: "git diff", cwd: "/w", detail: "bad" };
    expect(Either.isRight(decode(gitFailure))).toBe(true);
    expect(Either.isLeft(decode({ ...gitFailure, _tag: "TerminalError" }))).toBe(true);
  });
});
