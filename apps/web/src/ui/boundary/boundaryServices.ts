// What boundaries and lazy chunks need of the application shell: its chunk loader (retry, then stale-build
// recovery) and its render-error reporter. The chunk loader is the shell's own module (it has no dependencies);
// the reporter defaults to the console, and the shell puts its own in place at boot (setBoundaryServices), which
// also keeps the recent errors for the crash screen.
import { isChunkLoadError, loadChunk, reloadApp, StaleChunkError } from "./chunkLoading.ts";

export interface BoundaryServices {
  readonly loadChunk: <A>(load: () => Promise<A>) => Promise<A>;
  readonly reportRenderError: (source: string, error: unknown) => void;
  readonly isChunkLoadError: (error: unknown) => boolean;
  readonly reloadApp: () => void;
}

const REPEAT_WINDOW_MS = 2_000;
const lastLogged = new Map<string, number>();

/** Logs "[KavriCode] <source> failed: <message>", once per source and message within the repeat window. */
const logToConsole = (source: string, error: unknown): void => {
  const message = error instanceof Error ? error.message || error.name : String(error);
  const key = `${source}\u0000${message}`;
  const now = Date.now();
  const previous = lastLogged.get(key);
  lastLogged.set(key, now);
  if (previous !== undefined && now - previous < REPEAT_WINDOW_MS) return;
  console.error(`[KavriCode] ${source} failed: ${message}`, error instanceof Error ? (error.stack ?? error) : error);
};

const defaults: BoundaryServices = {
  loadChunk: (load) => loadChunk(load),
  reportRenderError: logToConsole,
  isChunkLoadError: (error) => isChunkLoadError(error),
  reloadApp: () => reloadApp(),
};

let current: BoundaryServices = defaults;

export const boundaryServices = (): BoundaryServices => current;

/** Replaces some of the services; `undefined` restores the defaults. */
export const setBoundaryServices = (services: Partial<BoundaryServices> | undefined): void => {
  current = services ? { ...defaults, ...services } : defaults;
};

export { StaleChunkError };
