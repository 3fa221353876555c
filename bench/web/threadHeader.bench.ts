import type { VcsStatusResult } from "@kavri/contracts";
// The reactive build: under Node the package resolves to its server build, whose memos never rerun.
import { createMemo, createRoot, createSignal } from "solid-js/dist/solid.js";
import { afterAll, bench, describe } from "vitest";
import { buildMenuItems, resolveQuickAction } from "../../apps/web/src/features/thread/header/gitActions.logic.ts";
import { buildBranchPickerItems, filterBranchPickerItems, CREATE_BRANCH_ITEM_PREFIX } from "../../apps/web/src/features/thread/header/refPicker.logic.ts";

// The ref picker's filter over 5,000 refs, one keystroke at a time.
const words = ["feature", "fix", "release", "main", "chore", "docs", "hotfix", "spike"];
const names = Array.from({ length: 5_000 }, (_, index) => `${words[index % words.length]}/${words[(index * 5) % words.length]}-${index}`);
const query = "release/fix-4";
let step = 0;

// The header's git control as it reads a status event: the quick action and the menu items, each a memo.
const status = (index: number): VcsStatusResult => ({
  isRepo: true,
  hasPrimaryRemote: true,
  isDefaultRef: false,
  refName: "feature",
  hasWorkingTreeChanges: index % 2 === 0,
  workingTree: { files: [{ path: `file-${index}.ts`, insertions: index, deletions: 0 }], insertions: index, deletions: 0 },
  hasUpstream: true,
  aheadCount: index % 3,
  behindCount: 0,
  pr: null,
});
let events = 0;
let reruns = 0;
const header = createRoot(() => {
  const [current, setCurrent] = createSignal(status(0));
  const quick = createMemo(() => {
    reruns++;
    return resolveQuickAction(current(), false, false, true);
  });
  const items = createMemo(() => {
    reruns++;
    return buildMenuItems(current(), false, true);
  });
  quick();
  items();
  return { push: (value: VcsStatusResult) => (setCurrent(value), quick(), items()) };
});

describe("thread header", () => {
  bench("ref picker: filter 5,000 refs for one keystroke", () => {
    step = (step % query.length) + 1;
    const typed = query.slice(0, step);
    const items = buildBranchPickerItems({ branchNames: names, trimmedQuery: typed, isSelectingWorktreeBase: false });
    filterBranchPickerItems({ items, normalizedQuery: typed.toLowerCase(), createBranchItemValue: `${CREATE_BRANCH_ITEM_PREFIX}${typed}` });
  });
  bench("git control: one status event (quick action and menu items)", () => {
    events++;
    header.push(status(events));
  });
});

afterAll(() => {
  if (events > 0) console.log(`thread header: ${(reruns - 2) / events} reruns of the git control's rules per status event (${events} events)`);
});
