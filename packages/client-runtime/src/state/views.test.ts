import { Atom, Registry } from "@effect-atom/atom";
import type { OrchestrationShellSnapshot } from "@kavri/contracts";
import { describe, expect, it } from "vitest";
import { scopeThread, scopeThreadShell } from "./keys.ts";
import { at, makeProjectShell, makeShell, makeThread, makeThreadShell } from "./testSupport.ts";
import { EMPTY_ENVIRONMENT_THREAD_STATE, type EnvironmentThreadState } from "./threadState.ts";
import {
  createEnvironmentProjectAtoms,
  createEnvironmentThreadDetailAtoms,
  createEnvironmentThreadShellAtoms,
  mergeEnvironmentThread,
} from "./views.ts";

const sources = () => {
  const catalog = Atom.make<ReadonlyArray<string>>(["env-1", "env-2"]);
  const snapshots = Atom.family((_id: string) => Atom.make<OrchestrationShellSnapshot | null>(null));
  return { catalog, snapshots, snapshot: (id: string) => snapshots(id) };
};

const shellWith = (threads: ReadonlyArray<ReturnType<typeof makeThreadShell>>) =>
  makeShell({ projects: [makeProjectShell("p1"), makeProjectShell("p2")], threads });

describe("thread shell views", () => {
  it("refresh only the changed thread's value when a thread is upserted with unchanged content", () => {
    const source = sources();
    const atoms = createEnvironmentThreadShellAtoms(source);
    const registry = Registry.make();
    const a = makeThreadShell({ id: "a", projectId: "p1" });
    const b = makeThreadShell({ id: "b", projectId: "p2" });
    registry.set(source.snapshots("env-1"), shellWith([a, b]));
    const seen = { refs: 0, byProject: 0, a: 0, b: 0, all: 0 };
    registry.subscribe(atoms.environmentThreadRefsAtom("env-1"), () => seen.refs++);
    registry.subscribe(atoms.threadRefsAtom, () => seen.all++);
    registry.subscribe(atoms.environmentThreadRefsByProjectAtom("env-1"), () => seen.byProject++);
    registry.subscribe(atoms.threadShellAtom({ environmentId: "env-1", threadId: "a" }), () => seen.a++);
    registry.subscribe(atoms.threadShellAtom({ environmentId: "env-1", threadId: "b" }), () => seen.b++);
    const refsBefore = registry.get(atoms.environmentThreadRefsAtom("env-1"));
    const byProjectBefore = registry.get(atoms.environmentThreadRefsByProjectAtom("env-1")).get("p1");
    registry.get(atoms.threadRefsAtom);
    registry.get(atoms.threadShellAtom({ environmentId: "env-1", threadId: "a" }));
    registry.get(atoms.threadShellAtom({ environmentId: "env-1", threadId: "b" }));
    Object.assign(seen, { refs: 0, byProject: 0, a: 0, b: 0, all: 0 });

    registry.set(source.snapshots("env-1"), shellWith([{ ...a }, b]));

    expect(seen).toEqual({ refs: 0, byProject: 0, a: 1, b: 0, all: 0 });
    expect(registry.get(atoms.environmentThreadRefsAtom("env-1"))).toBe(refsBefore);
    expect(registry.get(atoms.environmentThreadRefsByProjectAtom("env-1")).get("p1")).toBe(byProjectBefore);
  });

  it("list a project given twice once, project by project, skipping references without shells", () => {
    const source = sources();
    const atoms = createEnvironmentThreadShellAtoms(source);
    const registry = Registry.make();
    registry.set(
      source.snapshots("env-1"),
      shellWith([
        makeThreadShell({ id: "a", projectId: "p1" }),
        makeThreadShell({ id: "b", projectId: "p2" }),
        makeThreadShell({ id: "c", projectId: "p1" }),
      ]),
    );
    const p1 = { environmentId: "env-1", projectId: "p1" };
    const p2 = { environmentId: "env-1", projectId: "p2" };
    const gone = { environmentId: "env-2", projectId: "p1" };
    const list = registry.get(atoms.threadShellsForProjectRefsAtom([p2, p1, gone, p1]));
    expect(list.map((thread) => thread.id)).toEqual(["b", "a", "c"]);
    expect(list[0]).toMatchObject({ environmentId: "env-1" });
  });

  it("yield null and leave the thread out when its environment has no snapshot", () => {
    const source = sources();
    const atoms = createEnvironmentThreadShellAtoms(source);
    const registry = Registry.make();
    registry.set(source.snapshots("env-1"), shellWith([makeThreadShell({ id: "a" })]));
    expect(registry.get(atoms.threadShellAtom({ environmentId: "env-2", threadId: "a" }))).toBeNull();
    expect(registry.get(atoms.threadShellsAtom).map((thread) => `${thread.environmentId}/${thread.id}`)).toEqual([
      "env-1/a",
    ]);
  });

  it("scope projects and follow catalog order across environments", () => {
    const source = sources();
    const atoms = createEnvironmentProjectAtoms(source);
    const registry = Registry.make();
    registry.set(source.snapshots("env-2"), makeShell({ projects: [makeProjectShell("x")] }));
    registry.set(source.snapshots("env-1"), makeShell({ projects: [makeProjectShell("y")] }));
    expect(registry.get(atoms.projectsAtom).map((project) => `${project.environmentId}/${project.id}`)).toEqual([
      "env-1/y",
      "env-2/x",
    ]);
    expect(registry.get(atoms.projectAtom({ environmentId: "env-2", projectId: "x" }))?.title).toBe("Project x");
  });
});

describe("mergeEnvironmentThread", () => {
  const detailAt = (updatedAt: string) =>
    scopeThread(
      "env-1",
      makeThread({
        updatedAt,
        title: "Old title",
        branch: "old-branch",
        session: { threadId: "thread-1", status: "running", providerName: "claude", runtimeMode: "full-access", activeTurnId: "t2", lastError: null, updatedAt },
        latestTurn: { turnId: "t2", state: "running", requestedAt: updatedAt, startedAt: updatedAt, completedAt: null, assistantMessageId: null },
      }),
    );
  const shellAt = (updatedAt: string) =>
    scopeThreadShell("env-1", makeThreadShell({ updatedAt, title: "New title", branch: "new-branch", session: null, latestTurn: null }));

  it.each([
    ["an older shell: the detail's session and turn, the shell's title and branch", at(1), at(5), "running"],
    ["an equal shell: everything from the shell", at(5), at(5), null],
  ])("takes from %s", (_name, shellTime, detailTime, sessionStatus) => {
    const merged = mergeEnvironmentThread(detailAt(detailTime), shellAt(shellTime));
    expect(merged).toMatchObject({ title: "New title", branch: "new-branch" });
    expect(merged?.session?.status ?? null).toBe(sessionStatus);
    expect(merged?.updatedAt).toBe(sessionStatus ? detailTime : shellTime);
  });

  it("returns the detail unchanged when the shell belongs to another thread", () => {
    const detail = detailAt(at(1));
    expect(mergeEnvironmentThread(detail, scopeThreadShell("env-2", makeThreadShell()))).toBe(detail);
    expect(mergeEnvironmentThread(detail, null)).toBe(detail);
  });
});

describe("thread detail views", () => {
  it("keep field values while their members are unchanged", () => {
    const states = Atom.family((_key: string) => Atom.make<EnvironmentThreadState>(EMPTY_ENVIRONMENT_THREAD_STATE));
    const atoms = createEnvironmentThreadDetailAtoms((environmentId, threadId) => states(`${environmentId}/${threadId}`));
    const registry = Registry.make();
    const ref = { environmentId: "env-1", threadId: "thread-1" };
    expect(registry.get(atoms.messagesAtom(ref))).toEqual([]);
    expect(registry.get(atoms.detailAtom(ref))).toBeNull();
    const thread = makeThread();
    registry.set(states("env-1/thread-1"), { data: thread, status: "live", error: undefined, page: undefined });
    const checkpoints = registry.get(atoms.checkpointsAtom(ref));
    let checkpointChanges = 0;
    registry.subscribe(atoms.checkpointsAtom(ref), () => checkpointChanges++);
    registry.set(states("env-1/thread-1"), {
      data: { ...thread, title: "Renamed" },
      status: "live",
      error: undefined,
      page: undefined,
    });
    expect(registry.get(atoms.detailAtom(ref))).toMatchObject({ environmentId: "env-1", title: "Renamed" });
    expect(registry.get(atoms.checkpointsAtom(ref))).toBe(checkpoints);
    expect(checkpointChanges).toBe(0);
    expect(registry.get(atoms.statusAtom(ref))).toBe("live");
  });
});
