import { describe, expect, it } from "vitest";
import type { DraftSessionState } from "./composerDraftState.ts";
import { draftRouteStep, threadHasStarted, threadRouteFinalizes } from "./draftPromotion.logic.ts";

const session = (promotedTo: DraftSessionState["promotedTo"] = null) => ({ environmentId: "e", threadId: "t", promotedTo }) as unknown as DraftSessionState;
const listed = { latestTurn: null, session: null, latestUserMessageAt: null };
const started = { ...listed, latestUserMessageAt: "2026-01-01T00:00:00.000Z" };

describe("a draft's promotion", () => {
  it("marks the draft once the server lists its thread, then opens the thread once it has started", () => {
    expect(draftRouteStep(session(), null)).toBe("none");
    expect(draftRouteStep(session(), listed)).toBe("mark-promoting");
    expect(draftRouteStep(session({ environmentId: "e", threadId: "t" } as never), listed)).toBe("none");
    expect(draftRouteStep(session(), started)).toBe("open-thread");
    expect(draftRouteStep(null, started)).toBe("none");
  });

  it("a thread has started with its first message, turn or session; the thread route finalises only then", () => {
    expect(threadHasStarted(listed)).toBe(false);
    expect(threadHasStarted({ ...listed, latestTurn: {} })).toBe(true);
    expect(threadHasStarted({ ...listed, session: {} })).toBe(true);
    expect(threadRouteFinalizes(session(), listed)).toBe(false);
    expect(threadRouteFinalizes(session(), started)).toBe(true);
    expect(threadRouteFinalizes(null, started)).toBe(false);
  });
});
