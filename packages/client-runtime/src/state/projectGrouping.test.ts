import { describe, expect, it } from "vitest";
import { createBrowseNavigationCoordinator, filterFilesystemBrowseEntries, getFilesystemBrowsePath } from "./filesystemBrowse.ts";
import {
  buildProjectGroups,
  deriveLogicalProjectKey,
  deriveLogicalProjectKeyFromRef,
  type GroupableProject,
  type ProjectGroupingSettings,
} from "./projectGrouping.ts";

const identity = (rootPath: string, extra: Record<string, string> = {}) => ({
  canonicalKey: "github.com/acme/app",
  locator: { source: "git-remote" as const, remoteName: "origin", remoteUrl: "git@github.com:acme/app.git" },
  rootPath,
  name: "app",
  ...extra,
});
const project = (
  environmentId: string,
  id: string,
  workspaceRoot: string,
  overrides: Partial<GroupableProject> = {},
): GroupableProject => ({
  environmentId,
  id,
  title: `Title ${id}`,
  workspaceRoot,
  repositoryIdentity: null,
  createdAt: "2026-01-01T00:00:00.000Z",
  updatedAt: "2026-01-01T00:00:00.000Z",
  ...overrides,
});
const settings = (mode: ProjectGroupingSettings["sidebarProjectGroupingMode"], overrides = {}): ProjectGroupingSettings => ({
  sidebarProjectGroupingMode: mode,
  sidebarProjectGroupingOverrides: overrides,
});

describe("project groups", () => {
  it('join one repository on two environments in mode "repository", labelled with the shared display name', () => {
    const laptop = project("laptop", "p1", "/home/me/app", { repositoryIdentity: identity("/home/me/app", { displayName: "acme/app" }) });
    const server = project("server", "p9", "C:\\src\\App", { repositoryIdentity: identity("C:\\src\\App", { displayName: "acme/app" }) });
    const groups = buildProjectGroups({ projects: [laptop, server], settings: settings("repository"), preferredEnvironmentId: "server" });
    expect(groups).toHaveLength(1);
    expect(groups[0]).toMatchObject({ key: "github.com/acme/app", label: "acme/app", representative: server });
    expect(groups[0]!.members.map((member) => member.physicalProjectKey)).toEqual(["laptop:/home/me/app", "server:c:\\src\\app"]);
  });

  it('key a subfolder by repository and relative path in mode "repository_path"', () => {
    const root = project("e", "root", "/repo", { repositoryIdentity: identity("/repo") });
    const sub = project("e", "sub", "/repo/packages/web/", { repositoryIdentity: identity("/repo") });
    const winSub = project("w", "winsub", "C:\\Repo\\Lib\\Core", { repositoryIdentity: identity("c:/repo") });
    const groups = buildProjectGroups({ projects: [root, sub, winSub], settings: settings("repository_path") });
    expect(groups.map((group) => group.key)).toEqual([
      "github.com/acme/app",
      "github.com/acme/app::packages/web",
      "github.com/acme/app::lib/core",
    ]);
    const outside = project("e", "x", "/elsewhere", { repositoryIdentity: identity("/repo") });
    expect(deriveLogicalProjectKey(outside, "repository_path")).toBe("github.com/acme/app");
  });

  it("keep one member per location, the freshest, while listing every reference", () => {
    const older = project("e", "a", "/work/app", { title: "Old", updatedAt: "2026-01-01T00:00:00.000Z" });
    const newer = project("e", "b", "/work/app/", { title: "New", updatedAt: "2026-02-01T00:00:00.000Z" });
    const [group, ...rest] = buildProjectGroups({ projects: [older, newer, older], settings: settings("repository") });
    expect(rest).toEqual([]);
    expect(group!.members.map((member) => member.project.id)).toEqual(["b"]);
    expect(group!.label).toBe("New");
    expect(group!.memberProjectRefs).toEqual([
      { environmentId: "e", projectId: "a" },
      { environmentId: "e", projectId: "b" },
    ]);
  });

  it("group without a repository identity by location, and honour a per-location override", () => {
    const plain = project("e", "a", "/x");
    expect(deriveLogicalProjectKey(plain, "repository")).toBe("e:/x");
    const withRepo = project("e", "b", "/repo", { repositoryIdentity: identity("/repo") });
    const groups = buildProjectGroups({
      projects: [withRepo, project("f", "c", "/repo", { repositoryIdentity: identity("/repo") })],
      settings: settings("repository", { "e:/repo": "separate" }),
    });
    expect(groups.map((group) => group.key)).toEqual(["e:/repo", "github.com/acme/app"]);
    expect(deriveLogicalProjectKeyFromRef({ environmentId: "e", projectId: "gone" }, null)).toBe("e:gone");
  });

  it("fall back to the repository name, then the representative's title, for the label", () => {
    const a = project("e1", "a", "/r", { repositoryIdentity: identity("/r", { displayName: "One" }) });
    const b = project("e2", "b", "/r", { repositoryIdentity: identity("/r", { displayName: "Two" }) });
    expect(buildProjectGroups({ projects: [a, b], settings: settings("repository") })[0]!.label).toBe("app");
  });
});

describe("file system browsing", () => {
  it("splits a browse query into directory, filter and parent", () => {
    expect(getFilesystemBrowsePath("/home/user/co", "linux")).toEqual({
      isBrowsing: true,
      directoryPath: "/home/user/",
      filterText: "co",
      parentPath: "/home/",
      canNavigateUp: true,
    });
    expect(getFilesystemBrowsePath("my project", "linux").isBrowsing).toBe(false);
    expect(getFilesystemBrowsePath("/home/", "linux", false).isBrowsing).toBe(false);
  });

  it("filters entries by prefix, hides dot entries unless asked and finds the exact one", () => {
    const entries = [{ name: "Code" }, { name: ".config" }, { name: "code" }, { name: "docs" }];
    expect(filterFilesystemBrowseEntries(entries, "co")).toEqual({ visible: [{ name: "Code" }, { name: "code" }], exact: null });
    expect(filterFilesystemBrowseEntries(entries, "code").exact).toEqual({ name: "code" });
    expect(filterFilesystemBrowseEntries(entries, ".").visible).toEqual([{ name: ".config" }]);
  });

  it("commits only the newest navigation", async () => {
    const coordinator = createBrowseNavigationCoordinator();
    const committed: Array<string> = [];
    let release!: () => void;
    const slow = coordinator.run(
      () => new Promise<string>((resolve) => (release = () => resolve("slow"))),
      (value) => committed.push(value),
    );
    const fast = coordinator.run(async () => "fast", (value) => committed.push(value));
    expect(await fast).toBe(true);
    release();
    expect(await slow).toBe(false);
    coordinator.invalidate();
    expect(committed).toEqual(["fast"]);
  });
});
