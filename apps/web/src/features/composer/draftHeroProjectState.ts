// The project menu of the new-draft headline: the sidebar's project groups in the sidebar's order, the group of the
// active project first.
import type { GroupableProject, ProjectGroupingSettings, ScopedProjectRef } from "@kavri/client-runtime";
import type { SidebarProjectSortOrder } from "@kavri/contracts";
import {
  buildSidebarProjectPickerEntries,
  buildSidebarProjectSnapshots,
  type SidebarProjectPickerEntry,
  sortLogicalProjectsForSidebar,
} from "../projects/index.ts";

export interface DraftHeroProjectState<P extends GroupableProject = GroupableProject> {
  readonly projectPickerEntries: ReadonlyArray<SidebarProjectPickerEntry<P>>;
  readonly projectEntryByKey: ReadonlyMap<string, SidebarProjectPickerEntry<P>>;
  readonly activeProjectKey: string;
  readonly activeProjectDisplayName: string | null;
  readonly hasResolvedProject: boolean;
  readonly canChooseProject: boolean;
}

export function deriveDraftHeroProjectState<P extends GroupableProject>(input: {
  readonly projects: ReadonlyArray<P>;
  readonly groupingSettings: ProjectGroupingSettings;
  readonly primaryEnvironmentId: string | null;
  readonly resolveEnvironmentLabel: (environmentId: string) => string | null;
  readonly threads: Parameters<typeof sortLogicalProjectsForSidebar>[1];
  readonly sortOrder: SidebarProjectSortOrder;
  readonly activeProjectRef: ScopedProjectRef | null;
  readonly activeProjectTitle: string | null;
}): DraftHeroProjectState<P> {
  const groups = sortLogicalProjectsForSidebar(
    buildSidebarProjectSnapshots({
      projects: input.projects,
      settings: input.groupingSettings,
      primaryEnvironmentId: input.primaryEnvironmentId,
      resolveEnvironmentLabel: input.resolveEnvironmentLabel,
    }) as never,
    input.threads,
    input.sortOrder,
  ) as unknown as Parameters<typeof buildSidebarProjectPickerEntries<P>>[0]["groups"];
  const entries = buildSidebarProjectPickerEntries<P>({ groups, preferredProjectRef: input.activeProjectRef });
  const active = input.activeProjectRef;
  const activeEntry = active
    ? entries.find((entry) => entry.group.memberProjectRefs.some((ref) => ref.environmentId === active.environmentId && ref.projectId === active.projectId))
    : undefined;
  return {
    projectPickerEntries: entries,
    projectEntryByKey: new Map(entries.map((entry) => [entry.group.projectKey, entry])),
    activeProjectKey: activeEntry?.group.projectKey ?? "",
    activeProjectDisplayName: activeEntry?.group.displayName ?? input.activeProjectTitle,
    hasResolvedProject: input.activeProjectTitle !== null,
    canChooseProject: entries.length > 0,
  };
}

/** The headline's text parts around the project selector; "selector" marks where it sits. */
export function draftHeroHeadlineParts(state: Pick<DraftHeroProjectState, "hasResolvedProject" | "canChooseProject">): ReadonlyArray<string> {
  if (state.hasResolvedProject) return ["What should we build in", " ", "selector", "?"];
  if (state.canChooseProject) return ["selector", " to start"];
  return ["Add a project to start"];
}
