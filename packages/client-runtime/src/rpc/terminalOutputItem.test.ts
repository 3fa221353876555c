import { TerminalAttachStreamEvent } from "@kavri/contracts";
import { Either, Schema } from "effect";
import { describe, expect, it } from "vitest";
import { decodeTerminalOutputItem } from "./terminalOutputItem.ts";

const decodeBySchema = Schema.decodeUnknownEither(TerminalAttachStreamEvent);
const output = { type: "output", threadId: "t", terminalId: "term-1", data: "ok\r\n" };

describe("terminal output items", () => {
  it.each([
    ["an output item", output, true],
    ["with a sequence", { ...output, sequence: 7 }, true],
    ["with empty data", { ...output, data: "" }, true],
    ["with fields the schema drops", { ...output, extra: 1 }, true],
    ["an empty thread id", { ...output, threadId: "" }, false],
    ["a missing terminal id", { type: "output", threadId: "t", data: "x" }, false],
    ["data that is no string", { ...output, data: 3 }, false],
    ["a negative sequence", { ...output, sequence: -1 }, false],
    ["a fractional sequence", { ...output, sequence: 1.5 }, false],
    ["a sequence past safe integers", { ...output, sequence: 2 ** 53 }, false],
    ["a sequence of null", { ...output, sequence: null }, false],
    ["another kind of item", { type: "closed", threadId: "t", terminalId: "term-1" }, false],
    ["no record", "output", false],
    ["null", null, false],
  ])("%s: decoded as the schema decodes it, or left to the schema", (_name, item, quick) => {
    const fast = decodeTerminalOutputItem(item);
    const schema = decodeBySchema(item);
    expect(fast !== undefined).toBe(quick);
    if (fast !== undefined) expect(Either.getOrThrow(schema)).toStrictEqual(fast);
    // A malformed output item is still refused, by the schema.
    else if ((item as { type?: unknown } | null)?.type === "output") expect(Either.isLeft(schema)).toBe(true);
  });
});
