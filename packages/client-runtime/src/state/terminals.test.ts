import { Registry } from "@effect-atom/atom";
import type { TerminalAttachStreamEvent, TerminalSummary } from "@kavri/contracts";
import { describe, expect, it } from "vitest";
import { ManualScheduler } from "../testing/manualScheduler.ts";
import { InMemoryEnvironmentCache } from "./cache.ts";
import type { EnvironmentStateRuntime } from "./environment.ts";
import {
  applyTerminalAttachStreamEvent,
  applyTerminalMetadataStreamEvent,
  combineTerminalSessionState,
  createTerminalEnvironmentAtoms,
  EMPTY_TERMINAL_BUFFER_STATE,
  TERMINAL_BUFFER_MAX_BYTES,
  trimTerminalBuffer,
} from "./terminals.ts";
import { FakeEnvironments, FakeSession, flush, quietLogger } from "./testSupport.ts";

const utf8Length = (text: string) => new TextEncoder().encode(text).length;
const output = (data: string) => ({ type: "output", threadId: "t", terminalId: "1", data }) as TerminalAttachStreamEvent;
const summary = (overrides: Partial<TerminalSummary> = {}): TerminalSummary =>
  ({
    threadId: "t",
    terminalId: "1",
    cwd: "/w",
    worktreePath: null,
    status: "running",
    pid: 10,
    exitCode: null,
    exitSignal: null,
    hasRunningSubprocess: true,
    label: "bash",
    updatedAt: "2026-01-01T00:00:05.000Z",
    ...overrides,
  }) as TerminalSummary;

describe("terminal buffer", () => {
  it("keeps the newest whole characters within 512 KiB and never splits a surrogate pair", () => {
    const emoji = "\u{1F600}";
    let state = EMPTY_TERMINAL_BUFFER_STATE;
    state = applyTerminalAttachStreamEvent(state, output("é".repeat(200_000)));
    state = applyTerminalAttachStreamEvent(state, output(`${emoji}x`.repeat(40_000)));
    expect(utf8Length(state.buffer)).toBeLessThanOrEqual(TERMINAL_BUFFER_MAX_BYTES);
    expect(utf8Length(state.buffer)).toBeGreaterThan(TERMINAL_BUFFER_MAX_BYTES - 4);
    expect(state.buffer.endsWith(`${emoji}x`)).toBe(true);
    const first = state.buffer.charCodeAt(0);
    expect(first >= 0xdc00 && first <= 0xdfff).toBe(false);
    expect(state).toMatchObject({ status: "running", version: 2 });
  });

  it.each([
    ["a lone pair cut at three bytes", "a\u{1F600}", 3, ""],
    ["a pair that fits", "a\u{1F600}", 4, "\u{1F600}"],
    ["two-byte letters", "ééé", 5, "éé"],
    ["a zero limit", "abc", 0, ""],
    ["short text", "abc", 9, "abc"],
  ])("trims %s", (_name, text, limit, expected) => {
    expect(trimTerminalBuffer(text, limit)).toBe(expected);
  });

  it("marks a closed terminal running on output and records errors and exits", () => {
    const running = applyTerminalAttachStreamEvent(EMPTY_TERMINAL_BUFFER_STATE, output("hi"));
    expect(running).toMatchObject({ status: "running", buffer: "hi", version: 1 });
    const failed = applyTerminalAttachStreamEvent(running, { type: "error", threadId: "t", terminalId: "1", message: "spawn failed" });
    expect(failed).toMatchObject({ status: "error", error: "spawn failed", version: 2 });
    const cleared = applyTerminalAttachStreamEvent(failed, { type: "cleared", threadId: "t", terminalId: "1" });
    expect(cleared).toMatchObject({ buffer: "", error: null, version: 3 });
    const activity = { type: "activity", threadId: "t", terminalId: "1", hasRunningSubprocess: true, label: "x" } as const;
    expect(applyTerminalAttachStreamEvent(cleared, activity)).toBe(cleared);
  });

  it("shows the summary's status before any attach event, the stream's afterwards", () => {
    const before = combineTerminalSessionState(summary({ status: "exited" }), EMPTY_TERMINAL_BUFFER_STATE);
    expect(before).toMatchObject({ status: "exited", hasRunningSubprocess: true, updatedAt: "2026-01-01T00:00:05.000Z" });
    const buffer = { ...applyTerminalAttachStreamEvent(EMPTY_TERMINAL_BUFFER_STATE, output("x")), updatedAt: "2026-01-01T00:00:09.000Z" };
    expect(combineTerminalSessionState(summary({ status: "exited" }), buffer)).toMatchObject({
      status: "running",
      updatedAt: "2026-01-01T00:00:09.000Z",
    });
    expect(combineTerminalSessionState(null, EMPTY_TERMINAL_BUFFER_STATE)).toMatchObject({ status: "closed", hasRunningSubprocess: false });
  });

  it("keeps terminal summaries by thread and terminal id", () => {
    const one = summary();
    const two = summary({ terminalId: "2" });
    let list = applyTerminalMetadataStreamEvent([], { type: "snapshot", terminals: [one, two] });
    list = applyTerminalMetadataStreamEvent(list, { type: "upsert", terminal: { ...one, label: "vim" } });
    expect(list.map((item) => [item.terminalId, item.label])).toEqual([
      ["2", "bash"],
      ["1", "vim"],
    ]);
    list = applyTerminalMetadataStreamEvent(list, { type: "remove", threadId: "t", terminalId: "2" });
    expect(list.map((item) => item.terminalId)).toEqual(["1"]);
  });
});

describe("terminal commands", () => {
  it("send one more resize, with the newest size, for two resizes made while one is in flight", async () => {
    const clock = new ManualScheduler();
    const environments = new FakeEnvironments();
    const session = environments.add().connect(new FakeSession());
    const answers: Array<() => void> = [];
    session.answer = () => new Promise((resolve) => answers.push(() => resolve(undefined)));
    const runtime: EnvironmentStateRuntime = {
      atoms: Registry.make(),
      environments,
      cache: new InMemoryEnvironmentCache(),
      clock,
      logger: quietLogger(),
      http: { fetch: async () => new Response("{}"), scheduler: clock },
    };
    const terminals = createTerminalEnvironmentAtoms(runtime);
    const resize = (cols: number) =>
      terminals.resize.run(runtime.atoms, { environmentId: "env-1", input: { threadId: "t", terminalId: "1", cols, rows: 24 } });
    const first = resize(80);
    await flush();
    const second = resize(100);
    const third = resize(120);
    await flush();
    answers[0]!();
    await flush();
    expect(session.requests.map((request) => (request.payload as { cols: number }).cols)).toEqual([80, 120]);
    answers[1]!();
    await Promise.all([first, second, third]);
    expect(session.requests).toHaveLength(2);
  });
});
