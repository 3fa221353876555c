// What the sidebar, palette and thread views share about the thread the route points at, and the thread actions the
// shell builds for them (app/shellThreadActions.tsx).
import type { ScopedThreadRef } from "@kavri/client-runtime";
import { createContext, useContext, type Accessor, type JSX } from "solid-js";
import type { NewThreadHandler } from "./newThreadHandler.ts";
import type { ThreadActionToasts } from "./threadActionMenu.ts";
import type { ThreadActions } from "./threadActions.ts";
import type { ThreadSelectionStore } from "./threadSelectionStore.ts";

export interface ThreadActionMenuRequest {
  readonly threadRef: ScopedThreadRef;
  readonly projectCwd: string | null;
  readonly onStartRename: () => void;
}

export interface ShellThreadActionServices {
  readonly threadActions: ThreadActions;
  readonly handleNewThread: NewThreadHandler;
  readonly threadActionToasts: ThreadActionToasts;
  readonly threadSelection: ThreadSelectionStore;
  readonly openThreadActionMenu: (request: ThreadActionMenuRequest, position: { readonly x: number; readonly y: number }) => Promise<void>;
}

export interface ShellThreadServices {
  readonly routeThreadRef: Accessor<ScopedThreadRef | null>;
  /** Thread lifecycle actions, the new-thread handler and the thread action menu; absent outside the app root. */
  readonly threadLifecycle?: ShellThreadActionServices;
}

const ShellThreadServicesContext = createContext<ShellThreadServices | undefined>(undefined);

export function ShellThreadServicesProvider(props: { readonly services: ShellThreadServices; readonly children: JSX.Element }) {
  return <ShellThreadServicesContext.Provider value={props.services}>{props.children}</ShellThreadServicesContext.Provider>;
}

/** The shell's thread services, or nothing outside the root route (pages that mount a view alone). */
export const useOptionalShellThreadServices = (): ShellThreadServices | undefined => useContext(ShellThreadServicesContext);

export const useShellThreadServices = (): ShellThreadServices => {
  const services = useContext(ShellThreadServicesContext);
  if (!services) throw new Error("Shell thread services must be inside the root route.");
  return services;
};
