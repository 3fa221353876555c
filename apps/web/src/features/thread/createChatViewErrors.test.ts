import { describe, expect, test } from "vitest";
import { createRoot, createSignal } from "solid-js";
import { createChatViewErrors, createEnvironmentAvailability, type ChatViewServerThread } from "./createChatViewErrors.ts";

interface Route {
  readonly ref: { environmentId: string; threadId: string } | null;
  readonly draftId: string | null;
  readonly server: ChatViewServerThread | null;
}

const setup = (initial: Route) => {
  const [route, setRoute] = createSignal<Route>(initial);
  let time = 0;
  let dispose!: () => void;
  const errors = createRoot((d) => {
    dispose = d;
    return createChatViewErrors(
      {
        get routeThreadRef() {
          return route().ref;
        },
        get routeThreadKey() {
          const ref = route().ref;
          return ref ? `${ref.environmentId}:${ref.threadId}` : null;
        },
        get draftId() {
          return route().draftId;
        },
        get activeServerThread() {
          return route().server;
        },
      },
      () => ++time,
    );
  });
  return { errors, setRoute, dispose };
};

const serverRoute = (threadId: string, lastError: string | null = null): Route => ({
  ref: { environmentId: "e", threadId },
  draftId: null,
  server: { environmentId: "e", id: threadId, session: { lastError } },
});

describe("chat view errors", () => {
  test("a transport message clears the line; the session's last error shows until a local one is written", () => {
    const { errors, dispose } = setup(serverRoute("a", "Session crashed."));
    expect(errors.threadError()).toBe("Session crashed.");
    errors.setThreadError("a", "Refused.");
    expect(errors.threadError()).toBe("Refused.");
    errors.setThreadError("a", "WebSocket ping timeout");
    expect(errors.localServerError()).toBeNull();
    expect(errors.threadError()).toBe("Session crashed.");
    dispose();
  });

  test("a draft's first-send error moves to its server thread when it arrives", () => {
    const { errors, setRoute, dispose } = setup({ ref: { environmentId: "e", threadId: "a" }, draftId: "d1", server: null });
    errors.setThreadError("a", "Failed to send message.");
    expect(errors.threadError()).toBe("Failed to send message.");
    setRoute({ ...serverRoute("a"), draftId: "d1" });
    expect(errors.localDraftErrorsByDraftId()).toEqual({});
    expect(errors.threadError()).toBe("Failed to send message.");
    dispose();
  });

  test("a send failing after the user switched threads files its error where its own thread shows it", () => {
    const { errors, setRoute, dispose } = setup(serverRoute("b"));
    // Began on server thread a, which the route no longer shows.
    errors.setThreadError("a", "Refused.", { threadKey: "e:a", draftId: null });
    expect(errors.threadError()).toBeNull();
    setRoute(serverRoute("a"));
    expect(errors.threadError()).toBe("Refused.");
    // Began on draft d2 (no server thread), the route shows thread a.
    errors.setThreadError("t2", "Failed to send message.", { threadKey: null, draftId: "d2" });
    expect(errors.threadError()).toBe("Refused.");
    setRoute({ ref: { environmentId: "e", threadId: "t2" }, draftId: "d2", server: null });
    expect(errors.threadError()).toBe("Failed to send message.");
    dispose();
  });

  test("environment availability: no phase is available, an empty label gives no unavailable state", () => {
    createRoot((dispose) => {
      const [environment, setEnvironment] = createSignal<{ environmentId: string; label: string; connection: { phase?: string } } | null>(null);
      const availability = createEnvironmentAvailability(environment);
      expect(availability.activeEnvironmentUnavailable()).toBe(false);
      expect(availability.activeEnvironmentUnavailableLabel()).toBeNull();
      setEnvironment({ environmentId: "e", label: "Laptop", connection: {} });
      expect(availability.activeEnvironmentUnavailable()).toBe(false);
      setEnvironment({ environmentId: "e", label: "", connection: { phase: "reconnecting" } });
      expect(availability.activeEnvironmentUnavailable()).toBe(true);
      expect(availability.activeEnvironmentUnavailableState()).toBeNull();
      dispose();
    });
  });
});
