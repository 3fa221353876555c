import { Either, Schema } from "effect";
import { describe, expect, it } from "vitest";
import {
  classifyTaskAgentKind,
  isToolLifecycleItemType,
  PROVIDER_RUNTIME_EVENT_TYPES,
  ProviderRuntimeEvent,
  ProviderRuntimeEventV2,
  RuntimeEventRaw,
} from "./providerRuntime.ts";

const decode = Schema.decodeUnknownEither(ProviderRuntimeEvent);
const base = { eventId: "e1", provider: "codex", threadId: "t1", createdAt: "2024-01-31T12:00:00.000Z" };
const event = (type: string, payload: unknown) => ({ ...base, type, payload });
const accepts = (type: string, payload: unknown) => Either.isRight(decode(event(type, payload)));

describe("classifyTaskAgentKind", () => {
  it.each([
    [{}, "agent"],
    [{ taskType: "local_agent" }, "agent"],
    [{ taskType: "shell" }, "background"],
    [{ taskType: "dream" }, "background"],
    [{ agentId: "a1" }, "background"],
    [{ agentId: "a1", taskType: "monitor" }, "background"],
    [{ agentId: "a1", taskType: "subagent" }, "agent"],
    [{ agentId: "  " }, "agent"],
  ] as const)("%o is %s", (task, kind) => {
    expect(classifyTaskAgentKind(task)).toBe(kind);
  });
});

describe("isToolLifecycleItemType", () => {
  it.each([
    ["command_execution", true],
    ["image_view", true],
    ["Command_Execution", false],
    ["assistant_message", false],
  ])("%s is %s", (value, expected) => {
    expect(isToolLifecycleItemType(value)).toBe(expected);
  });
});

describe("raw sources", () => {
  it.each([
    ["claude.sdk.message", true],
    ["acp.x.extension", true],
    ["acp..extension", true],
    ["acp.extension", false],
    ["acp.jsonrpc.ext", false],
    ["codex.unknown", false],
  ])("%s accepted: %s", (source, ok) => {
    expect(Either.isRight(Schema.decodeUnknownEither(RuntimeEventRaw)({ source, payload: null }))).toBe(ok);
  });

  it("needs the payload key, which may hold null", () => {
    expect(Either.isRight(Schema.decodeUnknownEither(RuntimeEventRaw)({ source: "codex.eventmsg" }))).toBe(false);
  });
});

describe("event records", () => {
  it.each([
    ["turn.completed", { state: "completed", stopReason: null }, true],
    ["turn.completed", { state: "completed", errorMessage: null }, false],
    ["turn.completed", { state: "completed", errorMessage: "  " }, false],
    ["content.delta", { streamKind: "assistant_text", delta: "" }, true],
    ["thread.token-usage.updated", { usage: { usedTokens: 0 } }, true],
    ["thread.token-usage.updated", { usage: { usedTokens: 1.5 } }, false],
    ["thread.token-usage.updated", { usage: { usedTokens: 1, maxTokens: 0 } }, false],
    ["tool.denied", { toolName: "Bash" }, true],
    ["task.completed", { taskId: "k1", status: "cancelled" }, false],
    ["session.configured", { config: {} }, true],
    ["account.updated", {}, false],
    ["item.started", { itemType: "web_search", agentId: "a1" }, true],
    ["no.such.type", {}, false],
  ])("%s with %o decodes: %s", (type, payload, ok) => {
    expect(accepts(type, payload)).toBe(ok);
  });

  it("trims trimmed texts and leaves plain text alone", () => {
    const proposed = Schema.decodeUnknownSync(ProviderRuntimeEvent)(
      event("turn.proposed.completed", { planMarkdown: " x " }),
    );
    expect(proposed.payload).toEqual({ planMarkdown: "x" });
    const delta = Schema.decodeUnknownSync(ProviderRuntimeEvent)(
      event("content.delta", { streamKind: "plan_text", delta: " x " }),
    );
    expect(delta.payload).toEqual({ streamKind: "plan_text", delta: " x " });
  });

  it("leaves an absent multiSelect absent", () => {
    const decoded = Schema.decodeUnknownSync(ProviderRuntimeEvent)(
      event("user-input.requested", {
        questions: [{ id: "q", header: "H", question: "Q?", options: [{ label: "a", description: "b" }] }],
      }),
    );
    expect(decoded.payload).toEqual({
      questions: [{ id: "q", header: "H", question: "Q?", options: [{ label: "a", description: "b" }] }],
    });
  });

  it("lists 51 records and 50 type names without tool.denied", () => {
    expect(ProviderRuntimeEventV2.members).toHaveLength(51);
    expect(PROVIDER_RUNTIME_EVENT_TYPES).toHaveLength(50);
    expect(PROVIDER_RUNTIME_EVENT_TYPES.slice(-2)).toEqual(["runtime.warning", "runtime.error"]);
  });
});
