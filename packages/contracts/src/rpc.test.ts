import type { Rpc } from "@effect/rpc";
import { RpcSchema } from "@effect/rpc";
import { Schema } from "effect";
import { describe, expect, expectTypeOf, it } from "vitest";
import type { EnvironmentAuthorizationError } from "./auth.ts";
import {
  type OrchestrationGetTurnDiffError,
  type OrchestrationGetTurnDiffInput,
  type OrchestrationShellStreamItem,
  ORCHESTRATION_WS_METHODS,
  type ThreadTurnDiff,
} from "./orchestration.ts";
import * as Methods from "./rpc.ts";
import { INTERFACE_FRAMING_ONLY_WS_METHODS, WS_METHODS, WsRpcGroup, type WsRpcs } from "./rpc.ts";

type Kind = "unary" | "unary, no result" | "stream";

const definitions = [...WsRpcGroup.requests.values()];
const kindOf = (rpc: (typeof definitions)[number]): Kind =>
  RpcSchema.isStreamSchema(rpc.successSchema)
    ? "stream"
    : rpc.successSchema === Schema.Void
      ? "unary, no result"
      : "unary";
const byName = new Map<string, (typeof definitions)[number]>(definitions.map((rpc) => [rpc._tag, rpc]));
const keyOf = (method: string) => method.replace(/\.(.)/g, (_, letter: string) => letter.toUpperCase());

describe("socket method table", () => {
  it("has 116 methods: 16 streams and 14 without a result", () => {
    const kinds = definitions.map(kindOf);
    expect(definitions).toHaveLength(116);
    expect(kinds.filter((kind) => kind === "stream")).toHaveLength(16);
    expect(kinds.filter((kind) => kind === "unary, no result")).toHaveLength(14);
  });

  it.each<[string, Kind]>([
    ["orchestration.dispatchCommand", "unary"],
    ["orchestration.subscribeShell", "stream"],
    ["orchestration.subscribeThread", "stream"],
    ["orchestration.getArchivedShellSnapshot", "unary"],
    ["projects.searchEntries", "unary"],
    ["shell.openInEditor", "unary, no result"],
    ["vcs.init", "unary, no result"],
    ["git.runStackedAction", "stream"],
    ["subscribeVcsStatus", "stream"],
    ["terminal.write", "unary, no result"],
    ["previewAutomation.connect", "stream"],
    ["previewAutomation.focusHost", "unary, no result"],
    ["server.probe", "unary"],
    ["server.updateServerWithProgress", "stream"],
    ["server.reportHostPowerState", "unary, no result"],
    ["subscribeAuthAccess", "stream"],
    ["subscribeResourceTelemetry", "stream"],
    ["qlix.pollCodexLogin", "unary"],
    ["claudeCode.getModelCatalog", "unary"],
  ])("%s is %s", (name, kind) => {
    const rpc = byName.get(name);
    expect(rpc).toBeDefined();
    expect(kindOf(rpc!)).toBe(kind);
  });

  it("lists every non-orchestration method and the three unserved names under its key", () => {
    const named = Object.values(WS_METHODS);
    const unserved = ["projects.list", "projects.add", "projects.remove"];
    expect(named).toHaveLength(109);
    expect(new Set([...named, ...Object.values(ORCHESTRATION_WS_METHODS)])).toEqual(
      new Set([...byName.keys(), ...unserved]),
    );
    for (const [key, name] of Object.entries(WS_METHODS)) expect(key).toBe(keyOf(name));
    for (const name of unserved) expect(byName.has(name)).toBe(false);
  });

  it("names each definition after its method", () => {
    const exported = Methods as Record<string, unknown>;
    for (const [key, name] of Object.entries(WS_METHODS)) {
      if (!byName.has(name)) continue;
      expect(exported[`Ws${key[0]!.toUpperCase()}${key.slice(1)}Rpc`]).toBe(byName.get(name));
    }
    for (const [key, name] of Object.entries(ORCHESTRATION_WS_METHODS)) {
      expect(exported[`WsOrchestration${key[0]!.toUpperCase()}${key.slice(1)}Rpc`]).toBe(byName.get(name));
    }
  });

  it("lets every method fail for a missing scope", () => {
    const failure = { _tag: "EnvironmentAuthorizationError", message: "m", requiredScope: "terminal:operate" };
    for (const rpc of definitions) {
      const errorSchema = RpcSchema.isStreamSchema(rpc.successSchema) ? rpc.successSchema.failure : rpc.errorSchema;
      expect(Schema.decodeUnknownEither(errorSchema as Schema.Schema<unknown, unknown>)(failure)._tag, rpc._tag).toBe(
        "Right",
      );
    }
  });

  it("keeps six methods to the interface's framing", () => {
    expect(INTERFACE_FRAMING_ONLY_WS_METHODS).toEqual([
      "server.getSettings",
      "server.reportClientActivity",
      "server.reportHostPowerState",
      "subscribeVcsStatus",
      "subscribeServerConfig",
      "subscribeAuthAccess",
    ]);
  });

  it("gives no method a payload, result or failure of unknown type", () => {
    type IsAny<T> = 0 extends 1 & T ? true : false;
    type PayloadLeaks = { [R in WsRpcs as IsAny<Rpc.Payload<R>> extends true ? R["_tag"] : never]: R };
    type SuccessLeaks = { [R in WsRpcs as IsAny<Rpc.Success<R>> extends true ? R["_tag"] : never]: R };
    type ErrorLeaks = { [R in WsRpcs as IsAny<Rpc.Error<R>> extends true ? R["_tag"] : never]: R };
    expectTypeOf<keyof PayloadLeaks>().toEqualTypeOf<never>();
    expectTypeOf<keyof SuccessLeaks>().toEqualTypeOf<never>();
    expectTypeOf<keyof ErrorLeaks>().toEqualTypeOf<never>();
  });

  it("derives payload, result and failure types from the method name", () => {
    type TurnDiff = Rpc.ExtractTag<WsRpcs, "orchestration.getTurnDiff">;
    expectTypeOf<Rpc.Payload<TurnDiff>>().toEqualTypeOf<OrchestrationGetTurnDiffInput>();
    expectTypeOf<Rpc.Success<TurnDiff>>().toEqualTypeOf<ThreadTurnDiff>();
    expectTypeOf<Rpc.Error<TurnDiff>>().toEqualTypeOf<OrchestrationGetTurnDiffError | EnvironmentAuthorizationError>();
    type Shell = Rpc.ExtractTag<WsRpcs, "orchestration.subscribeShell">;
    expectTypeOf<Rpc.SuccessSchema<Shell>["success"]["Type"]>().toEqualTypeOf<OrchestrationShellStreamItem>();
  });
});
