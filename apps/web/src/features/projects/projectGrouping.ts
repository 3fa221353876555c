// The project entries of the sidebar and of the project pickers: each entry is a group of projects (one repository
// on several machines, say) shown as one, carrying its representative's fields.
import { buildProjectGroups, type GroupableProject, type ProjectGroupingSettings, type ScopedProjectRef } from "@kavri/client-runtime";

export type SidebarProjectMember<P extends GroupableProject> = P & { readonly environmentLabel: string | null };

export type SidebarProjectSnapshot<P extends GroupableProject = GroupableProject> = P & {
  readonly projectKey: string;
  readonly displayName: string;
  readonly memberProjects: ReadonlyArray<SidebarProjectMember<P>>;
  readonly memberProjectRefs: ReadonlyArray<ScopedProjectRef>;
};

export interface SidebarProjectPickerEntry<P extends GroupableProject = GroupableProject> {
  readonly group: SidebarProjectSnapshot<P>;
  readonly targetProject: SidebarProjectMember<P>;
  readonly isPreferred: boolean;
}

const sameProject = (a: { environmentId: string; id: string }, b: { environmentId: string; id: string }): boolean =>
  a.environmentId === b.environmentId && a.id === b.id;

export const buildSidebarProjectSnapshots = <P extends GroupableProject>(input: {
  readonly projects: ReadonlyArray<P>;
  readonly settings: ProjectGroupingSettings;
  readonly primaryEnvironmentId: string | null;
  readonly resolveEnvironmentLabel: (environmentId: string) => string | null;
}): Array<SidebarProjectSnapshot<P>> =>
  buildProjectGroups({ projects: input.projects, settings: input.settings, preferredEnvironmentId: input.primaryEnvironmentId }).map(
    (group) => {
      const memberProjects = group.members.map((member) => ({
        ...member.project,
        environmentLabel: input.resolveEnvironmentLabel(member.project.environmentId),
      }));
      const base = memberProjects.find((member) => sameProject(member, group.representative)) ?? memberProjects[0]!;
      const { environmentLabel: _label, ...fields } = base;
      return {
        ...(fields as unknown as P),
        projectKey: group.key,
        displayName: group.label,
        memberProjects,
        memberProjectRefs: group.memberProjectRefs,
      };
    },
  );

export const buildSidebarProjectPickerEntries = <P extends GroupableProject>(input: {
  readonly groups: ReadonlyArray<SidebarProjectSnapshot<P>>;
  readonly preferredProjectRef: ScopedProjectRef | null;
}): Array<SidebarProjectPickerEntry<P>> => {
  const preferred = input.preferredProjectRef;
  const entries: Array<SidebarProjectPickerEntry<P>> = [];
  for (const group of input.groups) {
    if (group.memberProjects.length === 0) continue;
    const isPreferred =
      preferred !== null &&
      group.memberProjectRefs.some((ref) => ref.environmentId === preferred.environmentId && ref.projectId === preferred.projectId);
    let target: SidebarProjectMember<P> | undefined;
    if (isPreferred) {
      target =
        group.memberProjects.find((member) => member.environmentId === preferred.environmentId && member.id === preferred.projectId) ??
        group.memberProjects.find((member) => member.environmentId === preferred.environmentId);
    }
    target ??= group.memberProjects.find((member) => sameProject(member, group)) ?? group.memberProjects[0]!;
    entries.push({ group, targetProject: target, isPreferred });
  }
  const firstPreferred = entries.findIndex((entry) => entry.isPreferred);
  if (firstPreferred > 0) entries.unshift(...entries.splice(firstPreferred, 1));
  return entries;
};
