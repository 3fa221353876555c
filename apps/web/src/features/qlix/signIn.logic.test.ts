import { describe, expect, it } from "vitest";
import { runCodexSignIn, runVornSignIn, type CodexSignInCalls, type SignInNotice, type VornSignInCalls } from "./signIn.logic.ts";

/** A clock that moves only when the loop sleeps. */
const fakeClock = () => {
  let now = 1_000_000;
  const sleeps: number[] = [];
  return {
    now: () => now,
    sleep: async (ms: number) => {
      sleeps.push(ms);
      now += ms;
    },
    sleeps,
  };
};

type PollAnswer = Awaited<ReturnType<VornSignInCalls["poll"]>> | Error;

const vorn = (answers: ReadonlyArray<PollAnswer>, overrides: Partial<VornSignInCalls> = {}) => {
  const clock = fakeClock();
  const notices: SignInNotice[] = [];
  const linkedWith: string[] = [];
  const polled: string[] = [];
  let refetched = 0;
  let next = 0;
  const calls: VornSignInCalls = {
    ...clock,
    begin: async () => ({ url: "http://127.0.0.1:5/authorize", state: "s1" }),
    open: async () => Promise.reject(new Error("no browser")),
    poll: async (state) => {
      polled.push(state);
      const answer = answers[Math.min(next++, answers.length - 1)] ?? { status: "pending" };
      if (answer instanceof Error) throw answer;
      return answer;
    },
    link: async (token) => void linkedWith.push(token),
    notify: (notice) => void notices.push(notice),
    linked: () => void (refetched += 1),
    ...overrides,
  };
  return { calls, clock, notices, linkedWith, polled, refetched: () => refetched };
};

describe("the maker's sign-in", () => {
  it("waits through failed and pending polls, then links the row with the token", async () => {
    const run = vorn([new Error("socket closed"), { status: "pending" }, { status: "ready", accessToken: "at-1" }]);
    await runVornSignIn("Studio", run.calls);
    expect(run.polled).toEqual(["s1", "s1", "s1"]);
    expect(run.clock.sleeps).toEqual([1_500, 1_500, 1_500]);
    expect(run.linkedWith).toEqual(["at-1"]);
    expect(run.notices).toEqual([{ type: "success", title: "Studio is linked to QLIX" }]);
    expect(run.refetched()).toBe(1);
  });

  it.each<[string, PollAnswer, SignInNotice]>([
    ["a failed sign-in tells its error", { status: "failed", error: "vorn reported access_denied" }, { type: "error", title: "Vorn sign-in did not complete", description: "vorn reported access_denied" }],
    ["an unknown one asks to start again", { status: "unknown" }, { type: "error", title: "Vorn sign-in did not complete", description: "Start it again from Settings." }],
    ["ready without a token is not a success", { status: "ready" }, { type: "error", title: "Vorn sign-in did not complete", description: "Start it again from Settings." }],
  ])("%s", async (_case, answer, notice) => {
    const run = vorn([answer]);
    await runVornSignIn("Studio", run.calls);
    expect(run.notices).toEqual([notice]);
    expect(run.linkedWith).toEqual([]);
    expect(run.refetched()).toBe(0);
  });

  it("words a refused link and a refused start", async () => {
    const refused = vorn([{ status: "ready", accessToken: "at" }], { link: () => Promise.reject(new Error("Vorn did not link this machine: 403")) });
    await runVornSignIn("Studio", refused.calls);
    expect(refused.notices).toEqual([{ type: "error", title: "Could not link QLIX", description: "Vorn did not link this machine: 403" }]);
    expect(refused.refetched()).toBe(0);

    const notStarted = vorn([], { begin: () => Promise.reject(new Error("   ")) });
    await runVornSignIn("Studio", notStarted.calls);
    expect(notStarted.notices).toEqual([{ type: "error", title: "Could not start the Vorn sign-in", description: "The local server refused." }]);
    expect(notStarted.polled).toEqual([]);
  });

  it("gives up with a warning after five minutes of pending polls", async () => {
    const run = vorn([{ status: "pending" }]);
    await runVornSignIn("Studio", run.calls);
    expect(run.polled).toHaveLength(200);
    expect(run.notices).toEqual([{ type: "warning", title: "The Vorn sign-in timed out" }]);
  });
});

type CodexAnswer = Awaited<ReturnType<CodexSignInCalls["poll"]>> | Error;

const codex = (answers: ReadonlyArray<CodexAnswer>, overrides: Partial<CodexSignInCalls> = {}) => {
  const clock = fakeClock();
  const notices: SignInNotice[] = [];
  const prompts: Array<{ url: string; code: string }> = [];
  let polls = 0;
  let added = 0;
  const calls: CodexSignInCalls = {
    ...clock,
    begin: async () => ({ loginId: "l1", url: "https://auth.example/device", code: "ABCD-1234" }),
    open: async () => true,
    poll: async () => {
      const answer = answers[Math.min(polls++, answers.length - 1)] ?? { status: "pending" };
      if (answer instanceof Error) throw answer;
      return answer;
    },
    alive: () => true,
    waiting: (prompt) => void prompts.push(prompt),
    notify: (notice) => void notices.push(notice),
    added: () => void (added += 1),
    ...overrides,
  };
  return { calls, clock, notices, prompts, polls: () => polls, added: () => added };
};

describe("Codex's device-code sign-in", () => {
  it.each<[string, CodexAnswer, SignInNotice, number]>([
    ["a slot", { status: "ready", slot: 3 }, { type: "success", title: "Added Codex slot 3" }, 1],
    ["no slot", { status: "ready" }, { type: "success", title: "Added Codex slot" }, 1],
    ["a failure", { status: "failed", error: "codex login ended with exit code: 1" }, { type: "error", title: "The Codex sign-in did not complete", description: "codex login ended with exit code: 1" }, 0],
    ["a failure without text", { status: "failed" }, { type: "error", title: "The Codex sign-in did not complete", description: "Start it again." }, 0],
  ])("shows the address and code, polls every 2 s and ends on %s", async (_case, answer, notice, added) => {
    const run = codex([new Error("busy"), { status: "pending" }, answer]);
    await runCodexSignIn(run.calls);
    expect(run.prompts).toEqual([{ url: "https://auth.example/device", code: "ABCD-1234" }]);
    expect(run.clock.sleeps).toEqual([2_000, 2_000, 2_000]);
    expect(run.notices).toEqual([notice]);
    expect(run.added()).toBe(added);
  });

  it("stops without a notice when the row goes away or the deadline passes", async () => {
    let alive = true;
    const gone = codex([{ status: "pending" }], {
      poll: async () => {
        alive = false;
        return { status: "pending" };
      },
      alive: () => alive,
    });
    await runCodexSignIn(gone.calls);
    expect(gone.notices).toEqual([]);

    const late = codex([{ status: "pending" }]);
    await runCodexSignIn(late.calls);
    expect(late.polls()).toBe(450);
    expect(late.notices).toEqual([]);
  });

  it("tells a refused start and waits for nothing", async () => {
    const run = codex([], { begin: () => Promise.reject(new Error("Codex is not installed on this machine")) });
    await runCodexSignIn(run.calls);
    expect(run.notices).toEqual([{ type: "error", title: "Could not start the Codex sign-in", description: "Codex is not installed on this machine" }]);
    expect(run.prompts).toEqual([]);
  });
});
