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
  TERMINAL_ATTACH_VALUE_DELAY_MS,
  TERMINAL_BUFFER_MAX_BYTES,
  terminalOutputSince,
  terminalOutputText,
  trimTerminalBuffer,
  type TerminalBufferState,
} from "./terminals.ts";
import { FakeEnvironments, FakeSession, flush, quietLogger, runtimeWith } from "./testSupport.ts";

const utf8Length = (text: string) => new TextEncoder().encode(text).length;
const output = (data: string) => ({ type: "output", threadId: "t", terminalId: "1", data }) as TerminalAttachStreamEvent;
const text = (state: TerminalBufferState) => terminalOutputText(state.output);
const applyAll = (state: TerminalBufferState, events: ReadonlyArray<TerminalAttachStreamEvent>, maxBytes?: number) =>
  events.reduce((current, event) => applyTerminalAttachStreamEvent(current, event, maxBytes), state);
const line = (n: number) => `line ${String(n).padStart(5, "0")} of a busy build\r\n`;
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
    expect(utf8Length(text(state))).toBeLessThanOrEqual(TERMINAL_BUFFER_MAX_BYTES);
    expect(utf8Length(text(state))).toBeGreaterThan(TERMINAL_BUFFER_MAX_BYTES - 4);
    expect(text(state).endsWith(`${emoji}x`)).toBe(true);
    const first = text(state).charCodeAt(0);
    expect(first >= 0xdc00 && first <= 0xdfff).toBe(false);
    expect(state).toMatchObject({ status: "running", version: 2 });
  });

  it("keeps exactly what one whole-text trim would keep, over many small chunks and a pair split between two", () => {
    const emoji = "\u{1F600}";
    const chunks = [
      ...Array.from({ length: 3_000 }, (_, n) => `${line(n)}é`),
      emoji.slice(0, 1),
      emoji.slice(1),
      ...Array.from({ length: 500 }, (_, n) => "x".repeat(n % 97) + emoji),
    ];
    for (const limit of [1_000, 20_003, 200_000]) {
      const state = applyAll(EMPTY_TERMINAL_BUFFER_STATE, chunks.map(output), limit);
      expect(text(state)).toBe(trimTerminalBuffer(chunks.join(""), limit));
    }
  });

  it("tells what arrived after an earlier state by position, even in output that repeats itself", () => {
    const before = applyAll(EMPTY_TERMINAL_BUFFER_STATE, [output("y\n".repeat(5_000))]);
    const after = applyAll(before, [output("y\n".repeat(300)), output("done\n")]);
    expect(terminalOutputSince(before.output, after.output)).toBe(`${"y\n".repeat(300)}done\n`);
    expect(terminalOutputSince(after.output, after.output)).toBe("");
    // A state appended to twice: each branch sees only its own output, and neither continues the other.
    const left = applyTerminalAttachStreamEvent(before, output("left"));
    const right = applyTerminalAttachStreamEvent(before, output("right"));
    expect([text(left).slice(-5), text(right).slice(-6)]).toEqual(["\nleft", "\nright"]);
    expect(terminalOutputSince(left.output, right.output)).toBeNull();
    expect(terminalOutputSince(before.output, right.output)).toBe("right");
  });

  it("keeps a busy program's reads as chunks of their own, each continuing its state as it came, and merges tiny writes", () => {
    const reads = Array.from({ length: 200 }, (_, n) => line(n).repeat(100));
    let state = applyAll(EMPTY_TERMINAL_BUFFER_STATE, [output("$ "), output("c"), output("a"), output("t\r\n")]);
    // The prompt and the typed keys' echoes: one chunk.
    expect(state.output.log.chunks.length).toBe(1);
    for (const read of reads) {
      const next = applyTerminalAttachStreamEvent(state, output(read));
      expect(terminalOutputSince(state.output, next.output)).toBe(read);
      state = next;
    }
    // One chunk a read; those past the limit dropped.
    const kept = state.output.log.chunks.slice(state.output.first);
    expect(kept.length).toBeLessThan(reads.length);
    expect(kept).toEqual(reads.slice(-kept.length));
    expect(text(state)).toBe(trimTerminalBuffer(`$ cat\r\n${reads.join("")}`, 524_288));
  });

  it.each([
    ["ASCII", "plain $ ls\r\n\x1b[0m"],
    ["two-byte letters after ASCII", "ok: éé ñ"],
    ["three-byte characters", "│ 日本語 │"],
    ["a surrogate pair", "a\u{1F600}b"],
    ["a lone half of a pair, counted as two bytes", "x\ud83d"],
  ])("counts the UTF-8 size of %s", (_name, data) => {
    const state = applyTerminalAttachStreamEvent(EMPTY_TERMINAL_BUFFER_STATE, output(data));
    const expected = utf8Length(data.replace(/[\ud800-\udfff]$/, "")) + (/[\ud800-\udfff]$/.test(data) ? 2 : 0);
    expect(state.output.bytes).toBe(expected);
  });

  it("continues a fresh or cleared terminal's empty text with its first output, but not with a snapshot's history", () => {
    const snapshot = (history: string) =>
      ({
        type: "snapshot",
        snapshot: { threadId: "t", terminalId: "1", cwd: "/w", status: "running", pid: 1, history, exitCode: null, exitSignal: null, updatedAt: "2026-01-01T00:00:00.000Z" },
      }) as TerminalAttachStreamEvent;
    const fresh = applyAll(EMPTY_TERMINAL_BUFFER_STATE, [snapshot("")]);
    expect(terminalOutputSince(fresh.output, applyAll(fresh, [output("$ "), output("ls\r\n")]).output)).toBe("$ ls\r\n");
    const cleared = applyAll(fresh, [output("old"), { type: "cleared", threadId: "t", terminalId: "1" }]);
    expect(terminalOutputSince(cleared.output, applyAll(cleared, [output("new")]).output)).toBe("new");
    expect(terminalOutputSince(EMPTY_TERMINAL_BUFFER_STATE.output, applyAll(EMPTY_TERMINAL_BUFFER_STATE, [snapshot("h")]).output)).toBeNull();
  });

  it.each([
    { name: "the text was cleared", events: [{ type: "cleared", threadId: "t", terminalId: "1" }, output("new")] },
    {
      name: "a snapshot replaced the text",
      events: [{ type: "snapshot", snapshot: { threadId: "t", terminalId: "1", cwd: "/w", status: "running", pid: 1, history: "h", exitCode: null, exitSignal: null, updatedAt: "2026-01-01T00:00:00.000Z" } }],
    },
    { name: "more than the limit arrived since", events: Array.from({ length: 40 }, (_, n) => output(line(n).repeat(1_000))) },
  ] as ReadonlyArray<{ name: string; events: ReadonlyArray<TerminalAttachStreamEvent> }>)("tells nothing when $name", ({ events }) => {
    const before = applyAll(EMPTY_TERMINAL_BUFFER_STATE, [output("old output\n")]);
    const after = applyAll(before, events);
    expect(terminalOutputSince(before.output, after.output)).toBeNull();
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
    expect(running).toMatchObject({ status: "running", version: 1 });
    expect(text(running)).toBe("hi");
    const failed = applyTerminalAttachStreamEvent(running, { type: "error", threadId: "t", terminalId: "1", message: "spawn failed" });
    expect(failed).toMatchObject({ status: "error", error: "spawn failed", version: 2 });
    const cleared = applyTerminalAttachStreamEvent(failed, { type: "cleared", threadId: "t", terminalId: "1" });
    expect(cleared).toMatchObject({ error: null, version: 3 });
    expect(text(cleared)).toBe("");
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

const makeRuntime = (session: FakeSession) => {
  const clock = new ManualScheduler();
  const environments = new FakeEnvironments();
  environments.add().connect(session);
  return { runtime: runtimeWith(environments, clock), clock };
};

describe("terminal attach", () => {
  const snapshot = (status: "running" | "exited", history: string) =>
    ({
      type: "snapshot",
      snapshot: { ...summary({ status }), history, sequence: 0 },
    }) as unknown as TerminalAttachStreamEvent;

  it("gives the feed every state at once and the value only changes of what it shows, the rest after a delay", async () => {
    const session = new FakeSession();
    const { runtime, clock } = makeRuntime(session);
    const terminals = createTerminalEnvironmentAtoms(runtime);
    const target = { environmentId: "env-1", input: { threadId: "t", terminalId: "1", cwd: "/w" } };
    const feed = terminals.attachFeed(target);
    const fed: Array<string> = [];
    const stopFeed = feed.listen((state) => fed.push(`${state.status}:${text(state)}`));
    const values: Array<string> = [];
    const stopValue = runtime.atoms.subscribe(terminals.attach(target), (result) => {
      if (result._tag === "Success") values.push(`${result.value.status}:${text(result.value)}`);
    }, { immediate: true });
    await flush();
    const stream = session.lastStream;
    expect(stream.method).toBe("terminal.attach");

    stream.push(snapshot("running", "$ "), output("a"), output("b"));
    await flush();
    expect(fed).toEqual(["running:$ ", "running:$ a", "running:$ ab"]);
    // The snapshot changed the status; the output after it waits.
    expect(values).toEqual(["running:$ "]);
    expect(text(feed.current())).toBe("$ ab");
    await clock.advance(TERMINAL_ATTACH_VALUE_DELAY_MS);
    expect(values).toEqual(["running:$ ", "running:$ ab"]);

    // An exit reaches the value at once, carrying the output before it.
    stream.push(output("c"), { type: "exited", threadId: "t", terminalId: "1", exitCode: 0, exitSignal: null });
    await flush();
    expect(values).toEqual(["running:$ ", "running:$ ab", "exited:$ abc"]);
    await clock.advance(TERMINAL_ATTACH_VALUE_DELAY_MS);
    expect(values).toHaveLength(3);

    // A restart replaces the text, which reaches the value at once.
    stream.push({ type: "restarted", snapshot: { ...summary(), history: "fresh", sequence: 0 } });
    await flush();
    expect(values.at(-1)).toBe("running:fresh");

    stopValue();
    stopFeed();
    expect(fed.at(-1)).toBe("running:fresh");
  });

  it("keeps a feed's state while its stream runs and forgets it once neither stream nor listener is left", async () => {
    const session = new FakeSession();
    const { runtime } = makeRuntime(session);
    const terminals = createTerminalEnvironmentAtoms(runtime);
    const target = { environmentId: "env-1", input: { threadId: "t", terminalId: "1", cwd: "/w" } };
    const atom = terminals.attach(target);
    const stopValue = runtime.atoms.mount(atom);
    await flush();
    session.lastStream.push(snapshot("running", "kept"));
    await flush();
    expect(text(terminals.attachFeed(target).current())).toBe("kept");
    const stopFeed = terminals.attachFeed(target).listen(() => undefined);
    stopValue();
    // The value outlives its readers for its idle time; dropping it ends the stream.
    runtime.atoms.reset();
    await flush();
    expect(text(terminals.attachFeed(target).current())).toBe("kept");
    stopFeed();
    expect(terminals.attachFeed(target).current()).toBe(EMPTY_TERMINAL_BUFFER_STATE);
  });
});

describe("terminal commands", () => {
  it("send one more resize, with the newest size, for two resizes made while one is in flight", async () => {
    const session = new FakeSession();
    const answers: Array<() => void> = [];
    session.answer = () => new Promise((resolve) => answers.push(() => resolve(undefined)));
    const { runtime } = makeRuntime(session);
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
