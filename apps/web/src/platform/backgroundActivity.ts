// Tells every server this window is connected to that it is alive, how present the user is, and which background
// work it wants kept fresh, so servers can pause work nobody is looking at. A report holds for 45 s and is renewed
// every 25 s and whenever something relevant changes.
import type { EnvironmentRpcSubscriptionObserver, Scheduler } from "@kavri/client-runtime";
import { WS_METHODS, type BackgroundScope, type ClientActivityReportInput } from "@kavri/contracts";
import { Effect, type Tracer } from "effect";

/** A report as it goes on the wire. */
export type ClientActivityReport = typeof ClientActivityReportInput.Encoded;
import { randomUUID } from "../lib/random.ts";

export const REPORT_INTERVAL_MS = 25_000;
export const LEASE_TTL_MS = 45_000;
const DEBOUNCE_MS = 250;
const CLIENT_ID_KEY = "kavricode.backgroundActivity.clientId";
const EPHEMERAL_CLIENT_ID = "ephemeral-browser-client";
const BASELINE_SCOPES: ReadonlyArray<BackgroundScope> = [{ type: "provider-status" }];

export const wasRecentlyInteracted = (lastInteractionAtMs: number, observedAtMs: number): boolean =>
  lastInteractionAtMs <= observedAtMs && observedAtMs - lastInteractionAtMs <= LEASE_TTL_MS;

const scopeKey = (environmentId: string, scope: BackgroundScope): string => {
  switch (scope.type) {
    case "server-config":
    case "diagnostics":
      return JSON.stringify([environmentId, scope.type]);
    case "provider-status":
      return JSON.stringify([environmentId, scope.type, scope.instanceId ?? null]);
    case "vcs-status":
    case "git-refs":
      return JSON.stringify([environmentId, scope.type, scope.cwd]);
    case "thread":
      return JSON.stringify([environmentId, scope.type, scope.threadId]);
  }
};

/** The background work a stream stands for, if any. */
export const backgroundScopeOfSubscription = (method: string, input: unknown): BackgroundScope | undefined => {
  if (method === WS_METHODS.subscribeResourceTelemetry) return { type: "diagnostics" };
  if (method === WS_METHODS.subscribeVcsStatus) {
    const cwd = typeof input === "object" && input !== null ? (input as { cwd?: unknown }).cwd : undefined;
    if (typeof cwd === "string") return { type: "vcs-status", cwd };
  }
  return undefined;
};

/** Scopes held by live streams, counted per environment, in the order they became held. */
export class RetainedScopes {
  private readonly entries = new Map<string, { environmentId: string; scope: BackgroundScope; count: number }>();
  private readonly listeners = new Set<() => void>();

  retain(environmentId: string, scope: BackgroundScope): () => void {
    const key = scopeKey(environmentId, scope);
    const entry = this.entries.get(key);
    if (entry) entry.count += 1;
    else {
      this.entries.set(key, { environmentId, scope, count: 1 });
      this.notify();
    }
    let released = false;
    return () => {
      if (released) return;
      released = true;
      const current = this.entries.get(key);
      if (!current) return;
      current.count -= 1;
      if (current.count <= 0) {
        this.entries.delete(key);
        this.notify();
      }
    };
  }

  scopesOf(environmentId: string): BackgroundScope[] {
    return [...this.entries.values()].filter((entry) => entry.environmentId === environmentId).map((entry) => entry.scope);
  }

  onChange(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private notify(): void {
    for (const listener of [...this.listeners]) {
      try {
        listener();
      } catch {
        // a failing listener must not disturb the lifetime of the scopes
      }
    }
  }
}

/** The page's one table, fed by every stream the connection runtime opens. */
export const retainedBackgroundScopes = new RetainedScopes();

export const observeBackgroundActivitySubscription = (
  environmentId: string,
  method: string,
  input: unknown,
  scopes: RetainedScopes = retainedBackgroundScopes,
): (() => void) => {
  const scope = backgroundScopeOfSubscription(method, input);
  return scope ? scopes.retain(environmentId, scope) : () => undefined;
};

export const backgroundActivityObserver: EnvironmentRpcSubscriptionObserver = {
  observe: (environmentId, method, input) => observeBackgroundActivitySubscription(environmentId, method, input),
};

/** This window's id, kept in local storage; a fixed id when storage cannot be used. */
export const readBackgroundActivityClientId = (
  storage: () => Storage = () => window.localStorage,
  makeId: () => string = randomUUID,
): string => {
  try {
    const store = storage();
    const stored = store.getItem(CLIENT_ID_KEY);
    if (stored) return stored;
    const id = makeId();
    store.setItem(CLIENT_ID_KEY, id);
    return id;
  } catch {
    return EPHEMERAL_CLIENT_ID;
  }
};

export interface BackgroundActivityReporterDeps {
  readonly window: Window;
  readonly document: Document;
  readonly clock: Scheduler;
  readonly environments: { readonly entries: ReadonlyMap<string, unknown>; onEntriesChanged(listener: () => void): () => void };
  /** Sends one report over the environment's connection; failures are ignored. */
  readonly send: (environmentId: string, report: ClientActivityReport) => Promise<unknown>;
  readonly scopes?: RetainedScopes;
  readonly clientId?: string;
  /** The tracer of the passes' spans (tests); the runtime's own by default. */
  readonly tracer?: Tracer.Tracer;
}

export const BACKGROUND_ACTIVITY_SPAN = "web.backgroundActivity.report";

/** Starts reporting at once; returns the teardown. */
export const startBackgroundActivityReporter = (deps: BackgroundActivityReporterDeps): (() => void) => {
  const { window: win, document: doc, clock } = deps;
  const scopes = deps.scopes ?? retainedBackgroundScopes;
  const clientId = deps.clientId ?? readBackgroundActivityClientId(() => win.localStorage);
  let lastInputAt = clock.now();
  let cancelDebounce: (() => void) | undefined;
  let cancelInterval: (() => void) | undefined;
  let stopped = false;

  const reportFor = (environmentId: string, observedAt: number): ClientActivityReport => {
    const visible = doc.visibilityState === "visible";
    return {
      environmentId,
      clientId,
      clientKind: "desktop-renderer",
      visible,
      focused: doc.hasFocus(),
      recentlyInteracted: wasRecentlyInteracted(lastInputAt, observedAt),
      appState: visible ? "active" : "background",
      scopes: [...BASELINE_SCOPES, ...scopes.scopesOf(environmentId)],
      ttlMs: LEASE_TTL_MS,
      observedAt: new Date(observedAt).toISOString(),
    };
  };

  const pass = () => {
    cancelDebounce = undefined;
    if (stopped) return;
    const observedAt = clock.now();
    // One span per pass, from the first send until every one has settled; the sends start at once, together.
    const sending = Effect.promise(() =>
      Promise.all(
        [...deps.environments.entries.keys()].map((environmentId) =>
          deps.send(environmentId, reportFor(environmentId, observedAt)).catch(() => undefined),
        ),
      ),
    ).pipe(Effect.withSpan(BACKGROUND_ACTIVITY_SPAN));
    void Effect.runPromise(deps.tracer ? Effect.withTracer(sending, deps.tracer) : sending);
  };

  // At most one pending pass: a new request restarts the quiet period.
  const request = () => {
    if (stopped) return;
    cancelDebounce?.();
    cancelDebounce = clock.setTimer(DEBOUNCE_MS, pass);
  };

  const tick = () => {
    request();
    cancelInterval = clock.setTimer(REPORT_INTERVAL_MS, tick);
  };

  const onInput = () => {
    const now = clock.now();
    const wasIdle = now - lastInputAt > LEASE_TTL_MS;
    lastInputAt = now;
    if (wasIdle) request();
  };

  const stops: Array<() => void> = [];
  const listen = (target: EventTarget, type: string, handler: () => void, options?: AddEventListenerOptions) => {
    target.addEventListener(type, handler, options);
    stops.push(() => target.removeEventListener(type, handler, options));
  };
  stops.push(scopes.onChange(request));
  stops.push(deps.environments.onEntriesChanged(request));
  listen(doc, "visibilitychange", request);
  for (const type of ["focus", "blur", "online"]) listen(win, type, request);
  listen(win, "pointermove", onInput);
  listen(win, "keydown", onInput);
  listen(win, "wheel", onInput, { passive: true });
  listen(win, "touchstart", onInput, { passive: true });
  tick();

  return () => {
    stopped = true;
    cancelDebounce?.();
    cancelInterval?.();
    for (const stop of stops) stop();
  };
};
