import { Registry } from "@effect-atom/atom";
import { Cause, Exit } from "effect";
import { describe, expect, it } from "vitest";
import {
  createAtomCommandScheduler,
  createRuntimeCommand,
  runAtomCommand,
  type AtomCommandResult,
} from "./commands.ts";
import {
  InvalidScopedProjectRefCollectionKeyError,
  parseProjectKey,
  parseProjectRefCollectionKey,
  parseThreadKey,
  projectKey,
  projectRefCollectionKey,
  threadKey,
} from "./keys.ts";
import { flush } from "./testSupport.ts";

const deferred = <A>() => {
  let resolve!: (value: A) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<A>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
};

describe("scoped keys", () => {
  it("join with U+0000 and split only there, so ids may hold colons", () => {
    const key = threadKey({ environmentId: "env:a", threadId: "thread:1:x" });
    expect(key).toBe("env:a\u0000thread:1:x");
    expect(parseThreadKey(key)).toEqual({ environmentId: "env:a", threadId: "thread:1:x" });
    expect(parseProjectKey(projectKey({ environmentId: "e", projectId: "p:1" }))).toEqual({
      environmentId: "e",
      projectId: "p:1",
    });
  });

  it.each([
    [parseThreadKey, 'Invalid scoped thread atom key: "env:thread".', "InvalidScopedThreadKeyError"],
    [parseProjectKey, 'Invalid scoped project atom key: "env:thread".', "InvalidScopedProjectKeyError"],
  ])("refuse a key without U+0000 (%#)", (parse, message, tag) => {
    expect(() => parse("env:thread")).toThrow(message);
    try {
      parse("env:thread");
    } catch (error) {
      expect((error as { _tag: string })._tag).toBe(tag);
    }
  });

  it("round-trip project reference collections and refuse anything else", () => {
    const refs = [
      { environmentId: "e1", projectId: "p1" },
      { environmentId: "e2", projectId: "p:2" },
    ];
    expect(parseProjectRefCollectionKey(projectRefCollectionKey(refs))).toEqual(refs);
    for (const bad of ["{", '[["a"]]', '[["a",1]]', '{"a":1}']) {
      expect(() => parseProjectRefCollectionKey(bad)).toThrow(InvalidScopedProjectRefCollectionKeyError);
    }
  });
});

describe("command lanes", () => {
  it('"latest" runs A, then only the newest queued input, and hands it to every coalesced caller', async () => {
    const registry = Registry.make();
    const scheduler = createAtomCommandScheduler();
    const lane = { mode: "latest" as const, key: () => "k" };
    const started: Array<string> = [];
    const gates = new Map<string, ReturnType<typeof deferred<AtomCommandResult<string>>>>();
    const call = (input: string) =>
      scheduler.schedule(registry, lane, input, () => {
        started.push(input);
        const gate = deferred<AtomCommandResult<string>>();
        gates.set(input, gate);
        return gate.promise;
      });
    const a = call("A");
    const b = call("B");
    const c = call("C");
    await flush();
    expect(started).toEqual(["A"]);
    gates.get("A")!.resolve(Exit.succeed("A done"));
    await flush();
    expect(started).toEqual(["A", "C"]);
    gates.get("C")!.resolve(Exit.succeed("C done"));
    expect(await a).toEqual(Exit.succeed("A done"));
    expect(await b).toEqual(Exit.succeed("C done"));
    expect(await c).toEqual(Exit.succeed("C done"));
  });

  it('"serial" runs one at a time in call order and a failure does not block the next run', async () => {
    const registry = Registry.make();
    const scheduler = createAtomCommandScheduler();
    const lane = { mode: "serial" as const, key: (input: string) => input.slice(0, 1) };
    const order: Array<string> = [];
    const first = deferred<AtomCommandResult<string>>();
    const failing = scheduler.schedule(registry, lane, "x1", () => {
      order.push("x1");
      return first.promise;
    });
    const next = scheduler.schedule(registry, lane, "x2", async () => {
      order.push("x2");
      return Exit.succeed("x2");
    });
    const other = scheduler.schedule(registry, lane, "y1", async () => {
      order.push("y1");
      return Exit.succeed("y1");
    });
    await flush();
    expect(order).toEqual(["x1", "y1"]);
    first.reject(new Error("boom"));
    expect(Exit.isFailure(await failing)).toBe(true);
    expect(await next).toEqual(Exit.succeed("x2"));
    expect(await other).toEqual(Exit.succeed("y1"));
  });

  it('"singleFlight" shares the run in flight and starts afresh after it settles', async () => {
    const registry = Registry.make();
    const scheduler = createAtomCommandScheduler();
    const lane = { mode: "singleFlight" as const, key: () => "k" };
    let runs = 0;
    const run = async () => Exit.succeed(++runs);
    const [one, two] = await Promise.all([
      scheduler.schedule(registry, lane, 1, run),
      scheduler.schedule(registry, lane, 2, run),
    ]);
    expect(one).toBe(two);
    expect(await scheduler.schedule(registry, lane, 3, run)).toEqual(Exit.succeed(2));
  });

  it("keeps each value registry's lanes apart", async () => {
    const scheduler = createAtomCommandScheduler();
    const lane = { mode: "serial" as const, key: () => "k" };
    const gate = deferred<AtomCommandResult<number>>();
    void scheduler.schedule(Registry.make(), lane, 1, () => gate.promise);
    expect(await scheduler.schedule(Registry.make(), lane, 2, async () => Exit.succeed(2))).toEqual(Exit.succeed(2));
    gate.resolve(Exit.succeed(1));
  });
});

describe("runtime commands", () => {
  const reporter = () => {
    const lines: Array<string> = [];
    return { lines, error: (message: string) => void lines.push(`error ${message}`), warn: (message: string) => void lines.push(`warn ${message}`) };
  };

  it.each([
    ["a success reports nothing", () => async () => 5, [], "Success"],
    ["a rejection is a reported failure", () => async () => Promise.reject(new Error("no")), ["warn [atom-command] save failed"], "Fail"],
    [
      "a throw while building the operation is a reported defect",
      () => {
        throw new Error("bug");
      },
      ["error [atom-command] save defected"],
      "Die",
    ],
  ] as const)("%s", async (_name, execute, lines, kind) => {
    const registry = Registry.make();
    const command = createRuntimeCommand<number, number>({ label: "save", execute: execute as never });
    const log = reporter();
    const result = await runAtomCommand(registry, command, 1, {}, log);
    expect(log.lines).toEqual(lines);
    if (kind === "Success") expect(result).toEqual(Exit.succeed(5));
    else if (kind === "Fail") expect(Exit.isFailure(result) && Cause.isFailType(result.cause)).toBe(true);
    else expect(Exit.isFailure(result) && Cause.isDie(result.cause)).toBe(true);
  });

  it("reports nothing for an interruption", async () => {
    const registry = Registry.make();
    const log = reporter();
    const command = { label: "stop", run: async () => Exit.interrupt(undefined as never) };
    await runAtomCommand(registry, command as never, 1, {}, log);
    expect(log.lines).toEqual([]);
  });
});
