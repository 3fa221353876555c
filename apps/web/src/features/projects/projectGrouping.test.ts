import { describe, expect, it } from "vitest";
import { buildSidebarProjectPickerEntries, buildSidebarProjectSnapshots } from "./projectGrouping";

const project = (environmentId: string, id: string, title: string, workspaceRoot: string) => ({
  environmentId, id, title, workspaceRoot, repositoryIdentity: null, createdAt: "2026-01-01T00:00:00.000Z", updatedAt: "2026-01-01T00:00:00.000Z",
});
const repoIdentity = { canonicalKey: "github.com/acme/app", locator: { source: "git-remote", remoteName: "origin", remoteUrl: "git@github.com:acme/app.git" }, displayName: "acme/app", provider: "github", owner: "acme", name: "app" };
const settings = { sidebarProjectGroupingMode: "repository", sidebarProjectGroupingOverrides: {} } as never;

describe("sidebar project snapshots", () => {
  const local = { ...project("local", "p1", "App", "/src/app"), repositoryIdentity: repoIdentity } as never;
  const remote = { ...project("remote", "p9", "App", "/home/me/app"), repositoryIdentity: repoIdentity } as never;
  const other = project("local", "p2", "Tools", "/src/tools");
  const snapshots = buildSidebarProjectSnapshots({
    projects: [remote, local, other],
    settings,
    primaryEnvironmentId: "local",
    resolveEnvironmentLabel: (environmentId) => (environmentId === "local" ? "This machine" : null),
  });

  it("groups one repository on two machines and takes the primary's fields", () => {
    expect(snapshots).toHaveLength(2);
    const [app] = snapshots;
    expect(app).toMatchObject({ environmentId: "local", id: "p1", workspaceRoot: "/src/app" });
    expect(app!.memberProjects.map((member) => [member.id, member.environmentLabel])).toEqual([["p9", null], ["p1", "This machine"]]);
    expect(app!.memberProjectRefs).toHaveLength(2);
  });

  it("moves the preferred group to the front and targets the preferred member", () => {
    const entries = buildSidebarProjectPickerEntries({ groups: snapshots, preferredProjectRef: { environmentId: "remote", projectId: "p9" } as never });
    expect(entries.map((entry) => [entry.group.id, entry.targetProject.id, entry.isPreferred])).toEqual([["p1", "p9", true], ["p2", "p2", false]]);
    const tools = buildSidebarProjectPickerEntries({ groups: snapshots, preferredProjectRef: { environmentId: "local", projectId: "p2" } as never });
    expect(tools.map((entry) => [entry.group.id, entry.targetProject.id, entry.isPreferred])).toEqual([["p2", "p2", true], ["p1", "p1", false]]);
  });
});
