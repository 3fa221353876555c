// The right panel's files and MCP surfaces for the routed thread: the files work on the thread's checkout (its
// worktree, else the project's root) and put their comments into the thread's composer draft; the MCP panel reads
// the thread's agent process and replaces it through the send controller's reload.
import type { Accessor, JSX } from "solid-js";
import { Show } from "solid-js";
import { composerDraftStore } from "../composer/index.ts";
import { LazyFilePreviewPanel } from "../files/index.ts";
import { McpPanel } from "../mcp/index.ts";
import type { FilesSurfaceRenderer } from "./createChatRightPanel.ts";

export interface ThreadFileSurfacesInput {
  readonly environmentId: () => string;
  readonly threadId: () => string | null;
  /** The checkout the files are read from and written to; null without a project. */
  readonly cwd: Accessor<string | null>;
  readonly projectName: Accessor<string>;
  readonly composerDraftTarget: () => unknown;
  readonly canReloadTools: Accessor<boolean>;
  readonly reloadToolsPending: Accessor<boolean>;
  readonly onReloadTools: () => void;
}

export const renderThreadFilesSurface =
  (input: ThreadFileSurfacesInput): FilesSurfaceRenderer =>
  (view, handlers) =>
  (): JSX.Element => (
    <Show when={input.cwd()} keyed>
      {(cwd) => (
        <LazyFilePreviewPanel
          environmentId={input.environmentId()}
          cwd={cwd}
          projectName={input.projectName()}
          relativePath={view().relativePath}
          revealLine={view().revealLine}
          revealRequestId={view().revealRequestId}
          onOpenFile={handlers.openFile}
          onPendingChange={handlers.pendingChange}
          addReviewComment={(comment) => composerDraftStore.addReviewComment(input.composerDraftTarget() as never, comment)}
        />
      )}
    </Show>
  );

export const renderThreadMcpSurface =
  (input: ThreadFileSurfacesInput) =>
  (): JSX.Element => (
    <McpPanel
      environmentId={input.environmentId()}
      threadId={input.threadId()}
      canReloadTools={input.canReloadTools()}
      reloadToolsPending={input.reloadToolsPending()}
      onReloadTools={input.onReloadTools}
    />
  );
