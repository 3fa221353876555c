import { describe, expect, it, vi } from "vitest";
import { buildLoadingThreadFromShell, deriveLockedProvider, startNewThreadForProject, threadHasStarted } from "./chatViewContext.logic.ts";

describe("thread started and locked provider", () => {
  it.each([
    [null, false],
    [{ latestTurn: null, messages: [], session: null }, false],
    [{ latestTurn: { turnId: "t" }, messages: [], session: null }, true],
    [{ latestTurn: null, messages: [{}], session: null }, true],
    [{ latestTurn: null, messages: [], session: { providerName: "codex" } }, true],
  ])("%o started: %s", (thread, started) => expect(threadHasStarted(thread)).toBe(started));

  it("a thread without turns, messages or session has no locked provider whatever is selected", () => {
    expect(deriveLockedProvider({ thread: { latestTurn: null, messages: [], session: null }, selectedProvider: "claudeAgent", threadProvider: "codex" })).toBeNull();
  });

  it.each([
    ["session first", "claudeAgent", "codex", "x", "claudeAgent"],
    ["an invalid session slug falls to the thread's", "9bad", "codex", "claudeAgent", "codex"],
    ["then the selection", null, "has space", "claudeAgent", "claudeAgent"],
    ["nothing valid", "", "", "-", null],
  ])("%s", (_name, session, threadProvider, selected, expected) => {
    expect(
      deriveLockedProvider({ thread: { latestTurn: {}, messages: [], session: { providerName: session } }, selectedProvider: selected, threadProvider }),
    ).toBe(expected);
  });
});

describe("loading stand-in and new thread", () => {
  it("keeps the shell and empties the history", () => {
    const thread = buildLoadingThreadFromShell({ id: "t", title: "Shell", deletedAt: "x" });
    expect(thread).toMatchObject({ id: "t", title: "Shell", messages: [], activities: [], checkpoints: [], proposedPlans: [], deletedAt: null });
  });

  it("starts the handler only with a project", () => {
    const handler = vi.fn(async () => undefined);
    expect(startNewThreadForProject(null, handler)).toBe(false);
    expect(startNewThreadForProject({ projectId: "p" }, handler)).toBe(true);
    expect(handler).toHaveBeenCalledOnce();
  });
});
