// What the shell hands the sidebar (its router, thread commands, data, visits and agent preferences), and the
// context through which every part of the sidebar reads it.
import type { EnvironmentProject, EnvironmentThreadShell, ScopedThreadRef } from "@kavri/client-runtime";
import { createContext, useContext, type Accessor, type JSX } from "solid-js";
import type { TimestampFormat } from "../../lib/timestampFormat.ts";
import type { AgentProviderModel } from "./SidebarAgentRows.logic.ts";
import type { SidebarAgentPreferences } from "./SidebarAgentRows.tsx";

export interface SidebarNavigateOptions {
  readonly to: string;
  readonly replace?: boolean;
  /** false: the page scrolls itself to the address's hash (a settings search destination). */
  readonly scroll?: boolean;
}

export type ThreadLifecycleCapability = "threadSettlement" | "threadSnooze" | "threadPinning";

/** What the shell hands the sidebar. */
export interface SidebarBridges {
  readonly router: {
    readonly pathname: Accessor<string>;
    readonly hash?: Accessor<string>;
    readonly navigate: (options: SidebarNavigateOptions) => void;
  };
  readonly thread: {
    readonly routeThreadRef: Accessor<ScopedThreadRef | null>;
    readonly routeAgentTaskId: Accessor<string | null>;
    readonly threadPath: (ref: ScopedThreadRef) => string;
    readonly agentPath: (ref: ScopedThreadRef, taskId: string) => string;
    /** A new thread in the open thread's (or draft's) project, else the top project; false when there is none. */
    readonly startNewThreadFromContext?: (() => Promise<boolean>) | undefined;
    readonly actions: {
      readonly settleThread: (ref: ScopedThreadRef) => unknown;
      readonly unsettleThread: (ref: ScopedThreadRef) => unknown;
      readonly snoozeThread: (ref: ScopedThreadRef, snoozedUntil: string) => unknown;
      readonly unsnoozeThread: (ref: ScopedThreadRef) => unknown;
      readonly unpinThread: (ref: ScopedThreadRef) => unknown;
      readonly renameThread: (ref: ScopedThreadRef, title: string) => unknown;
      readonly openContextMenu?: (ref: ScopedThreadRef, position: { x: number; y: number }) => unknown;
    };
  };
  /** The threads and projects of every connected environment, and what each environment supports. */
  readonly data: {
    readonly projects: Accessor<ReadonlyArray<EnvironmentProject>>;
    readonly threads: Accessor<ReadonlyArray<EnvironmentThreadShell>>;
    readonly primaryEnvironmentId: Accessor<string | null>;
    readonly supports: (environmentId: string, capability: ThreadLifecycleCapability) => boolean;
    readonly timestampFormat: Accessor<TimestampFormat>;
    readonly autoSettleAfterDays?: Accessor<number | null>;
    /** The models of a provider instance of an environment, for the agents' model labels. */
    readonly providerModels?: (environmentId: string, instanceId: string) => ReadonlyArray<AgentProviderModel>;
  };
  readonly visits: {
    readonly lastVisitedAt: (threadKey: string) => string | null;
    readonly markThreadVisited: (threadKey: string, visitedAt: string) => void;
  };
  readonly agents: SidebarAgentPreferences;
}

const BridgesContext = createContext<SidebarBridges>();

export function SidebarBridgesProvider(props: { readonly bridges: SidebarBridges; readonly children: JSX.Element }) {
  return <BridgesContext.Provider value={props.bridges}>{props.children}</BridgesContext.Provider>;
}

export const useSidebarBridges = (): SidebarBridges => {
  const bridges = useContext(BridgesContext);
  if (!bridges) throw new Error("Sidebar parts must be inside the app sidebar island.");
  return bridges;
};
