import { describe, expect, it } from "vitest";
import { measureComposerFooterLayout, shouldUseCompactComposerFooter, wideComposerFooterMinWidth } from "./composerFooterLayout.ts";
import { isAwaitingUserReply, nextComposerConfettiStep } from "./composerFrame.shared.ts";
import { chooseComposerPrimaryAction, composerSendLabel, forceStopDelay, resolveComposerUnavailableCause } from "./composerPrimaryActions.logic.ts";
import { formatStashSnippet, formatStashStatus, moveStashHighlight, stashEmptyMenuText, stashTextFromPrompt } from "./composerStash.logic.ts";
import { draftHeroHeadlineParts } from "./draftHeroProjectState.ts";

describe("footer layout", () => {
  it.each([
    [700, false, { footerCompact: false, primaryActionsCompact: false }],
    [700, true, { footerCompact: true, primaryActionsCompact: true }],
    [619, false, { footerCompact: true, primaryActionsCompact: false }],
    [620, false, { footerCompact: false, primaryActionsCompact: false }],
    [780, true, { footerCompact: false, primaryActionsCompact: false }],
    [null, true, { footerCompact: false, primaryActionsCompact: false }],
  ])("%s px, answer controls %s", (width, wide, expected) => {
    expect(measureComposerFooterLayout(width, wide)).toEqual(expected);
  });

  it("an unknown width never compacts", () => {
    expect(shouldUseCompactComposerFooter(null, { hasWideActions: false })).toBe(false);
  });

  // Controls that need more than the form has compact the footer above the breakpoint; the primary actions still
  // follow the width alone.
  it.each([
    [700, false, 760, { footerCompact: true, primaryActionsCompact: false }],
    [760, false, 760, { footerCompact: false, primaryActionsCompact: false }],
    [759.5, false, 760, { footerCompact: false, primaryActionsCompact: false }],
    [700, false, 640, { footerCompact: false, primaryActionsCompact: false }],
    [600, false, 500, { footerCompact: true, primaryActionsCompact: false }],
    [800, true, 900, { footerCompact: true, primaryActionsCompact: false }],
    [700, true, 900, { footerCompact: true, primaryActionsCompact: true }],
    [null, false, 900, { footerCompact: false, primaryActionsCompact: false }],
  ])("%s px, answer controls %s, wide controls need %s px", (width, wide, need, expected) => {
    expect(measureComposerFooterLayout(width, wide, need)).toEqual(expected);
  });

  it("the wide footer's need is the form width plus its controls' shortfall, or less when they fit", () => {
    // Drawn wide in a 700 px form whose footer had 680 px of room: controls of 740 px need a 760 px form.
    expect(wideComposerFooterMinWidth({ formWidth: 700, footerRoom: 680, controlsWidth: 740 })).toBe(760);
    const fits = wideComposerFooterMinWidth({ formWidth: 700, footerRoom: 680, controlsWidth: 500 });
    expect(measureComposerFooterLayout(700, false, fits).footerCompact).toBe(false);
    expect(measureComposerFooterLayout(500, false, fits).footerCompact).toBe(true);
  });
});

describe("confetti steps", () => {
  const run = (steps: ReadonlyArray<{ isWorking: boolean; awaitingUserReply: boolean; latestTurnCompleted: boolean }>) => {
    let wasWorking = false;
    return steps.map((step) => {
      const next = nextComposerConfettiStep({ wasWorking, ...step });
      wasWorking = next.wasWorking;
      return next.scheduleBurst;
    });
  };

  it("a worked turn handed back completed schedules one burst; failed or stopped none", () => {
    const working = { isWorking: true, awaitingUserReply: false, latestTurnCompleted: false };
    expect(run([working, { isWorking: false, awaitingUserReply: true, latestTurnCompleted: true }])).toEqual([false, true]);
    expect(run([working, { isWorking: false, awaitingUserReply: true, latestTurnCompleted: false }])).toEqual([false, false]);
    // Never worked here (opened on a finished thread): no burst.
    expect(run([{ isWorking: false, awaitingUserReply: true, latestTurnCompleted: true }])).toEqual([false]);
  });

  it("working with no turn in progress (a checkpoint revert, a refused send) schedules none; a send answered by a turn does", () => {
    const settled = { isWorking: false, awaitingUserReply: true, latestTurnCompleted: true };
    const busyOnSettledTurn = { isWorking: true, awaitingUserReply: false, latestTurnCompleted: true };
    const turnRunning = { isWorking: true, awaitingUserReply: false, latestTurnCompleted: false };
    expect(run([busyOnSettledTurn, settled])).toEqual([false, false]);
    expect(run([busyOnSettledTurn, turnRunning, settled])).toEqual([false, false, true]);
  });

  it("awaiting the user: not working and something to answer or a settled latest turn", () => {
    const base = { isWorking: false, hasPendingApproval: false, hasPendingUserInput: false, hasLatestTurn: true, latestTurnSettled: true };
    expect(isAwaitingUserReply(base)).toBe(true);
    expect(isAwaitingUserReply({ ...base, isWorking: true, hasPendingApproval: true })).toBe(false);
    expect(isAwaitingUserReply({ ...base, hasLatestTurn: false, hasPendingUserInput: true })).toBe(true);
    expect(isAwaitingUserReply({ ...base, latestTurnSettled: false })).toBe(false);
  });
});

describe("primary action", () => {
  it.each([
    [{ hasPendingAction: true, isRunning: true, isConnecting: false }, "pending"],
    [{ hasPendingAction: false, isRunning: false, isConnecting: true }, "stop"],
    [{ hasPendingAction: false, isRunning: false, isConnecting: false }, "send"],
  ] as const)("%j → %s", (input, expected) => {
    expect(chooseComposerPrimaryAction(input)).toBe(expected);
  });

  const label = (overrides: Partial<Parameters<typeof composerSendLabel>[0]>) =>
    composerSendLabel({ unavailableCause: null, sendDisabledReason: null, isConnecting: false, isPreparingWorktree: false, isSendBusy: false, ...overrides });

  it("names the real cause of the unavailable state", () => {
    const cause = (environmentUnavailable: boolean, providerAvailable: boolean, projectSelectionRequired: boolean) =>
      resolveComposerUnavailableCause({ environmentUnavailable, providerAvailable, projectSelectionRequired });
    expect(label({ unavailableCause: cause(true, false, true) })).toBe("Environment disconnected");
    expect(label({ unavailableCause: cause(false, false, false) })).toBe("No provider available");
    expect(label({ unavailableCause: cause(false, true, true) })).toBe("Choose a project to start");
    expect(cause(false, true, false)).toBeNull();
  });

  it.each([
    [{ sendDisabledReason: "Messages loading", isSendBusy: true }, "Messages loading"],
    [{ isConnecting: true, isSendBusy: true }, "Connecting"],
    [{ isPreparingWorktree: true, isSendBusy: true }, "Preparing worktree"],
    [{ isSendBusy: true }, "Sending"],
    [{}, "Send message"],
  ])("%j reads %s", (overrides, expected) => {
    expect(label(overrides)).toBe(expected);
  });

  it("Force stop comes 8 s after the first Stop, at once when that has passed", () => {
    expect(forceStopDelay(1_000, 1_000)).toBe(8_000);
    expect(forceStopDelay(1_000, 6_000)).toBe(3_000);
    expect(forceStopDelay(1_000, 20_000)).toBe(0);
  });
});

describe("stash texts", () => {
  const entry = (prompt: string, attachments = 0, dropped: string[] = []) => ({
    prompt,
    attachments: Array.from({ length: attachments }, () => ({})),
    droppedImageNames: dropped,
  });

  it("snippets collapse whitespace and cut at 90 characters", () => {
    const long = "a".repeat(91);
    expect(formatStashSnippet(entry(long))).toBe(`${"a".repeat(90)}…`);
    expect(formatStashSnippet(entry("a".repeat(90)))).toBe("a".repeat(90));
    expect(formatStashSnippet(entry("  fix\n\n the   bug "))).toBe("fix the bug");
    expect(formatStashSnippet(entry("", 1, ["b.png"]))).toBe("(2 images)");
    expect(formatStashSnippet(entry("", 1))).toBe("(1 image)");
    expect(formatStashSnippet(entry(" "))).toBe("(empty)");
  });

  it("terminal-context placeholders never enter a stash", () => {
    expect(stashTextFromPrompt("look at \uFFFC and \uFFFC  ")).toBe("look at  and");
  });

  it.each([
    [{ pendingImageCount: 1, droppedImageNames: ["x"] }, "saving 1 image…"],
    [{ pendingImageCount: 0, droppedImageNames: ["x"], unreadableImageNames: ["y"] }, "2 images dropped"],
    [{ droppedImageNames: [] }, null],
  ])("status %j", (input, expected) => {
    expect(formatStashStatus(input)).toBe(expected);
  });

  it("the empty menu names the binding as the platform writes it", () => {
    expect(stashEmptyMenuText("Ctrl+S")).toBe("Nothing stashed yet. Press Ctrl+S with a prompt in the composer to stash it.");
    expect(stashEmptyMenuText("⌘S")).toBe("Nothing stashed yet. Press ⌘S with a prompt in the composer to stash it.");
  });

  it("the highlight wraps around and starts at either end", () => {
    const ids = ["a", "b", "c"];
    expect(moveStashHighlight(ids, null, "ArrowDown")).toBe("a");
    expect(moveStashHighlight(ids, null, "ArrowUp")).toBe("c");
    expect(moveStashHighlight(ids, "c", "ArrowDown")).toBe("a");
    expect(moveStashHighlight(ids, "a", "ArrowUp")).toBe("c");
    expect(moveStashHighlight([], "a", "ArrowUp")).toBeNull();
  });
});

describe("draft headline", () => {
  it.each([
    [{ hasResolvedProject: true, canChooseProject: true }, ["What should we build in", " ", "selector", "?"]],
    [{ hasResolvedProject: false, canChooseProject: true }, ["selector", " to start"]],
    [{ hasResolvedProject: false, canChooseProject: false }, ["Add a project to start"]],
  ])("%j", (state, parts) => {
    expect(draftHeroHeadlineParts(state)).toEqual(parts);
  });
});
