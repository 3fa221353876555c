import { Either, Schema } from "effect";
import { describe, expect, it } from "vitest";
import {
  TerminalAttachStreamEvent,
  TerminalCloseInput,
  TerminalError,
  TerminalEvent,
  TerminalOpenInput,
  TerminalResizeError,
  TerminalResizeInput,
  TerminalWriteInput,
} from "./terminal.ts";

const accepts = (schema: Schema.Schema<any, any, never>, input: unknown) =>
  Either.isRight(Schema.decodeUnknownEither(schema)(input));

const session = { threadId: "t1", terminalId: "term-1" };
const snapshot = {
  threadId: "t1",
  terminalId: "term-1",
  cwd: "/w",
  worktreePath: null,
  status: "running",
  pid: 42,
  history: "",
  exitCode: null,
  exitSignal: null,
  label: "bash",
  updatedAt: "2024-01-31T12:00:00.000Z",
};

describe("terminal inputs", () => {
  it.each([
    ["cols 1", { cols: 1, rows: 24 }, true],
    ["cols 1000", { cols: 1000, rows: 24 }, true],
    ["cols 0", { cols: 0, rows: 24 }, false],
    ["cols 1001", { cols: 1001, rows: 24 }, false],
    ["rows 500", { cols: 80, rows: 500 }, true],
    ["rows 501", { cols: 80, rows: 501 }, false],
    ["fractional cols", { cols: 80.5, rows: 24 }, false],
  ])("resize with %s", (_name, size, ok) => {
    expect(accepts(TerminalResizeInput, { ...session, ...size })).toBe(ok);
  });

  const manyEntries = Object.fromEntries(Array.from({ length: 129 }, (_, i) => [`K${i}`, "v"]));
  it.each([
    ["a key beginning with a digit", { "1A": "x" }, false],
    ["an underscore key with letters and digits", { _A1: "x" }, true],
    ["129 entries", manyEntries, false],
    ["128 entries", Object.fromEntries(Object.entries(manyEntries).slice(1)), true],
    ["a value of 8193 units", { A: "x".repeat(8193) }, false],
    ["a key of 129 units", { ["A".repeat(129)]: "x" }, false],
  ])("env with %s", (_name, env, ok) => {
    expect(accepts(TerminalOpenInput, { ...session, cwd: "/w", env })).toBe(ok);
  });

  it.each([
    ["empty data", "", false],
    ["65536 units", "x".repeat(65536), true],
    ["65537 units", "x".repeat(65537), false],
  ])("write of %s", (_name, data, ok) => {
    expect(accepts(TerminalWriteInput, { ...session, data })).toBe(ok);
  });

  it("passes written data on untouched and trims ids", () => {
    const input = Schema.decodeUnknownSync(TerminalWriteInput)({ threadId: " t1 ", terminalId: " term-2 ", data: " " });
    expect(input).toEqual({ threadId: "t1", terminalId: "term-2", data: " " });
  });

  it("refuses a terminal id of 129 units and accepts a close without one", () => {
    expect(accepts(TerminalCloseInput, { threadId: "t1", terminalId: "x".repeat(129) })).toBe(false);
    expect(accepts(TerminalCloseInput, { threadId: "t1" })).toBe(true);
  });
});

describe("terminal streams", () => {
  it("reads an attach snapshot without ids but refuses a started event without a thread id", () => {
    expect(accepts(TerminalAttachStreamEvent, { type: "snapshot", snapshot })).toBe(true);
    expect(accepts(TerminalEvent, { type: "started", terminalId: "term-1", snapshot })).toBe(false);
    expect(accepts(TerminalEvent, { type: "started", ...session, snapshot })).toBe(true);
  });

  it("has no started event on an attach stream", () => {
    expect(accepts(TerminalAttachStreamEvent, { type: "started", ...session, snapshot })).toBe(false);
  });
});

describe("terminal errors", () => {
  it("formats the resize failure with the process and size", () => {
    const error = new TerminalResizeError({ ...session, terminalPid: 42, cols: 80, rows: 24, cause: null });
    expect(error.message).toBe("Failed to resize terminal for thread: t1, terminal: term-1, PID: 42 to 80x24");
  });

  it.each([
    [{ _tag: "TerminalCwdNotFoundError", cwd: "/x" }, "Terminal cwd does not exist: /x"],
    [{ _tag: "TerminalCwdNotDirectoryError", cwd: "/x" }, "Terminal cwd is not a directory: /x"],
    [{ _tag: "TerminalCwdStatError", cwd: "/x", cause: "EACCES" }, "Failed to access terminal cwd: /x"],
    [
      { _tag: "TerminalHistoryError", operation: "truncate", ...session },
      "Failed to truncate terminal history for thread: t1, terminal: term-1",
    ],
    [{ _tag: "TerminalSessionLookupError", ...session }, "Unknown terminal thread: t1, terminal: term-1"],
    [{ _tag: "TerminalNotRunningError", ...session }, "Terminal is not running for thread: t1, terminal: term-1"],
    [
      { _tag: "TerminalWriteError", ...session, terminalPid: 7, cause: { name: "Error", message: "EPIPE" } },
      "Failed to write to terminal for thread: t1, terminal: term-1, PID: 7",
    ],
  ])("decodes %o with its message", (json, message) => {
    expect(Schema.decodeUnknownSync(TerminalError)(json).message).toBe(message);
  });

  it("refuses a stat error without its cause and a resize error outside the size range", () => {
    expect(accepts(TerminalError, { _tag: "TerminalCwdStatError", cwd: "/x" })).toBe(false);
    expect(accepts(TerminalError, { _tag: "TerminalResizeError", ...session, terminalPid: 1, cols: 0, rows: 1, cause: null })).toBe(false);
  });
});
