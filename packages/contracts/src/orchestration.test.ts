import { Either, Schema } from "effect";
import { describe, expect, it } from "vitest";
import {
  ClientOrchestrationCommand,
  ModelSelection,
  ORCHESTRATION_EVENT_TYPES,
  ORCHESTRATION_WS_METHODS,
  OrchestrationEvent,
  OrchestrationRpcSchemas,
  type OrchestrationThreadActivity,
  TITLE_AND_REGENERATE_TITLE_MESSAGE,
  compareThreadActivities,
} from "./orchestration.ts";

const T = "2024-05-01T09:30:00.000Z";

describe("model selection", () => {
  it("never writes the legacy provider key", () => {
    const selection = Schema.decodeUnknownSync(ModelSelection)({ provider: "codex", model: " gpt-5.4 " });
    expect(Schema.encodeSync(ModelSelection)(selection)).toStrictEqual({ instanceId: "codex", model: "gpt-5.4" });
  });
});

describe("client commands", () => {
  const encode = Schema.encodeUnknownEither(ClientOrchestrationCommand);

  it("cannot encode an internal command for dispatch", () => {
    const internal = { type: "thread.revert.complete", commandId: "c1", threadId: "t1", turnCount: 1, createdAt: T };
    expect(Either.isLeft(encode(internal))).toBe(true);
  });

  it("refuses to send a title together with a regeneration request", () => {
    const result = encode({
      type: "thread.meta.update",
      commandId: "c1",
      threadId: "t1",
      title: "New",
      regenerateTitle: true,
    });
    expect(Either.isLeft(result) && result.left.message).toContain(TITLE_AND_REGENERATE_TITLE_MESSAGE);
  });

  it("trims identifiers and titles before they leave the interface", () => {
    const command = {
      type: "project.create",
      commandId: " c1 ",
      projectId: "p1",
      title: " App ",
      workspaceRoot: "/w",
      createdAt: T,
    };
    expect(Schema.encodeUnknownSync(ClientOrchestrationCommand)(command)).toEqual({
      ...command,
      commandId: "c1",
      title: "App",
    });
  });
});

describe("events", () => {
  it("has one member per event type, in the fixed order", () => {
    expect(ORCHESTRATION_EVENT_TYPES).toHaveLength(33);
    expect(OrchestrationEvent.members.map((member) => member.fields.type.literals[0])).toEqual([
      ...ORCHESTRATION_EVENT_TYPES,
    ]);
  });
});

describe("activity order", () => {
  const activity = (id: string, createdAt: string, sequence?: number): OrchestrationThreadActivity =>
    ({
      id,
      tone: "info",
      kind: "k",
      summary: "s",
      payload: null,
      turnId: null,
      createdAt,
      ...(sequence === undefined ? {} : { sequence }),
    }) as OrchestrationThreadActivity;

  it("orders by sequence, entries without one last, then by time, then by id", () => {
    const list = [
      activity("e", "2024-01-01T00:00:00.000Z"),
      activity("d", "2024-01-03T00:00:00.000Z", 2),
      activity("c", "2024-01-01T00:00:00.000Z"),
      activity("b", "2024-01-02T00:00:00.000Z", 1),
      activity("a", "2024-01-00T00:00:00.000Z"),
    ];
    expect([...list].sort(compareThreadActivities).map((entry) => entry.id)).toEqual(["b", "d", "a", "c", "e"]);
  });
});

describe("orchestration method schemas", () => {
  it("covers exactly the orchestration methods", () => {
    expect(Object.keys(OrchestrationRpcSchemas).sort()).toEqual(Object.keys(ORCHESTRATION_WS_METHODS).sort());
    expect(Object.values(ORCHESTRATION_WS_METHODS).every((name) => name.startsWith("orchestration."))).toBe(true);
  });
});
