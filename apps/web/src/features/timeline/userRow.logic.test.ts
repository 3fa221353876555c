import { describe, expect, it } from "vitest";
import { deriveUserRowPresentation, shouldCollapseUserMessage, splitOuterWhitespace } from "./userRow.logic.ts";

describe("user message row", () => {
  it.each([
    ["x".repeat(601), true],
    ["x".repeat(600), false],
    [Array.from({ length: 9 }, () => "hi").join("\n"), true],
    [Array.from({ length: 8 }, () => "hi").join("\n"), false],
    [" ".repeat(700), false],
  ])("collapses %#: %s", (text, collapses) => expect(shouldCollapseUserMessage(text)).toBe(collapses));

  it("splits outer whitespace", () => {
    expect(splitOuterWhitespace("  a b \n")).toEqual({ leading: "  ", content: "a b", trailing: " \n" });
    expect(splitOuterWhitespace("   ")).toEqual({ leading: "   ", content: "", trailing: "" });
  });

  it("keeps annotation crops out of the image grid", () => {
    const image = (name: string) => ({ type: "image", id: name, name, mimeType: "image/png", sizeBytes: 1 }) as never;
    const presentation = deriveUserRowPresentation("look", [image("preview-annotation-1.png"), image("shot.png")]);
    expect(presentation.regularImages.map((i: { name: string }) => i.name)).toEqual(["shot.png"]);
    expect(presentation.previewImages).toHaveLength(1);
  });
});
