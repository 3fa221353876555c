import { describe, expect, it } from "vitest";
import type { RpcSession } from "../rpc/session.ts";
import { ManualScheduler, flushMicrotasks } from "../testing/manualScheduler.ts";
import type { ConnectionDriver } from "./driver.ts";
import {
  ConnectionBlockedError,
  ConnectionTransientError,
  type ConnectionCatalogEntry,
  type PreparedConnection,
} from "./model.ts";
import { connectionStatusText, connectionStatusTitle, presentEnvironmentConnection } from "./presentation.ts";
import {
  EnvironmentSupervisor,
  type ConnectionWakeupReason,
  type NetworkStatus,
  type SupervisorConnectionState,
} from "./supervisor.ts";

const entry: ConnectionCatalogEntry = {
  target: { _tag: "BearerConnectionTarget", environmentId: "env-1", label: "Build box", connectionId: "bearer:env-1" },
};
const prepared = { environmentId: "env-1", label: "Build box" } as PreparedConnection;

class FakeSession {
  closedCount = 0;
  probeResult: "ok" | "hang" | Error = "ok";
  private dropWith: (error: unknown) => void = () => undefined;
  readonly closed = new Promise<never>((_, reject) => {
    this.dropWith = reject;
  });
  constructor() {
    this.closed.catch(() => undefined);
  }
  drop(): void {
    this.dropWith(new ConnectionTransientError({ reason: "transport", detail: "Build box disconnected." }));
  }
  close(): void {
    this.closedCount++;
  }
  probe(): Promise<void> {
    if (this.probeResult === "ok") return Promise.resolve();
    if (this.probeResult === "hang") return new Promise(() => undefined);
    return Promise.reject(this.probeResult);
  }
}

type Step = "transient" | "blocked" | "hang" | "connect" | "defect" | "prompt";

const setup = (steps: Array<Step>, options: { network?: NetworkStatus } = {}) => {
  const scheduler = new ManualScheduler();
  const sessions: Array<FakeSession> = [];
  const errors: Array<string> = [];
  let attempts = 0;
  // A "prompt" attempt waits on a password prompt until the test answers it (then connects, or hangs again).
  let answerPrompt: (outcome: "connect" | "hang") => void = () => undefined;
  const driver: ConnectionDriver = {
    connect: (_entry, onProgress) => {
      attempts++;
      onProgress({ stage: "preparing" });
      const step = steps.shift() ?? "transient";
      switch (step) {
        case "transient":
          return Promise.reject(new ConnectionTransientError({ reason: "network", detail: "Connection refused." }));
        case "blocked":
          return Promise.reject(
            new ConnectionBlockedError({ reason: "authentication", detail: "The environment credential is invalid." }),
          );
        case "defect":
          return Promise.reject(new TypeError("boom"));
        case "hang":
          return new Promise(() => undefined);
        case "prompt":
          onProgress({ stage: "awaiting-password" });
          return new Promise((resolve) => {
            answerPrompt = (outcome) => {
              onProgress({ stage: "preparing" });
              if (outcome === "hang") return;
              const session = new FakeSession();
              sessions.push(session);
              resolve({ prepared, session: session as unknown as RpcSession });
            };
          });
        case "connect": {
          const session = new FakeSession();
          sessions.push(session);
          onProgress({ stage: "synchronizing", prepared });
          return Promise.resolve({ prepared, session: session as unknown as RpcSession });
        }
      }
    },
  };
  let network: NetworkStatus = options.network ?? "online";
  const networkListeners = new Set<(status: NetworkStatus) => void>();
  const wakeListeners = new Set<(reason: ConnectionWakeupReason) => void>();
  const supervisor = new EnvironmentSupervisor(entry, {
    driver,
    scheduler,
    logger: { info: () => undefined, warn: () => undefined, error: (message) => errors.push(message) },
    connectivity: {
      status: () => network,
      subscribe: (listener) => (networkListeners.add(listener), () => networkListeners.delete(listener)),
    },
    wakeups: { subscribe: (listener) => (wakeListeners.add(listener), () => wakeListeners.delete(listener)) },
  });
  const states: Array<SupervisorConnectionState> = [];
  supervisor.subscribe((state) => states.push(state));
  return {
    supervisor,
    scheduler,
    sessions,
    errors,
    states,
    attempts: () => attempts,
    answerPrompt: async (outcome: "connect" | "hang") => {
      answerPrompt(outcome);
      await flushMicrotasks();
    },
    setNetwork: async (status: NetworkStatus) => {
      network = status;
      for (const listener of networkListeners) listener(status);
      await flushMicrotasks();
    },
    wake: async () => {
      for (const listener of wakeListeners) listener("application-active");
      await flushMicrotasks();
    },
    start: async () => {
      supervisor.connect();
      await flushMicrotasks();
    },
  };
};

const text = (state: SupervisorConnectionState) => {
  const presented = presentEnvironmentConnection(state);
  return connectionStatusText(presented.phase, presented.error);
};

describe("EnvironmentSupervisor", () => {
  it("backs off 3, 4, 8, 16 and then 16 seconds between failures", async () => {
    const { supervisor, scheduler, start, attempts } = setup([]);
    await start();
    const delays: Array<number> = [];
    for (let failure = 0; failure < 5; failure++) {
      const state = supervisor.state;
      expect(state.phase).toBe("backoff");
      expect(state.attempt).toBe(failure + 1);
      delays.push(state.retryAt! - scheduler.now());
      await scheduler.advance(state.retryAt! - scheduler.now());
    }
    expect(delays).toEqual([3_000, 4_000, 8_000, 16_000, 16_000]);
    expect(attempts()).toBe(6);
    expect(text(supervisor.state)).toBe("Failed to connect. Reconnecting... Reason: Connection refused.");
    expect(connectionStatusTitle("reconnecting", "Connection refused.")).toBe("Failed to connect. Reconnecting...");
    await supervisor.close();
  });

  it("fails an attempt that hangs for 15 seconds as a transient time-out", async () => {
    const { supervisor, scheduler, start } = setup(["hang"]);
    await start();
    expect(supervisor.state).toMatchObject({ phase: "connecting", stage: "preparing", attempt: 1, generation: 1 });
    expect(text(supervisor.state)).toBe("Connecting...");
    await scheduler.advance(14_999);
    expect(supervisor.state.phase).toBe("connecting");
    await scheduler.advance(1);
    expect(supervisor.state).toMatchObject({
      phase: "backoff",
      generation: 0,
      lastFailure: { _tag: "ConnectionTransientError", reason: "timeout", detail: "Build box did not respond during connection setup." },
    });
    await supervisor.close();
  });

  it("holds the attempt's limit while a password prompt waits on the user and gives it whole again once answered", async () => {
    const { supervisor, scheduler, start, answerPrompt, attempts, sessions } = setup(["prompt", "prompt"]);
    await start();
    expect(supervisor.state).toMatchObject({ phase: "connecting", stage: "awaiting-password", attempt: 1 });
    // A slow typist: several minutes at the prompt fail nothing and start no second attempt.
    await scheduler.advance(5 * 60_000);
    expect(supervisor.state).toMatchObject({ phase: "connecting", stage: "awaiting-password", lastFailure: null });
    expect(attempts()).toBe(1);
    await answerPrompt("connect");
    expect(supervisor.state).toMatchObject({ phase: "connected", generation: 1 });
    expect(supervisor.session).toBe(sessions[0]);
    expect(scheduler.pendingTimers).toBe(0);
    // Answered, the environment has the whole limit again, and no more.
    supervisor.retryNow();
    await flushMicrotasks();
    await scheduler.advance(40_000);
    await answerPrompt("hang");
    expect(supervisor.state).toMatchObject({ phase: "connecting", stage: "preparing" });
    await scheduler.advance(14_999);
    expect(supervisor.state.phase).toBe("connecting");
    await scheduler.advance(1);
    expect(supervisor.state).toMatchObject({ phase: "backoff", lastFailure: { reason: "timeout" } });
    expect(attempts()).toBe(2);
    await supervisor.close();
  });

  it("stays blocked until a signal; retryNow starts over at attempt 1 without the old failure", async () => {
    const { supervisor, scheduler, start, attempts } = setup(["blocked", "hang"]);
    await start();
    expect(supervisor.state.phase).toBe("blocked");
    expect(text(supervisor.state)).toBe("Connection failed. Reason: The environment credential is invalid.");
    await scheduler.advance(10 * 60_000);
    expect(attempts()).toBe(1);
    supervisor.retryNow();
    await flushMicrotasks();
    expect(supervisor.state).toMatchObject({ phase: "connecting", attempt: 1, lastFailure: null });
    expect(presentEnvironmentConnection(supervisor.state).phase).toBe("connecting");
    await supervisor.close();
  });

  it("wakes from back-off at once, keeping the last failure on show", async () => {
    const { supervisor, scheduler, start, wake } = setup(["transient", "transient", "hang"]);
    await start();
    await scheduler.advance(3_000);
    expect(supervisor.state.phase).toBe("backoff");
    expect(supervisor.state.attempt).toBe(2);
    await wake();
    expect(supervisor.state).toMatchObject({ phase: "connecting", attempt: 1, lastFailure: { detail: "Connection refused." } });
    expect(presentEnvironmentConnection(supervisor.state).phase).toBe("reconnecting");
    await supervisor.close();
  });

  it("counts generations per established connection and resets the ladder only after a stable one", async () => {
    const { supervisor, scheduler, start, sessions } = setup(["transient", "connect", "connect", "transient"]);
    await start();
    await scheduler.advance(3_000);
    expect(supervisor.state).toMatchObject({ phase: "connected", generation: 1, attempt: 2 });
    expect(supervisor.session).toBe(sessions[0]);
    sessions[0]!.drop();
    await flushMicrotasks();
    // Dropped quickly: the ladder goes on where it was.
    expect(supervisor.state.retryAt! - scheduler.now()).toBe(4_000);
    await scheduler.advance(4_000);
    expect(supervisor.state).toMatchObject({ phase: "connected", generation: 2 });
    await scheduler.advance(30_000);
    sessions[1]!.drop();
    await flushMicrotasks();
    expect(supervisor.state).toMatchObject({ phase: "backoff", generation: 2 });
    expect(supervisor.state.retryAt! - scheduler.now()).toBe(3_000);
    await supervisor.close();
  });

  it("drops the session when going offline and connects at once when back online", async () => {
    const { supervisor, start, sessions, setNetwork } = setup(["connect", "connect"]);
    await start();
    expect(supervisor.state.phase).toBe("connected");
    await setNetwork("offline");
    expect(supervisor.state.phase).toBe("offline");
    expect(supervisor.session).toBeUndefined();
    expect(sessions[0]!.closedCount).toBeGreaterThan(0);
    await setNetwork("online");
    expect(supervisor.state).toMatchObject({ phase: "connected", generation: 2 });
    await supervisor.close();
  });

  it("reconnects at once when a wake-up health check fails", async () => {
    const { supervisor, scheduler, start, sessions, wake, attempts } = setup(["connect", "hang"]);
    await start();
    sessions[0]!.probeResult = "hang";
    await wake();
    await scheduler.advance(15_000);
    expect(attempts()).toBe(2);
    expect(supervisor.state).toMatchObject({
      phase: "connecting",
      attempt: 1,
      lastFailure: { reason: "timeout", detail: "Build box did not respond to a connection health check." },
    });
    await supervisor.close();
  });

  it("reports a defect of the driver as an unexpected transport failure and logs it", async () => {
    const { supervisor, start, errors } = setup(["defect"]);
    await start();
    expect(supervisor.state.lastFailure).toMatchObject({ reason: "transport", detail: "Build box connection failed unexpectedly." });
    expect(errors).toEqual(["Connection attempt failed with an unexpected defect."]);
    await supervisor.close();
  });

  it("retryNow while connected replaces the live session", async () => {
    const { supervisor, start, sessions } = setup(["connect", "connect"]);
    await start();
    supervisor.retryNow();
    await flushMicrotasks();
    expect(sessions).toHaveLength(2);
    expect(sessions[0]!.closedCount).toBeGreaterThan(0);
    expect(supervisor.session).toBe(sessions[1]);
    await supervisor.disconnect();
    await flushMicrotasks();
    expect(supervisor.state).toMatchObject({ phase: "available", desired: false });
    await supervisor.close();
  });
});
