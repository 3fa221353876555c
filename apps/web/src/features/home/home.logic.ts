// The home pages' rules: which project a new thread opens on, what the new-thread landing shows, and which clicks
// on an in-app link the interface takes over.
import type { ThreadSortInput } from "@kavri/client-runtime";
import { sortScopedProjectsForSidebar } from "../projects/index.ts";

export interface HomeProject {
  readonly id: string;
  readonly environmentId: string;
  readonly title: string;
  readonly createdAt: string;
  readonly updatedAt?: string;
}

export type HomeThread = ThreadSortInput & { readonly id: string; readonly environmentId: string; readonly projectId: string };

export interface ProjectRefChoice {
  readonly environmentId: string;
  readonly projectId: string;
}

/**
 * The most recently active project over every environment, as the sidebar orders them by activity: none until every
 * environment's shell has arrived (an environment still loading may hold the newest work), nor without projects.
 */
export const pickMostRecentProject = (input: {
  readonly bootstrapped: boolean;
  readonly projects: ReadonlyArray<HomeProject>;
  readonly threads: ReadonlyArray<HomeThread>;
}): ProjectRefChoice | null => {
  if (!input.bootstrapped) return null;
  const first = sortScopedProjectsForSidebar(input.projects, input.threads, "updated_at")[0];
  return first ? { environmentId: first.environmentId, projectId: first.id } : null;
};

export type DraftLandingView = "nothing" | "welcome" | "failed";

export const draftLandingView = (input: { readonly bootstrapped: boolean; readonly hasProject: boolean; readonly failed: boolean }): DraftLandingView => {
  if (!input.bootstrapped) return "nothing";
  if (!input.hasProject) return "welcome";
  return input.failed ? "failed" : "nothing";
};

/** A plain primary click (no Command, Control or Shift, main button) navigates inside the interface. */
export const isInAppClick = (event: Pick<MouseEvent, "button" | "metaKey" | "ctrlKey" | "shiftKey" | "defaultPrevented">): boolean =>
  !event.defaultPrevented && event.button === 0 && !event.metaKey && !event.ctrlKey && !event.shiftKey;
