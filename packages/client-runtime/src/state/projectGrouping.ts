// Which projects of several environments the sidebar shows as one logical project: one repository on two machines,
// or folders of one repository, with the group's label and representative. Presentation stays in each client.
import type { ClientSettings, RepositoryIdentity, SidebarProjectGroupingMode } from "@kavri/contracts";
import { normalizeProjectPathForComparison } from "@kavri/shared";
import type { ScopedProjectRef } from "./keys.ts";

export interface ProjectGroupingSettings {
  readonly sidebarProjectGroupingMode: SidebarProjectGroupingMode;
  readonly sidebarProjectGroupingOverrides: Readonly<Record<string, SidebarProjectGroupingMode>>;
}

export const selectProjectGroupingSettings = (
  settings: Pick<ClientSettings, "sidebarProjectGroupingMode" | "sidebarProjectGroupingOverrides">,
): ProjectGroupingSettings => ({
  sidebarProjectGroupingMode: settings.sidebarProjectGroupingMode,
  sidebarProjectGroupingOverrides: settings.sidebarProjectGroupingOverrides,
});

/** The members of an environment's project the grouping reads. */
export interface GroupableProject {
  readonly environmentId: string;
  readonly id: string;
  readonly title: string;
  readonly workspaceRoot: string;
  readonly repositoryIdentity?: RepositoryIdentity | null;
  readonly createdAt?: string;
  readonly updatedAt?: string;
}

export interface ProjectGroupMember<P extends GroupableProject> {
  readonly physicalProjectKey: string;
  readonly project: P;
}

export interface ProjectGroup<P extends GroupableProject> {
  readonly key: string;
  readonly label: string;
  readonly representative: P;
  readonly members: ReadonlyArray<ProjectGroupMember<P>>;
  readonly memberProjectRefs: ReadonlyArray<ScopedProjectRef>;
}

export const derivePhysicalProjectKeyFromPath = (environmentId: string, path: string): string =>
  `${environmentId}:${normalizeProjectPathForComparison(path)}`;

export const derivePhysicalProjectKey = (project: Pick<GroupableProject, "environmentId" | "workspaceRoot">): string =>
  derivePhysicalProjectKeyFromPath(project.environmentId, project.workspaceRoot);

/** Overrides and the manual project order are stored per location. */
export const deriveProjectGroupingOverrideKey = derivePhysicalProjectKey;
export const getProjectOrderKey = derivePhysicalProjectKey;

export const resolveProjectGroupingMode = (
  project: Pick<GroupableProject, "environmentId" | "workspaceRoot">,
  settings: ProjectGroupingSettings,
): SidebarProjectGroupingMode =>
  settings.sidebarProjectGroupingOverrides[derivePhysicalProjectKey(project)] ?? settings.sidebarProjectGroupingMode;

/** The folder of the workspace inside its repository: "" at the root, undefined when it cannot be told. */
const repositoryRelativePath = (project: GroupableProject, identity: RepositoryIdentity): string | undefined => {
  const root = normalizeProjectPathForComparison(identity.rootPath?.trim() ?? "");
  const workspace = normalizeProjectPathForComparison(project.workspaceRoot);
  if (root === "" || workspace === "") return undefined;
  if (root === workspace) return "";
  const separator = root.includes("\\") ? "\\" : "/";
  const prefix = root.endsWith(separator) ? root : `${root}${separator}`;
  if (!workspace.startsWith(prefix)) return undefined;
  return workspace.slice(prefix.length).replaceAll("\\", "/");
};

export const deriveLogicalProjectKey = (
  project: GroupableProject,
  mode: SidebarProjectGroupingMode = "repository",
): string => {
  const physical = derivePhysicalProjectKey(project);
  if (mode === "separate") return physical;
  const identity = project.repositoryIdentity;
  if (!identity?.canonicalKey) return physical;
  if (mode === "repository") return identity.canonicalKey;
  const relative = repositoryRelativePath(project, identity);
  return relative === undefined || relative === "" ? identity.canonicalKey : `${identity.canonicalKey}::${relative}`;
};

export const deriveLogicalProjectKeyFromSettings = (project: GroupableProject, settings: ProjectGroupingSettings): string =>
  deriveLogicalProjectKey(project, resolveProjectGroupingMode(project, settings));

export const deriveLogicalProjectKeyFromRef = (
  ref: ScopedProjectRef,
  project: GroupableProject | null | undefined,
  mode?: SidebarProjectGroupingMode,
): string => (project ? deriveLogicalProjectKey(project, mode) : `${ref.environmentId}:${ref.projectId}`);

/** The one value all members agree on, or undefined when they name none or several. */
const sharedValue = (values: ReadonlyArray<string | undefined>): string | undefined => {
  const distinct = new Set(values.map((value) => value?.trim()).filter((value): value is string => !!value));
  return distinct.size === 1 ? [...distinct][0] : undefined;
};

export const deriveProjectGroupLabel = <P extends GroupableProject>(group: {
  readonly representative: P;
  readonly members: ReadonlyArray<ProjectGroupMember<P>>;
}): string => {
  const identities = group.members.map((member) => member.project.repositoryIdentity);
  return (
    sharedValue(identities.map((identity) => identity?.displayName)) ??
    sharedValue(identities.map((identity) => identity?.name)) ??
    group.representative.title
  );
};

const freshness = (project: GroupableProject): number => {
  for (const text of [project.updatedAt, project.createdAt]) {
    const ms = text === undefined ? Number.NaN : Date.parse(text);
    if (!Number.isNaN(ms)) return ms;
  }
  return 0;
};

const fresher = (a: GroupableProject, b: GroupableProject): boolean => {
  const fa = freshness(a);
  const fb = freshness(b);
  return fa !== fb ? fa > fb : a.id > b.id;
};

const freshest = <P extends GroupableProject>(projects: ReadonlyArray<P>): P | undefined =>
  projects.reduce<P | undefined>((best, project) => (best === undefined || fresher(project, best) ? project : best), undefined);

export const buildProjectGroups = <P extends GroupableProject>(input: {
  readonly projects: ReadonlyArray<P>;
  readonly settings: ProjectGroupingSettings;
  readonly preferredEnvironmentId?: string | null;
}): Array<ProjectGroup<P>> => {
  const byPhysical = new Map<string, Array<P>>();
  for (const project of input.projects) {
    const key = derivePhysicalProjectKey(project);
    const list = byPhysical.get(key);
    if (list) list.push(project);
    else byPhysical.set(key, [project]);
  }

  const groups = new Map<string, { members: Array<ProjectGroupMember<P>>; refs: Array<ScopedProjectRef> }>();
  const logicalOfPhysical = new Map<string, string>();
  for (const [physicalProjectKey, projects] of byPhysical) {
    const winner = freshest(projects)!;
    const identitySource = winner.repositoryIdentity
      ? winner
      : (freshest(projects.filter((project) => project.repositoryIdentity)) ?? winner);
    const logical = deriveLogicalProjectKey(identitySource, resolveProjectGroupingMode(winner, input.settings));
    logicalOfPhysical.set(physicalProjectKey, logical);
    let group = groups.get(logical);
    if (!group) {
      group = { members: [], refs: [] };
      groups.set(logical, group);
    }
    group.members.push({ physicalProjectKey, project: winner });
  }

  const seen = new Set<string>();
  for (const project of input.projects) {
    const refKey = `${project.environmentId}\u0000${project.id}`;
    if (seen.has(refKey)) continue;
    seen.add(refKey);
    const logical = logicalOfPhysical.get(derivePhysicalProjectKey(project))!;
    groups.get(logical)!.refs.push({ environmentId: project.environmentId, projectId: project.id });
  }

  return [...groups].map(([key, group]) => {
    const representative =
      group.members.find((member) => member.project.environmentId === input.preferredEnvironmentId)?.project ??
      group.members[0]!.project;
    const label =
      group.members.length === 1 ? representative.title : deriveProjectGroupLabel({ representative, members: group.members });
    return { key, label, representative, members: group.members, memberProjectRefs: group.refs };
  });
};
