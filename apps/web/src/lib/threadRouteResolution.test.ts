import { describe, expect, it } from "vitest";
import {
  resolveActiveThreadRouteRef,
  resolveThreadRouteRenderState,
  resolveThreadRouteTarget,
  resolveUnknownThreadEnvironment,
} from "./threadRouteResolution.ts";

const ref = { environmentId: "env-a", threadId: "t-1" };

describe("thread route targets", () => {
  it.each([
    [{ environmentId: "env-a", threadId: "t-1" }, { kind: "server", threadRef: ref }],
    [{ environmentId: "", threadId: "t-1", draftId: "d-1" }, { kind: "draft", draftId: "d-1" }],
    [{ environmentId: "env-a" }, null],
    [{}, null],
  ])("%j resolves to %j", (params, expected) => {
    expect(resolveThreadRouteTarget(params)).toEqual(expected);
  });

  it("follows a draft to the thread it was promoted to", () => {
    const draft = { kind: "draft", draftId: "d-1" } as const;
    expect(resolveActiveThreadRouteRef(draft, { promotedTo: ref })).toEqual(ref);
    expect(resolveActiveThreadRouteRef(draft, null)).toBeNull();
  });
});

describe("thread route render state", () => {
  const base = { bootstrapComplete: true, shellExists: false, detailExists: false, detailDeleted: false, draftThreadExists: false };
  it.each([
    [{ ...base, bootstrapComplete: false }, "loading"],
    [{ ...base, detailExists: true }, "ready"],
    [{ ...base, draftThreadExists: true }, "ready"],
    [{ ...base, detailExists: true, detailDeleted: true }, "missing"],
    [{ ...base, shellExists: true }, "loading"],
    [base, "missing"],
  ] as const)("%j is %s", (input, expected) => {
    expect(resolveThreadRouteRenderState(input)).toBe(expected);
  });
});

describe("unknown thread environment", () => {
  const input = {
    catalogReady: true,
    knownEnvironmentIds: ["primary"],
    threadRef: { environmentId: "other-device", threadId: "t-1" },
    knownThreadRefs: [{ environmentId: "primary", threadId: "t-1" }],
    allEnvironmentsLoaded: true,
  };
  it("redirects to the environment holding the same thread", () => {
    expect(resolveUnknownThreadEnvironment(input)).toEqual({ kind: "redirect", environmentId: "primary" });
  });
  it("is known when the environment is catalogued, and waits for the catalog", () => {
    expect(resolveUnknownThreadEnvironment({ ...input, threadRef: ref, knownEnvironmentIds: ["env-a"] })).toEqual({ kind: "known" });
    expect(resolveUnknownThreadEnvironment({ ...input, catalogReady: false })).toEqual({ kind: "wait" });
  });
  it("waits over an empty catalog and until every snapshot is in; then the thread is missing", () => {
    const unknown = { ...input, knownThreadRefs: [] };
    expect(resolveUnknownThreadEnvironment({ ...unknown, knownEnvironmentIds: [] })).toEqual({ kind: "wait" });
    expect(resolveUnknownThreadEnvironment({ ...unknown, allEnvironmentsLoaded: false })).toEqual({ kind: "wait" });
    expect(resolveUnknownThreadEnvironment(unknown)).toEqual({ kind: "missing" });
  });
});
