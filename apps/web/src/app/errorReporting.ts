// Every region reports its failures here: once per source and message within 2 s, to the console and to a short
// list of recent errors kept on this device (never sent anywhere) for "Copy error details".
import { Schema } from "effect";
import { APP_VERSION } from "../lib/branding.ts";
import { getLocalStorageItem, setLocalStorageItem } from "../lib/storage.ts";

export const RECENT_CLIENT_ERRORS_KEY = "kavricode:recent-client-errors";
const MAX_STORED_ERRORS = 10;
const DEDUPE_WINDOW_MS = 2_000;
const MAX_DEDUPE_KEYS = 200;
const RESIZE_OBSERVER_NOTICE = /^ResizeObserver loop (completed with undelivered notifications|limit exceeded)/;

const StoredClientError = Schema.Struct({
  at: Schema.String,
  source: Schema.String,
  route: Schema.String,
  appVersion: Schema.String,
  message: Schema.String,
  stack: Schema.NullOr(Schema.String),
});
export type StoredClientError = typeof StoredClientError.Type;
const StoredClientErrors = Schema.Array(StoredClientError);

const describe = (error: unknown): { message: string; stack: string | null } => {
  if (error instanceof Error) return { message: error.message || error.name, stack: error.stack ?? null };
  if (typeof error === "string") return { message: error, stack: null };
  try {
    const text = JSON.stringify(error);
    return { message: text === undefined ? String(error) : text, stack: null };
  } catch {
    return { message: String(error), stack: null };
  }
};

const lastReported = new Map<string, number>();

export const recentClientErrors = (): ReadonlyArray<StoredClientError> => {
  try {
    return getLocalStorageItem(RECENT_CLIENT_ERRORS_KEY, StoredClientErrors) ?? [];
  } catch {
    return [];
  }
};

export const reportRenderError = (source: string, error: unknown, now: number = Date.now()): void => {
  const { message, stack } = describe(error);
  const key = `${source}\u0000${message}`;
  const previous = lastReported.get(key);
  lastReported.set(key, now);
  if (lastReported.size > MAX_DEDUPE_KEYS) {
    for (const [held, at] of lastReported) if (now - at > DEDUPE_WINDOW_MS) lastReported.delete(held);
  }
  if (previous !== undefined && now - previous < DEDUPE_WINDOW_MS) return;
  console.error(`[KavriCode] ${source} failed: ${message}`, stack ?? error);
  const route = typeof location === "undefined" ? "" : `${location.pathname}${location.hash}`;
  const entry: StoredClientError = { at: new Date(now).toISOString(), source, route, appVersion: APP_VERSION, message, stack };
  try {
    setLocalStorageItem(RECENT_CLIENT_ERRORS_KEY, [entry, ...recentClientErrors()].slice(0, MAX_STORED_ERRORS), StoredClientErrors);
  } catch {
    // A full or unavailable storage only loses the remembered copy.
  }
};

export const formatClientErrors = (errors: ReadonlyArray<StoredClientError>): string =>
  errors
    .map((error) =>
      [
        `${error.at}  ${error.source}  (KavriCode ${error.appVersion}, ${error.route || "/"})`,
        error.message,
        error.stack ?? "(no stack)",
      ].join("\n"),
    )
    .join("\n\n");

/**
 * Whether a window "error" event is the browser's note that some resize observations wait for the next frame: not
 * a failure of the page, so it is never reported.
 */
export const isResizeObserverNotice = (event: { readonly error?: unknown; readonly message?: string }): boolean =>
  !event.error && RESIZE_OBSERVER_NOTICE.test(event.message ?? "");

const installed = new WeakSet<Window>();

export const installGlobalErrorReporting = (target: Window = window): void => {
  if (installed.has(target)) return;
  installed.add(target);
  target.addEventListener("error", (event: ErrorEvent) => {
    if (!event.error && !event.message) return;
    if (isResizeObserverNotice(event)) return;
    reportRenderError("Uncaught error", event.error ?? event.message);
  });
  target.addEventListener("unhandledrejection", (event: PromiseRejectionEvent) => {
    event.preventDefault();
    reportRenderError("Unhandled promise rejection", event.reason);
  });
};
