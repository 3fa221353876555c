// Requests whose answer is overdue, for the slow-request toasts. Shown only; nothing here cancels a request.
import { systemScheduler, type EnvironmentRpcRequestObserver, type Scheduler } from "@kavri/client-runtime";

export const SLOW_RPC_ACK_THRESHOLD_MS = 15_000;
// These wait for a package install on the server.
export const LONG_RUNNING_RPC_ACK_THRESHOLD_MS = 120_000;
const LONG_RUNNING_METHODS = new Set(["server.updateProvider", "server.refreshProviders", "server.updateServer"]);
export const MAX_TRACKED_RPC_ACK_REQUESTS = 256;

export interface SlowRpcAckRequest {
  readonly requestId: string;
  readonly startedAt: string;
  readonly startedAtMs: number;
  readonly tag: string;
  readonly thresholdMs: number;
}

const isTracked = (method: string): boolean => !method.includes("subscribe") && method !== "previewAutomation.connect";

export const createSlowRpcTracker = (scheduler: Scheduler = systemScheduler) => {
  // Map order is insertion order: the first key is the oldest pending request.
  const pending = new Map<string, { request: SlowRpcAckRequest; cancel: () => void }>();
  let slow: ReadonlyArray<SlowRpcAckRequest> = [];
  const listeners = new Set<(requests: ReadonlyArray<SlowRpcAckRequest>) => void>();
  const publish = (next: ReadonlyArray<SlowRpcAckRequest>) => {
    slow = next;
    for (const listener of [...listeners]) listener(slow);
  };

  const trackRpcRequestSent = (requestId: string, method: string, tag: string = method): void => {
    if (!isTracked(method)) return;
    pending.get(requestId)?.cancel();
    pending.delete(requestId);
    while (pending.size >= MAX_TRACKED_RPC_ACK_REQUESTS) {
      const [oldestId, oldest] = pending.entries().next().value!;
      oldest.cancel();
      pending.delete(oldestId);
    }
    const startedAtMs = scheduler.now();
    const thresholdMs = LONG_RUNNING_METHODS.has(method) ? LONG_RUNNING_RPC_ACK_THRESHOLD_MS : SLOW_RPC_ACK_THRESHOLD_MS;
    const request: SlowRpcAckRequest = {
      requestId,
      startedAt: new Date(startedAtMs).toISOString(),
      startedAtMs,
      tag,
      thresholdMs,
    };
    const cancel = scheduler.setTimer(thresholdMs, () => {
      if (pending.get(requestId)?.request !== request) return;
      pending.delete(requestId);
      publish([...slow, request].slice(-MAX_TRACKED_RPC_ACK_REQUESTS));
    });
    pending.set(requestId, { request, cancel });
  };

  const acknowledgeRpcRequest = (requestId: string): void => {
    pending.get(requestId)?.cancel();
    pending.delete(requestId);
    if (slow.some((request) => request.requestId === requestId)) {
      publish(slow.filter((request) => request.requestId !== requestId));
    }
  };

  let counter = 0;
  /** Times every request sent to an environment; ids are "<environment>:<page-wide counter>". */
  const requestObserver: EnvironmentRpcRequestObserver = {
    observe: (environmentId, method) => {
      counter += 1;
      const requestId = `${environmentId}:${counter}`;
      trackRpcRequestSent(requestId, method, `${method} \u00b7 ${environmentId}`);
      return () => acknowledgeRpcRequest(requestId);
    },
  };

  return {
    trackRpcRequestSent,
    acknowledgeRpcRequest,
    getSlowRpcAckRequests: (): ReadonlyArray<SlowRpcAckRequest> => slow,
    subscribe: (listener: (requests: ReadonlyArray<SlowRpcAckRequest>) => void): (() => void) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    requestObserver,
  };
};

export type SlowRpcTracker = ReturnType<typeof createSlowRpcTracker>;

/** The page's one tracker. */
export const slowRpcRequests: SlowRpcTracker = createSlowRpcTracker();
export const trackRpcRequestSent = slowRpcRequests.trackRpcRequestSent;
export const acknowledgeRpcRequest = slowRpcRequests.acknowledgeRpcRequest;
export const getSlowRpcAckRequests = slowRpcRequests.getSlowRpcAckRequests;
