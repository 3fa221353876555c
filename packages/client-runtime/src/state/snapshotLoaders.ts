// Loading the authoritative shell and thread snapshots over HTTP. Every failure yields nothing: the socket
// subscription then sends its own snapshot.
import {
  OrchestrationShellSnapshot,
  OrchestrationThreadDetailSnapshot,
  type OrchestrationThreadDetailWindow,
} from "@kavri/contracts";
import {
  environmentEndpointUrl,
  executeEnvironmentHttpRequest,
  type EnvironmentHttpDeps,
} from "../connection/environmentHttp.ts";
import type { Schema } from "effect";
import type { PreparedConnection, PreparedHttpAccess } from "../connection/model.ts";
import { safeErrorLogAttributes } from "../connection/presentation.ts";
import {
  buildEnvironmentAuthHeaders,
  type EnvironmentDpopSigner,
  type EnvironmentHttpAuthorization,
  type StateLogger,
} from "./environment.ts";

export const ENVIRONMENT_SNAPSHOT_TIMEOUT_MS = 6_000;

export interface ShellSnapshotLoader {
  readonly load: (access: PreparedHttpAccess) => Promise<OrchestrationShellSnapshot | undefined>;
}
export interface ThreadSnapshotLoader {
  readonly load: (
    prepared: PreparedConnection,
    threadId: string,
    window?: OrchestrationThreadDetailWindow,
  ) => Promise<OrchestrationThreadDetailSnapshot | undefined>;
}

export interface SnapshotLoaderDeps {
  readonly http: EnvironmentHttpDeps;
  readonly logger: StateLogger;
  readonly dpopSigner?: EnvironmentDpopSigner;
}

const get = async <A, I>(
  deps: SnapshotLoaderDeps,
  prepared: PreparedHttpAccess,
  url: string,
  schema: Schema.Schema<A, I>,
): Promise<A> => {
  const headers = await buildEnvironmentAuthHeaders(
    prepared.httpAuthorization as EnvironmentHttpAuthorization,
    "GET",
    url,
    deps.dpopSigner,
  );
  return executeEnvironmentHttpRequest(deps.http, url, ENVIRONMENT_SNAPSHOT_TIMEOUT_MS, { method: "GET", headers }, schema);
};

export const makeShellSnapshotLoader = (deps: SnapshotLoaderDeps): ShellSnapshotLoader => ({
  load: async (prepared) => {
    try {
      return await get(
        deps,
        prepared,
        environmentEndpointUrl(prepared.httpBaseUrl, "/api/orchestration/shell"),
        OrchestrationShellSnapshot,
      );
    } catch (error) {
      deps.logger.warn("Could not load the environment shell snapshot over HTTP; using the socket snapshot instead.", {
        environmentId: prepared.environmentId,
        ...safeErrorLogAttributes(error),
      });
      return undefined;
    }
  },
});

export const threadSnapshotUrl = (
  httpBaseUrl: string,
  threadId: string,
  window?: OrchestrationThreadDetailWindow,
): string => {
  const url = new URL(
    environmentEndpointUrl(httpBaseUrl, `/api/orchestration/threads/${encodeURIComponent(threadId)}`),
  );
  if (window?.turnLimit !== undefined) url.searchParams.set("turnLimit", String(window.turnLimit));
  if (window?.beforeCursor !== undefined) url.searchParams.set("beforeCursor", window.beforeCursor);
  return url.href;
};

export const makeThreadSnapshotLoader = (deps: SnapshotLoaderDeps): ThreadSnapshotLoader => ({
  load: async (prepared, threadId, window) => {
    try {
      return await get(
        deps,
        prepared,
        threadSnapshotUrl(prepared.httpBaseUrl, threadId, window),
        OrchestrationThreadDetailSnapshot,
      );
    } catch (error) {
      const attributes = { environmentId: prepared.environmentId, threadId, ...safeErrorLogAttributes(error) };
      if ((error as { _tag?: unknown } | null)?._tag === "EnvironmentResourceNotFoundError") {
        deps.logger.debug?.("Thread snapshot not found over HTTP; deferring to the socket subscription.", attributes);
      } else {
        deps.logger.warn("Could not load the thread snapshot over HTTP; using the socket snapshot instead.", attributes);
      }
      return undefined;
    }
  },
});
