import { describe, expect, test } from "vitest";
import { draftLandingView, isInAppClick, pickMostRecentProject, type HomeProject, type HomeThread } from "./home.logic.ts";

const project = (environmentId: string, id: string, title: string, updatedAt = "2026-01-01T00:00:00.000Z"): HomeProject => ({
  environmentId,
  id,
  title,
  createdAt: "2026-01-01T00:00:00.000Z",
  updatedAt,
});
const thread = (environmentId: string, projectId: string, id: string, latestUserMessageAt: string | null, updatedAt = "2026-01-02T00:00:00.000Z"): HomeThread =>
  ({ environmentId, projectId, id, createdAt: "2026-01-01T00:00:00.000Z", updatedAt, latestUserMessageAt }) as unknown as HomeThread;

describe("the landing's project", () => {
  const projects = [project("laptop", "p-1", "Ledger"), project("server", "p-2", "Atlas"), project("server", "p-3", "Zephyr", "2026-03-01T00:00:00.000Z")];

  test("none until every environment's shell has arrived", () => {
    expect(pickMostRecentProject({ bootstrapped: false, projects, threads: [] })).toBeNull();
  });

  test("none without projects", () => {
    expect(pickMostRecentProject({ bootstrapped: true, projects: [], threads: [] })).toBeNull();
  });

  test("across environments, the project whose thread has the newest user message wins over newer thread updates", () => {
    const threads = [
      thread("laptop", "p-1", "t-1", "2026-02-10T00:00:00.000Z", "2026-02-10T00:00:00.000Z"),
      // updated later (an answer streamed in), but its user wrote earlier
      thread("server", "p-2", "t-2", "2026-02-01T00:00:00.000Z", "2026-02-20T00:00:00.000Z"),
    ];
    expect(pickMostRecentProject({ bootstrapped: true, projects: projects.slice(0, 2), threads })).toEqual({ environmentId: "laptop", projectId: "p-1" });
  });

  test("a project without threads is dated by its own update; ties go by title, then environment, then id", () => {
    expect(pickMostRecentProject({ bootstrapped: true, projects, threads: [] })).toEqual({ environmentId: "server", projectId: "p-3" });
    const same = [project("b", "p-9", "Same"), project("a", "p-8", "Same"), project("a", "p-7", "Same")];
    expect(pickMostRecentProject({ bootstrapped: true, projects: same, threads: [] })).toEqual({ environmentId: "a", projectId: "p-7" });
  });
});

test.each([
  [{ bootstrapped: false, hasProject: false, failed: false }, "nothing"],
  [{ bootstrapped: true, hasProject: false, failed: false }, "welcome"],
  [{ bootstrapped: true, hasProject: true, failed: false }, "nothing"],
  [{ bootstrapped: true, hasProject: true, failed: true }, "failed"],
])("the landing shows %o as %s", (input, view) => {
  expect(draftLandingView(input)).toBe(view);
});

test.each([
  [{ button: 0, metaKey: false, ctrlKey: false, shiftKey: false, defaultPrevented: false }, true],
  [{ button: 0, metaKey: true, ctrlKey: false, shiftKey: false, defaultPrevented: false }, false],
  [{ button: 0, metaKey: false, ctrlKey: true, shiftKey: false, defaultPrevented: false }, false],
  [{ button: 0, metaKey: false, ctrlKey: false, shiftKey: true, defaultPrevented: false }, false],
  [{ button: 1, metaKey: false, ctrlKey: false, shiftKey: false, defaultPrevented: false }, false],
])("a link click %o stays in the interface: %s", (event, inApp) => {
  expect(isInAppClick(event)).toBe(inApp);
});
