import { describe, expect, test } from "vitest";
import { keepSameNames, mcpControlsFor, mcpEmptyState, MCP_STATUS_DISPLAY } from "./mcpPanel.logic.ts";

describe("MCP panel rules", () => {
  test.each([
    { status: "disabled", controls: ["enable"], label: "Disabled" },
    { status: "failed", controls: ["reconnect", "disable"], label: "Failed" },
    { status: "connected", controls: ["reconnect", "disable"], label: "Connected" },
    { status: "pending", controls: ["reconnect", "disable"], label: "Connecting" },
    { status: "needs-auth", controls: ["reconnect", "disable"], label: "Needs auth" },
  ] as const)("$status offers $controls", ({ status, controls, label }) => {
    expect(mcpControlsFor(status)).toEqual(controls);
    expect(MCP_STATUS_DISPLAY[status].label).toBe(label);
  });

  test.each([
    { name: "no thread", hasThread: false, result: undefined, title: "No active thread" },
    { name: "no answer yet", hasThread: true, result: undefined, title: "Loading" },
    { name: "not available", hasThread: true, result: { available: false, servers: [] }, title: "No MCP information" },
    { name: "nothing loaded", hasThread: true, result: { available: true, servers: [] }, title: "No MCP servers" },
    { name: "servers", hasThread: true, result: { available: true, servers: [{ name: "a", status: "connected" as const }] }, title: null },
  ])("empty state: $name", ({ hasThread, result, title }) => {
    expect(mcpEmptyState({ hasThread, result })?.title ?? null).toBe(title);
  });

  test("a poll with the same names keeps the list, so rows and their open tool lists stay", () => {
    const names = ["a", "b"];
    expect(keepSameNames(names, ["a", "b"])).toBe(names);
    expect(keepSameNames(names, ["b", "a"])).toEqual(["b", "a"]);
  });
});
