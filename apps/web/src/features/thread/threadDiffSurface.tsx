// The right panel's diff surface for the routed thread.
import type { JSX } from "solid-js";
import { LazyDiffPanel } from "../diff/index.ts";
import type { DiffPanelGitScope } from "../rightPanel/index.ts";

export interface ThreadDiffSurfaceInput {
  readonly environmentId: string;
  readonly threadId: string;
  readonly initialGitScope: DiffPanelGitScope;
}

export const renderThreadDiffSurface =
  (input: ThreadDiffSurfaceInput) =>
  (): JSX.Element => <LazyDiffPanel mode="embedded" environmentId={input.environmentId} threadId={input.threadId} initialGitScope={input.initialGitScope} />;
