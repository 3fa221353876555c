import { Registry } from "@effect-atom/atom";
import { afterEach, expect, test, vi } from "vitest";
import { slowRpcAckRequestsAtom } from "./connectionAtoms.ts";
import { acknowledgeRpcRequest, trackRpcRequestSent } from "./slowRpcRequests.ts";

afterEach(() => vi.useRealTimers());

test("the slow-request value follows the page's tracker", () => {
  vi.useFakeTimers();
  const registry = Registry.make();
  const seen: Array<number> = [];
  const stop = registry.subscribe(slowRpcAckRequestsAtom, (requests) => seen.push(requests.length), { immediate: true });
  trackRpcRequestSent("env:1", "git.status");
  vi.advanceTimersByTime(15_000);
  expect(registry.get(slowRpcAckRequestsAtom).map((request) => request.requestId)).toEqual(["env:1"]);
  acknowledgeRpcRequest("env:1");
  expect(registry.get(slowRpcAckRequestsAtom)).toEqual([]);
  expect(seen).toEqual([0, 1, 0]);
  stop();
});
