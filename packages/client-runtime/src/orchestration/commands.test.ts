import { describe, expect, it } from "vitest";
import {
  buildProjectCreateCommand,
  findExistingAddProject,
  getAddProjectInitialQuery,
  resolveAddProjectPath,
  stampCommand,
} from "./commands.ts";

describe("stampCommand", () => {
  const ids = () => {
    let next = 0;
    return () => `id-${next++}`;
  };
  const now = () => new Date("2026-05-06T07:08:09.010Z");

  it("fills in identity and, only for stamped types, the creation time; given values win", () => {
    const randomUUID = ids();
    expect(stampCommand("thread.pin", { threadId: "t", createdAt: "x" } as never, { randomUUID, now })).toEqual({
      type: "thread.pin",
      commandId: "id-0",
      threadId: "t",
    });
    expect(stampCommand("thread.session.stop", { threadId: "t" } as never, { randomUUID, now })).toEqual({
      type: "thread.session.stop",
      commandId: "id-1",
      threadId: "t",
      createdAt: "2026-05-06T07:08:09.010Z",
    });
    expect(
      stampCommand("thread.create", { commandId: "mine", createdAt: "2020-01-01T00:00:00.000Z", type: "bogus" } as never, { randomUUID, now }),
    ).toMatchObject({ type: "thread.create", commandId: "mine", createdAt: "2020-01-01T00:00:00.000Z" });
  });
});

describe("add project", () => {
  it.each([
    ["  ", null, "linux", { _tag: "error", message: "Enter a project path." }],
    ["C:\\x", null, "linux", { _tag: "error", message: "Windows-style paths are only supported on Windows environments." }],
    ["\\\\share\\x", null, "darwin", { _tag: "error", message: "Windows-style paths are only supported on Windows environments." }],
    ["C:\\x\\", null, "win32", { _tag: "path", path: "C:\\x" }],
    ["C:", null, "Windows", { _tag: "path", path: "C:\\" }],
    ["./sub", null, "linux", { _tag: "error", message: "Relative paths require an active project in this environment." }],
    ["./sub/", "/repo/app", "linux", { _tag: "path", path: "/repo/app/sub" }],
    ["/srv/code/", "/repo", "linux", { _tag: "path", path: "/srv/code" }],
  ])("%j from %j on %s", (raw, cwd, platform, expected) => {
    expect(resolveAddProjectPath(raw, cwd, platform)).toEqual(expected);
  });

  it.each([
    [undefined, "~/"],
    ["  ", "~/"],
    [" /srv ", "/srv/"],
    ["/home/me/code/", "/home/me/code/"],
    ["C:\\work", "C:\\work\\"],
  ])("starts browsing at the base directory %j as %j", (base, query) => {
    expect(getAddProjectInitialQuery(base)).toBe(query);
  });

  it("finds a project of the same environment by normalised path", () => {
    const projects = [
      { environmentId: "a", workspaceRoot: "C:\\Work\\App", id: 1 },
      { environmentId: "b", workspaceRoot: "/srv/app", id: 2 },
    ];
    expect(findExistingAddProject(projects, "a", "c:/work/app/")?.id).toBe(1);
    expect(findExistingAddProject(projects, "a", "/srv/app")).toBeUndefined();
  });

  it("titles a new project after the last directory of its root", () => {
    expect(
      buildProjectCreateCommand({ commandId: "c", projectId: "p", workspaceRoot: "/srv/my-app/", createdAt: "2026-01-01T00:00:00.000Z" }),
    ).toEqual({
      type: "project.create",
      commandId: "c",
      projectId: "p",
      title: "my-app",
      workspaceRoot: "/srv/my-app/",
      createWorkspaceRootIfMissing: true,
      defaultModelSelection: null,
      createdAt: "2026-01-01T00:00:00.000Z",
    });
    const model = { instanceId: "codex", model: "gpt-5.2" } as never;
    expect(
      buildProjectCreateCommand({ commandId: "c", projectId: "p", workspaceRoot: "/srv/a", createdAt: "2026-01-01T00:00:00.000Z", defaultModelSelection: model }),
    ).toMatchObject({ title: "a", defaultModelSelection: model });
  });
});
