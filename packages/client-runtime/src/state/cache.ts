// The device cache of environment data: what lets every list and open thread show at once before the server answers.
import type { OrchestrationShellSnapshot, OrchestrationThreadDetailSnapshot, ServerConfig } from "@kavri/contracts";
import { ConnectionPersistenceError } from "../environments/registry.ts";

/** Every operation rejects with a `ConnectionPersistenceError`; a load yields undefined when nothing is stored. */
export interface EnvironmentCache {
  readonly loadShell: (environmentId: string) => Promise<OrchestrationShellSnapshot | undefined>;
  readonly saveShell: (environmentId: string, snapshot: OrchestrationShellSnapshot) => Promise<void>;
  readonly loadThread: (environmentId: string, threadId: string) => Promise<OrchestrationThreadDetailSnapshot | undefined>;
  readonly saveThread: (environmentId: string, snapshot: OrchestrationThreadDetailSnapshot) => Promise<void>;
  readonly removeThread: (environmentId: string, threadId: string) => Promise<void>;
  readonly loadServerConfig: (environmentId: string) => Promise<ServerConfig | undefined>;
  readonly saveServerConfig: (environmentId: string, config: ServerConfig) => Promise<void>;
  /** Forgets everything stored for the environment. */
  readonly clear: (environmentId: string) => Promise<void>;
}

type Operation = ConstructorParameters<typeof ConnectionPersistenceError>[0]["operation"];

/** An in-memory cache with the same contract, for tests; `fail` makes chosen operations reject. */
export class InMemoryEnvironmentCache implements EnvironmentCache {
  readonly shells = new Map<string, OrchestrationShellSnapshot>();
  readonly threads = new Map<string, OrchestrationThreadDetailSnapshot>();
  readonly configs = new Map<string, ServerConfig>();
  /** Every write and removal in order, as "operation environmentId[ threadId]". */
  readonly writes: Array<string> = [];
  readonly failing = new Set<Operation>();

  private check(operation: Operation): void {
    if (this.failing.has(operation)) throw new ConnectionPersistenceError({ operation, message: "cache unavailable" });
  }

  private static threadKey(environmentId: string, threadId: string): string {
    return `${environmentId}\u0000${threadId}`;
  }

  loadShell = async (environmentId: string) => {
    this.check("load-shell");
    return this.shells.get(environmentId);
  };
  saveShell = async (environmentId: string, snapshot: OrchestrationShellSnapshot) => {
    this.check("save-shell");
    this.writes.push(`save-shell ${environmentId}`);
    this.shells.set(environmentId, snapshot);
  };
  loadThread = async (environmentId: string, threadId: string) => {
    this.check("load-thread");
    return this.threads.get(InMemoryEnvironmentCache.threadKey(environmentId, threadId));
  };
  saveThread = async (environmentId: string, snapshot: OrchestrationThreadDetailSnapshot) => {
    this.check("save-thread");
    this.writes.push(`save-thread ${environmentId} ${snapshot.thread.id}`);
    this.threads.set(InMemoryEnvironmentCache.threadKey(environmentId, snapshot.thread.id), snapshot);
  };
  removeThread = async (environmentId: string, threadId: string) => {
    this.check("remove-thread");
    this.writes.push(`remove-thread ${environmentId} ${threadId}`);
    this.threads.delete(InMemoryEnvironmentCache.threadKey(environmentId, threadId));
  };
  loadServerConfig = async (environmentId: string) => {
    this.check("load-server-config");
    return this.configs.get(environmentId);
  };
  saveServerConfig = async (environmentId: string, config: ServerConfig) => {
    this.check("save-server-config");
    this.writes.push(`save-server-config ${environmentId}`);
    this.configs.set(environmentId, config);
  };
  clear = async (environmentId: string) => {
    this.check("clear-environment");
    this.writes.push(`clear ${environmentId}`);
    this.shells.delete(environmentId);
    this.configs.delete(environmentId);
    for (const key of [...this.threads.keys()]) if (key.startsWith(`${environmentId}\u0000`)) this.threads.delete(key);
  };
}
