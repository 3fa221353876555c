// Lazily loaded code and assets go through here. After an update the hashed chunks of the running build are gone:
// a failed load is retried once, then the page reloads (at most once per 5 minutes per tab) when the served page
// names other entry scripts; otherwise the caller gets a StaleChunkError its boundary shows as a quiet note.

export const CHUNK_RETRY_DELAY_MS = 400;
export const STALE_BUILD_RELOAD_KEY = "kavricode:stale-build-reload-at";
export const STALE_BUILD_RELOAD_WINDOW_MS = 300_000;

export class AssetLoadError extends Error {
  override readonly name = "AssetLoadError";
  constructor(
    readonly asset: string,
    readonly status: number | null,
    options?: { cause?: unknown },
  ) {
    super(status === null ? `Unable to load ${asset}` : `Unable to load ${asset} (${status})`, options);
  }
}

export class StaleChunkError extends Error {
  override readonly name = "StaleChunkError";
  constructor(
    message: string,
    readonly buildChanged: boolean | null,
    options?: { cause?: unknown },
  ) {
    super(message, options);
  }
}

const CHUNK_MESSAGES = [
  "importing a module script failed",
  "failed to fetch dynamically imported module",
  "error loading dynamically imported module",
  "failed to load module script",
  "unable to preload css",
];

export const isChunkLoadError = (error: unknown, seen: Set<unknown> = new Set()): boolean => {
  if (error instanceof StaleChunkError || error instanceof AssetLoadError) return true;
  if (seen.has(error)) return false;
  seen.add(error);
  const text = typeof error === "string" ? error : error instanceof Error ? error.message : "";
  if (error instanceof Error && error.name === "ChunkLoadError") return true;
  const lower = text.toLowerCase();
  if (CHUNK_MESSAGES.some((message) => lower.includes(message))) return true;
  const cause = error instanceof Error ? error.cause : undefined;
  return cause !== undefined && cause !== error && isChunkLoadError(cause, seen);
};

/** The environment stale-build recovery acts on; tests give their own. */
export interface ChunkRecoveryHost {
  readonly document: Document;
  readonly location: { readonly href: string };
  readonly fetch: typeof fetch;
  readonly sessionStorage: () => Storage;
  readonly reload: () => void;
  readonly now: () => number;
}

const pageHost = (): ChunkRecoveryHost => ({
  document,
  location,
  fetch: (input, init) => fetch(input, init),
  sessionStorage: () => window.sessionStorage,
  reload: () => location.reload(),
  now: () => Date.now(),
});

let host: ChunkRecoveryHost | undefined;
export const setChunkRecoveryHost = (next: ChunkRecoveryHost | undefined): void => {
  host = next;
  probe = undefined;
};
const currentHost = () => (host ??= pageHost());

/** true: the served page names none of the running entry scripts; null: unknown. */
export const probeBuildChanged = async (): Promise<boolean | null> => {
  const h = currentHost();
  const scripts = [...h.document.querySelectorAll<HTMLScriptElement>("script[type='module'][src]")]
    .map((script) => script.getAttribute("src") ?? "")
    .filter((src) => src !== "");
  if (scripts.length === 0) return null;
  try {
    const response = await h.fetch(new URL("/", h.location.href).href, { cache: "no-store", credentials: "same-origin" });
    if (!response.ok) return null;
    const html = await response.text();
    return !scripts.some((src) => html.includes(src));
  } catch {
    return null;
  }
};

export const reloadApp = (): void => currentHost().reload();

let probe: Promise<{ buildChanged: boolean | null; reloading: boolean }> | undefined;

export const recoverFromStaleChunk = (): Promise<{ buildChanged: boolean | null; reloading: boolean }> => {
  if (probe) return probe;
  const run = (async () => {
    const buildChanged = await probeBuildChanged();
    if (buildChanged !== true) return { buildChanged, reloading: false };
    const h = currentHost();
    try {
      const storage = h.sessionStorage();
      const last = Number(storage.getItem(STALE_BUILD_RELOAD_KEY));
      // A reload within the window did not help; reloading again would loop.
      if (Number.isFinite(last) && last > 0 && h.now() - last < STALE_BUILD_RELOAD_WINDOW_MS) {
        return { buildChanged, reloading: false };
      }
      storage.setItem(STALE_BUILD_RELOAD_KEY, String(h.now()));
    } catch {
      return { buildChanged, reloading: false };
    }
    h.reload();
    return { buildChanged, reloading: true };
  })();
  probe = run;
  void run.finally(() => {
    if (probe === run) probe = undefined;
  });
  return run;
};

const delay = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export const loadChunk = async <A>(load: () => Promise<A>, retryDelayMs = CHUNK_RETRY_DELAY_MS): Promise<A> => {
  try {
    return await load();
  } catch (first) {
    if (!isChunkLoadError(first)) throw first;
  }
  await delay(retryDelayMs);
  try {
    return await load();
  } catch (second) {
    if (!isChunkLoadError(second)) throw second;
    const { buildChanged, reloading } = await recoverFromStaleChunk();
    if (reloading) return new Promise<A>(() => undefined);
    const message = second instanceof Error && second.message ? second.message : "A part of KavriCode failed to load.";
    throw new StaleChunkError(message, buildChanged, { cause: second });
  }
};

export const fetchAsset = async (url: string, asset: string): Promise<Response> => {
  let response: Response;
  try {
    response = await currentHost().fetch(url);
  } catch (cause) {
    throw new AssetLoadError(asset, null, { cause });
  }
  // A host that answers a missing file with the page itself.
  if (!response.ok || (response.headers.get("content-type") ?? "").includes("text/html")) {
    throw new AssetLoadError(asset, response.status);
  }
  return response;
};

const recoveryInstalled = new WeakSet<Window>();

export const installChunkLoadRecovery = (target: Window = window): void => {
  if (recoveryInstalled.has(target)) return;
  recoveryInstalled.add(target);
  target.addEventListener("vite:preloadError", (event: Event) => {
    const payload = (event as Event & { payload?: unknown }).payload;
    if (payload === undefined || payload === null || isChunkLoadError(payload)) void recoverFromStaleChunk();
  });
};
