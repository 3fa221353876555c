import { OrchestrationShellSnapshot, ServerConfig } from "@kavri/contracts";
import { Effect, ParseResult, Schema } from "effect";
import { describe, expect, test } from "vitest";
import { makeRecordReader } from "./recordReader.ts";

const thread = (index: number, extra: Record<string, unknown> = {}) => ({
  id: `thread-${index}`,
  projectId: "project-1",
  title: `Thread ${index}`,
  modelSelection: { instanceId: "claude", model: "sonnet" },
  runtimeMode: "full-access",
  interactionMode: "default",
  branch: null,
  worktreePath: null,
  latestTurn: null,
  createdAt: "2026-01-01T00:00:00.000Z",
  updatedAt: "2026-01-01T00:00:00.000Z",
  archivedAt: null,
  settledOverride: null,
  settledAt: null,
  session: null,
  latestUserMessageAt: null,
  hasPendingApprovals: false,
  hasPendingUserInput: false,
  hasActionableProposedPlan: false,
  ...extra,
});

const shell = (threads: ReadonlyArray<unknown>, projectExtra: Record<string, unknown> = {}) => ({
  snapshotSequence: 7,
  projects: [
    {
      id: "project-1",
      title: "Project 1",
      workspaceRoot: "/home/me/p1",
      defaultModelSelection: null,
      scripts: [],
      createdAt: "2026-01-01T00:00:00.000Z",
      updatedAt: "2026-01-01T00:00:00.000Z",
      ...projectExtra,
    },
  ],
  threads,
  updatedAt: "2026-01-01T00:00:00.000Z",
});

const library = Schema.decodeUnknownSync(OrchestrationShellSnapshot);
let libraryDecodes = 0;
const reader = makeRecordReader(OrchestrationShellSnapshot, { onLibraryDecode: () => libraryDecodes++ });
const outcome = (decode: (input: unknown) => unknown, input: unknown) => {
  try {
    return { value: decode(input) };
  } catch (error) {
    return { error: String(error) };
  }
};

describe("record reader", () => {
  // Each input is read by the reader and by the schema library: the same value, or the same refusal.
  test.each([
    ["a plain shell", shell([thread(1), thread(2)])],
    ["an empty shell", shell([])],
    ["texts the schema trims", shell([thread(1, { title: "  Spaced title  " })], { title: " Project 1 " })],
    ["keys the schema does not name are left out", shell([thread(1, { unknownField: 1 })], { extra: "x" })],
    ["optional fields present", shell([thread(1, { pinnedAt: "2026-01-02T00:00:00.000Z", agents: [], backgroundLiveness: "working" })])],
    ["optional fields null", shell([thread(1, { pinnedAt: null, planProgress: null, workingPhase: null })])],
    ["a model selection with options", shell([], { defaultModelSelection: { instanceId: "codex", model: "gpt", options: { effort: "high" } } })],
    ["a plan in progress", shell([thread(1, { planProgress: { step: "Write tests", completedSteps: 1, totalSteps: 3 } })])],
    ["a thread title that is empty", shell([thread(1, { title: "   " })])],
    ["a negative sequence", { ...shell([]), snapshotSequence: -1 }],
    ["a fractional sequence", { ...shell([]), snapshotSequence: 1.5 }],
    ["a runtime mode not known", shell([thread(1, { runtimeMode: "anything" })])],
    ["a required field missing", shell([(({ title: _title, ...rest }) => rest)(thread(1))])],
    ["an optional field undefined", shell([thread(1, { pinnedAt: undefined })])],
    ["threads not a list", { ...shell([]), threads: {} }],
    ["a thread that is a list", shell([[1, 2]])],
    ["a boolean given as text", shell([thread(1, { hasPendingApprovals: "false" })])],
    ["not an object", "nonsense"],
    ["null", null],
  ])("%s", (_name, input) => {
    const expected = outcome(library, structuredClone(input));
    const actual = outcome(reader, structuredClone(input));
    expect(actual).toEqual(expected);
    if ("value" in expected) expect(actual.value).toStrictEqual(expected.value);
  });

  test("a valid shell is read without the library", () => {
    libraryDecodes = 0;
    reader(shell([thread(1, { title: " Spaced ", pinnedAt: null, agents: [] }), thread(2)], { defaultModelSelection: { instanceId: "codex", model: "gpt", options: { effort: "high" } } }));
    expect(libraryDecodes).toBe(0);
    expect(() => reader(shell([thread(1, { runtimeMode: "anything" })]))).toThrow();
    expect(libraryDecodes).toBe(1);
  });

  test("leaves its input as it was", () => {
    const input = shell([thread(1, { title: " Spaced " })]);
    const before = structuredClone(input);
    reader(input);
    expect(input).toStrictEqual(before);
  });

  test("a schema part it does not know goes through the library", () => {
    const WithDate = Schema.Struct({ at: Schema.Date, name: Schema.Trim });
    const read = makeRecordReader(WithDate);
    expect(read({ at: "2026-01-01T00:00:00.000Z", name: " a " })).toStrictEqual({ at: new Date("2026-01-01T00:00:00.000Z"), name: "a" });
    expect(() => read({ at: "not a date", name: "a" })).toThrow(/Expected DateFromString|Invalid Date|Expected/);
  });

  test("a transformation that needs effects goes through the library", () => {
    const Doubled = Schema.transformOrFail(Schema.Number, Schema.Number, {
      decode: (value) => Effect.succeed(value * 2).pipe(Effect.delay(0), Effect.flatMap((doubled) => ParseResult.succeed(doubled))),
      encode: (value) => ParseResult.succeed(value / 2),
    });
    const read = makeRecordReader(Schema.Struct({ n: Doubled }));
    // The library's synchronous decoder refuses an asynchronous transformation, and so does the reader.
    expect(() => read({ n: 2 })).toThrow();
  });

  test("a recursive schema reads through its suspension", () => {
    interface Node {
      readonly name: string;
      readonly children: ReadonlyArray<Node>;
    }
    const Node: Schema.Schema<Node> = Schema.Struct({
      name: Schema.String,
      children: Schema.Array(Schema.suspend(() => Node)),
    });
    const read = makeRecordReader(Node);
    const tree = { name: "a", children: [{ name: "b", children: [] }] };
    expect(read(tree)).toStrictEqual(tree);
    expect(() => read({ name: "a", children: [{ name: 1, children: [] }] })).toThrow();
  });

  test("the server configuration reads the same as through the library", () => {
    const read = makeRecordReader(ServerConfig);
    const input = { nonsense: true };
    expect(outcome(read, input)).toEqual(outcome(Schema.decodeUnknownSync(ServerConfig), input));
  });
});
