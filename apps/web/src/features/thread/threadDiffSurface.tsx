// The right panel's diff surface for the routed thread.
import type { JSX } from "solid-js";
import { LazyDiffPanel, type TurnDiffSummary } from "../diff/index.ts";
import type { DiffPanelGitScope } from "../rightPanel/index.ts";

export interface ThreadDiffSurfaceInput {
  readonly environmentId: string;
  readonly threadId: string | null;
  readonly initialGitScope: DiffPanelGitScope;
  readonly turnSummaries: () => ReadonlyArray<TurnDiffSummary>;
  readonly isGitRepo: () => boolean;
  readonly activeCwd: () => string | null;
}

export const renderThreadDiffSurface =
  (input: ThreadDiffSurfaceInput) =>
  (): JSX.Element => (
    <LazyDiffPanel
      mode="embedded"
      environmentId={input.environmentId}
      threadId={input.threadId}
      initialGitScope={input.initialGitScope}
      turnSummaries={input.turnSummaries()}
      isGitRepo={input.isGitRepo()}
      activeCwd={input.activeCwd()}
    />
  );
