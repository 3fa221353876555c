// The right panel's files and MCP surfaces for the routed thread: the files work on the thread's checkout (its
// worktree, else the project's root) and put their comments into the thread's composer draft; the MCP panel reads
// the thread's agent process and replaces it through the send controller's reload.
import type { AtomCommand } from "@kavri/client-runtime";
import type { Accessor, JSX } from "solid-js";
import { Show } from "solid-js";
import { createAtomCommand, createAtomValue } from "../../lib/atomRegistry.tsx";
import { useAppAtoms } from "../../state/appAtomsContext.tsx";
import { createPrimaryEnvironmentId } from "../../state/environmentAccessors.ts";
import { LazyFilePreviewPanel } from "../files/index.ts";
import { McpPanel } from "../mcp/index.ts";
import type { FilesSurfaceRenderer } from "./createChatRightPanel.ts";
import { OpenInPicker } from "./header/OpenInPicker.tsx";
import { draftReviewComments } from "./threadDiffSurface.tsx";

const joinPath = (root: string, relativePath: string) => `${root.replace(/[\\/]+$/, "")}/${relativePath}`;

/** The open file's editor picker: only for the primary (this machine's) environment, whose editors are known. */
function FileOpenInPicker(props: { readonly environmentId: string; readonly cwd: string; readonly relativePath: string }): JSX.Element {
  const atoms = useAppAtoms();
  const openInEditor = createAtomCommand(atoms.editorEnvironment.openInEditor as AtomCommand<unknown, unknown, unknown>);
  const primaryEnvironmentId = createPrimaryEnvironmentId();
  const editors = createAtomValue(atoms.primaryServerAvailableEditorsAtom);
  const keybindings = createAtomValue(atoms.primaryServerKeybindingsAtom);
  return (
    <Show when={primaryEnvironmentId() === props.environmentId}>
      <OpenInPicker
        compact
        enableShortcut={false}
        wide={false}
        keybindings={keybindings() ?? []}
        availableEditors={editors() ?? []}
        openInCwd={joinPath(props.cwd, props.relativePath)}
        open={(input) =>
          void openInEditor({ environmentId: props.environmentId, input })
        }
      />
    </Show>
  );
}

export interface ThreadFileSurfacesInput {
  readonly environmentId: () => string;
  readonly threadId: () => string | null;
  /** The checkout the files are read from and written to; null without a project. */
  readonly cwd: Accessor<string | null>;
  readonly projectName: Accessor<string>;
  readonly composerDraftTarget: () => unknown;
  /** The thread's composer handle, once mounted. */
  readonly composer: () => { readonly insertTextAtEnd: (text: string, options?: { readonly ensureLeadingBoundary?: boolean }) => boolean } | null;
  readonly canReloadTools: Accessor<boolean>;
  readonly reloadToolsPending: Accessor<boolean>;
  readonly onReloadTools: () => void;
  /** A workspace image (absolute path) as a signed address the page can load; null without a server thread. */
  readonly workspaceImageUrl?: (() => ((absolutePath: string) => Promise<string>) | null) | undefined;
  /** Opens a workspace file (absolute path) in a browser tab of the thread; absent without the in-app browser. */
  readonly openFileInBrowser?: (() => ((absolutePath: string) => Promise<{ readonly _tag: "Success" } | { readonly _tag: "Failure"; readonly cause: unknown }>) | null) | undefined;
}

export const renderThreadFilesSurface =
  (input: ThreadFileSurfacesInput): FilesSurfaceRenderer =>
  (view, handlers) =>
  (): JSX.Element => {
    // read reactively: a comment moved with its line or deleted elsewhere must reach the widgets in the file
    const reviewComments = draftReviewComments(input.composerDraftTarget);
    return (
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
            composer={input.composer}
            renderOpenInEditor={(relativePath) => <FileOpenInPicker environmentId={input.environmentId()} cwd={cwd} relativePath={relativePath} />}
            reviewComments={() => reviewComments.comments}
            addReviewComment={reviewComments.add}
            removeReviewComment={reviewComments.remove}
            imageUrl={(() => {
              const url = input.workspaceImageUrl?.();
              return url ? (relativePath: string) => url(joinPath(cwd, relativePath)) : undefined;
            })()}
            openInBrowser={(() => {
              const open = input.openFileInBrowser?.();
              return open ? (relativePath: string) => open(joinPath(cwd, relativePath)) : undefined;
            })()}
          />
        )}
      </Show>
    );
  };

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
