import { Schema } from "effect";
import { describe, expect, it } from "vitest";
import { AssetAccessError } from "./assets.ts";

const resource = { _tag: "attachment", attachmentId: "a1" };

describe("asset failures", () => {
  it.each([
    ["AssetWorkspaceContextNotFoundError", false, "Workspace context was not found."],
    ["AssetWorkspacePathValidationError", true, "Workspace file path must be relative to the project root."],
    ["AssetPreviewTypeValidationError", false, "Only browser documents and images can be previewed."],
    ["AssetProjectFaviconNotFoundError", false, "Project favicon was not found."],
    ["AssetSigningKeyLoadError", true, "Failed to load the asset signing key."],
  ])("%s (cause required: %s) reads %j", (tag, needsCause, text) => {
    const decode = Schema.decodeUnknownEither(AssetAccessError);
    const decoded = decode({ _tag: tag, resource, ...(needsCause ? { cause: "boom" } : {}) });
    expect(decoded._tag === "Right" && decoded.right.message).toBe(text);
    expect(decode({ _tag: tag, resource })._tag).toBe(needsCause ? "Left" : "Right");
  });

  it("has one member per failure", () => {
    expect(AssetAccessError.members).toHaveLength(13);
  });
});
