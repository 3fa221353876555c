import { expect, test } from "vitest";
import { isPaginatedBranchesNextPagePending, shouldLoadNextBranchPageAfterScroll } from "./branchPagination.ts";
import { createDepsReactions } from "./depsReactions.ts";
import { shortcutModifierStateAfterKeyboardEvent, type ShortcutModifierState } from "./shortcutModifiers.ts";

test("a reaction whose dependencies did not change is not rerun; two schedules before the queue drains make one pass", () => {
  const queue: Array<() => void> = [];
  let value = 1;
  const runs: Array<string> = [];
  const reactions = createDepsReactions(
    [{ deps: () => [value], run: () => (runs.push(`run ${value}`), () => runs.push(`cleanup ${value}`)) }],
    (run) => queue.push(run),
  );
  reactions.schedule();
  reactions.schedule();
  expect(queue).toHaveLength(1);
  queue.shift()!();
  reactions.flush();
  value = 2;
  reactions.flush();
  reactions.dispose();
  reactions.flush();
  expect(runs).toEqual(["run 1", "cleanup 2", "run 2", "cleanup 2"]);
});

const none: ShortcutModifierState = { metaKey: false, ctrlKey: false, altKey: false, shiftKey: false };
const key = (type: string, name: string, flags: Partial<ShortcutModifierState> = {}) => ({ type, key: name, ...none, ...flags });

test("pressing and releasing Shift alone toggles only shiftKey; an ordinary key copies all four flags", () => {
  const down = shortcutModifierStateAfterKeyboardEvent(none, key("keydown", "Shift", { ctrlKey: true }));
  expect(down).toEqual({ ...none, shiftKey: true });
  expect(shortcutModifierStateAfterKeyboardEvent(down, key("keyup", "Shift"))).toEqual(none);
  expect(shortcutModifierStateAfterKeyboardEvent(none, key("keydown", "k", { metaKey: true, altKey: true }))).toEqual({
    ...none,
    metaKey: true,
    altKey: true,
  });
  expect(shortcutModifierStateAfterKeyboardEvent(none, key("keyup", "a"))).toBe(none);
});

test.each([
  [[{ waiting: false, value: 1 }, { waiting: true }], true],
  [[{ waiting: true }], false],
  [[{ waiting: false, value: 1 }, { waiting: true, value: 2 }], false],
])("next branch page pending for %j is %s", (pages, expected) => {
  expect(isPaginatedBranchesNextPagePending(pages)).toBe(expected);
});

test.each([
  [null, 500, 1000, 400, false],
  [400, 520, 1000, 400, true],
  [600, 500, 1000, 400, false],
  [300, 400, 1000, 400, false],
])("after a scroll from %s to %s (height %s, client %s) the next page loads: %s", (previous, top, height, client, expected) => {
  expect(shouldLoadNextBranchPageAfterScroll(previous, top, height, client)).toBe(expected);
});
