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

describe("a message with terminal contexts", () => {
  it("shows the text without its trailing block, chips in place of the labels, and copies the whole message", () => {
    const text = "see @terminal-1:3-4 please\n\n<terminal_context>\n- Terminal 1 lines 3-4:\n  3 | npm test\n  4 | ok\n</terminal_context>";
    const presentation = deriveUserRowPresentation(text, []);
    expect(presentation.text).toBe("see @terminal-1:3-4 please");
    expect(presentation.copyText).toBe(text);
    expect(presentation.terminalContextParts).toEqual([
      { kind: "text", text: "see " },
      { kind: "chip", context: { header: "Terminal 1 lines 3-4", body: "3 | npm test\n4 | ok" } },
      { kind: "text", text: " please" },
    ]);
    expect(deriveUserRowPresentation("plain words", []).terminalContextParts).toBeNull();
  });
});
