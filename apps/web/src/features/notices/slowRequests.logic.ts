// The slow-request toast's texts: how many requests are waiting and past which threshold.
import type { SlowRpcAckRequest } from "../../platform/slowRpcRequests.ts";

export const SLOW_REQUESTS_TITLE = "Some requests are slow";
export const SLOW_REQUESTS_LABELS = { expand: "Show requests", collapse: "Hide requests" } as const;

/**
 * "{count} request{s} waiting longer than {seconds}s.": thresholds vary per method, so it names the smallest one
 * the listed requests have passed.
 */
export function describeSlowRequests(requests: ReadonlyArray<SlowRpcAckRequest>): string {
  const count = requests.length;
  const seconds = Math.round(Math.min(...requests.map((request) => request.thresholdMs)) / 1000);
  return `${count} request${count === 1 ? "" : "s"} waiting longer than ${seconds}s.`;
}

/** One line of the disclosed list. */
export const slowRequestLine = (request: SlowRpcAckRequest, formatTime: (ms: number) => string): { tag: string; started: string } => ({
  tag: request.tag,
  started: `Started ${formatTime(request.startedAtMs)}`,
});
