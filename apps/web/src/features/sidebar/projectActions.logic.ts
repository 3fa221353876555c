// The words and rules of the project settings dialog: the removal question, the grouping rule of a member, and the
// order in which members are removed.
import type { SidebarProjectGroupingMode } from "@kavri/contracts";

export type GroupingRuleChoice = SidebarProjectGroupingMode | "inherit";

export const GROUPING_RULE_OPTIONS: ReadonlyArray<{ readonly value: GroupingRuleChoice; readonly label: string }> = [
  { value: "inherit", label: "Use global default" },
  { value: "repository", label: "Group by repository" },
  { value: "repository_path", label: "Group by repository path" },
  { value: "separate", label: "Keep separate" },
];

const MODE_LABELS: Record<SidebarProjectGroupingMode, string> = {
  repository: "Group by repository",
  repository_path: "Group by repository path",
  separate: "Keep separate",
};

/** The label the select shows for a choice; "inherit" names the global mode it falls back to. */
export const groupingRuleLabel = (choice: GroupingRuleChoice, globalMode: SidebarProjectGroupingMode): string =>
  choice === "inherit" ? `Default (${MODE_LABELS[globalMode]})` : MODE_LABELS[choice];

/** The overrides with the member's key set to the mode, or removed for "inherit". */
export const applyGroupingRule = (
  overrides: Readonly<Record<string, SidebarProjectGroupingMode>>,
  key: string,
  choice: GroupingRuleChoice,
): Record<string, SidebarProjectGroupingMode> => {
  const next = { ...overrides };
  if (choice === "inherit") delete next[key];
  else next[key] = choice;
  return next;
};

export interface RemovedProjectMember {
  readonly title: string;
  readonly workspaceRoot: string;
  readonly environmentLabel: string | null;
}

/** The native question asked before removing some or all members of a project group. */
export const projectRemovalConfirmMessage = (input: {
  readonly label: string;
  readonly members: ReadonlyArray<RemovedProjectMember>;
  readonly threadCount: number;
  readonly wholeGroup: boolean;
}): string => {
  const location =
    input.members.length === 1
      ? [`Path: ${input.members[0]!.workspaceRoot}`, ...(input.members[0]!.environmentLabel ? [`Environment: ${input.members[0]!.environmentLabel}`] : [])]
      : [`This removes ${input.members.length} grouped project entries.`];
  const scope = input.wholeGroup ? "This removes only the project entries, not the files on disk." : "Other entries in this grouped project are unaffected.";
  if (input.threadCount > 0) {
    return [
      `Remove project "${input.label}" and delete its ${input.threadCount} thread${input.threadCount === 1 ? "" : "s"}?`,
      ...location,
      "This permanently clears conversation history for those threads.",
      scope,
      "This action cannot be undone.",
    ].join("\n");
  }
  return [`Remove project "${input.label}"?`, ...location, scope].join("\n");
};

export type MemberRemovalOutcome = { readonly ok: true } | { readonly ok: false; readonly interrupted: boolean; readonly error?: unknown };

/**
 * Removes members one after another. Whether the route must leave a member is decided before its removal; on the
 * first failure the rest stay, and the route still leaves when an earlier, removed member required it.
 */
export const removeProjectMembers = async <M>(input: {
  readonly members: ReadonlyArray<M>;
  readonly routeLeaves: (member: M) => boolean;
  readonly remove: (member: M) => Promise<MemberRemovalOutcome>;
  readonly removed: (member: M) => void;
}): Promise<{ readonly failedMember: M | null; readonly failure: MemberRemovalOutcome | null; readonly navigateHome: boolean }> => {
  let navigateHome = false;
  for (const member of input.members) {
    const leaves = input.routeLeaves(member);
    const outcome = await input.remove(member);
    if (!outcome.ok) return { failedMember: member, failure: outcome, navigateHome };
    input.removed(member);
    navigateHome ||= leaves;
  }
  return { failedMember: null, failure: null, navigateHome };
};
