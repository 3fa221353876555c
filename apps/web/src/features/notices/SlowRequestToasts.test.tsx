import { createRoot, createSignal } from "solid-js";
import { describe, expect, it, vi } from "vitest";
import type { SlowRpcAckRequest } from "../../platform/slowRpcRequests.ts";
import { followSlowRequests } from "./SlowRequestToasts.tsx";
import { describeSlowRequests } from "./slowRequests.logic.ts";

const request = (requestId: string, thresholdMs: number, tag = "server.getConfig"): SlowRpcAckRequest => ({
  requestId,
  startedAt: "2026-01-01T10:00:00.000Z",
  startedAtMs: Date.parse("2026-01-01T10:00:00.000Z"),
  tag,
  thresholdMs,
});

describe("describeSlowRequests", () => {
  it.each([
    [[request("a", 15_000)], "1 request waiting longer than 15s."],
    [[request("a", 15_000), request("b", 120_000)], "2 requests waiting longer than 15s."],
    [[request("a", 120_000), request("b", 120_000), request("c", 120_000)], "3 requests waiting longer than 120s."],
    [[request("a", 15_400)], "1 request waiting longer than 15s."],
  ])("describes %j", (requests, text) => {
    expect(describeSlowRequests(requests)).toBe(text);
  });
});

describe("the slow-request toast", () => {
  it("opens one warning toast, updates it as the list changes, and closes it when the list empties", () => {
    const toasts = { add: vi.fn(() => "slow-1"), update: vi.fn(), close: vi.fn() };
    const [requests, setRequests] = createSignal<ReadonlyArray<SlowRpcAckRequest>>([]);
    const dispose = createRoot((dispose) => {
      followSlowRequests(requests, toasts);
      return dispose;
    });
    expect(toasts.add).not.toHaveBeenCalled();
    setRequests([request("a", 15_000)]);
    expect(toasts.add).toHaveBeenCalledTimes(1);
    expect(toasts.add).toHaveBeenCalledWith(
      expect.objectContaining({
        type: "warning",
        title: "Some requests are slow",
        description: "1 request waiting longer than 15s.",
        timeout: 0,
        data: expect.objectContaining({ expandableLabels: { expand: "Show requests", collapse: "Hide requests" }, expandableDescriptionTrigger: true }),
      }),
    );
    setRequests([request("a", 15_000), request("b", 120_000, "server.updateProvider")]);
    expect(toasts.add).toHaveBeenCalledTimes(1);
    expect(toasts.update).toHaveBeenCalledWith("slow-1", expect.objectContaining({ description: "2 requests waiting longer than 15s." }));
    setRequests([]);
    expect(toasts.close).toHaveBeenCalledWith("slow-1");
    setRequests([request("c", 15_000)]);
    expect(toasts.add).toHaveBeenCalledTimes(2);
    dispose();
    expect(toasts.close).toHaveBeenCalledTimes(2);
  });
});
