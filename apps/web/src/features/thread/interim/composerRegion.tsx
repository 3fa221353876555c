// The thread view's prompt region: the composer over the thread view's send, pending and error units (the view
// shows the thread's error as its notice and the images the composer expands).
import type { mergeEnvironmentThread } from "@kavri/client-runtime";
import type { ScopedProjectRef, ServerProvider } from "@kavri/contracts";
import { createMemo, type JSX } from "solid-js";
import { resolveThreadDetailRef } from "../../../state/appAtoms.ts";
import { useAppAtoms } from "../../../state/appAtomsContext.tsx";
import { createAtomValue } from "../../../lib/atomRegistry.tsx";
import { createThreadRef } from "../../../lib/reactive.ts";
import { createProject } from "../../../state/environmentAccessors.ts";
import type { ChatComposerHandle as ComposerViewHandle } from "../../composer/index.ts";
import { ThreadChatComposer } from "../ThreadChatComposer.tsx";
import type { createChatPending } from "../createChatPending.ts";
import type { ChatComposerHandle, createChatSend } from "../createChatSend.ts";
import type { createChatViewErrors } from "../createChatViewErrors.ts";
import type { ExpandedImagePreview } from "../../imageViewer/index.ts";
import type { RunThreadCommand } from "../threadCommands.ts";

const EMPTY_PROVIDERS: ReadonlyArray<ServerProvider> = [];
const NO_REF = { environmentId: "", threadId: "" };

/** The prompt as the thread view drives it: type-to-focus appends at the end, a thread switch focuses it. */
export type ThreadViewComposerHandle = ChatComposerHandle & {
  readonly focusAtEnd: () => void;
  readonly insertTextAtEnd: (text: string, options?: { readonly ensureLeadingBoundary?: boolean }) => boolean;
  readonly isModelPickerOpen?: () => boolean;
  readonly toggleModelPicker?: () => void;
  readonly addTerminalContext?: ComposerViewHandle["addTerminalContext"];
};

/** The thread view's units, built once by the view and shared with the timeline. */
export interface ThreadComposerUnits {
  readonly errors: ReturnType<typeof createChatViewErrors>;
  readonly pending: ReturnType<typeof createChatPending>;
  readonly send: ReturnType<typeof createChatSend>;
  readonly refs: { readonly promptRef: { current: string } } & Record<string, unknown>;
  readonly composerDraftTarget: () => { readonly environmentId: string; readonly threadId: string } | string;
  readonly composerHandleRef: { current: ThreadViewComposerHandle | null };
  readonly phase: () => string;
  /** The thread the view shows (a server thread or the local draft), read field by field. */
  readonly activeThread: () => ReturnType<typeof mergeEnvironmentThread>;
  /** The provider the thread is locked to, if any. */
  readonly lockedProvider: () => string | null;
  /** The view's runner of thread commands. */
  readonly run: RunThreadCommand;
  /** Opens the view's image viewer. */
  readonly onExpandImage: (preview: ExpandedImagePreview) => void;
  /** Whether the composer stays expanded on a narrow screen (a new draft's headline state). */
  readonly forceExpandedOnMobile: () => boolean;
}

export function ThreadComposerRegion(props: {
  readonly environmentId: string;
  readonly threadId: string;
  readonly units: ThreadComposerUnits;
}): JSX.Element {
  const atoms = useAppAtoms();
  const ref = createThreadRef(() => ({ environmentId: props.environmentId, threadId: props.threadId }));
  const shell = createAtomValue(() => atoms.environmentThreadShells.threadShellAtom(ref()));
  const target = () => props.units.composerDraftTarget();
  // A draft's reserved thread does not exist on the server before its first send: its detail is asked for only once
  // its shell is known (asking earlier is a refused request, again and again).
  const detailRef = createThreadRef(() => resolveThreadDetailRef(ref(), shell() !== null, typeof target() === "string") ?? NO_REF);
  const detail = createAtomValue(() => atoms.environmentThreadDetails.detailAtom(detailRef()));
  // Whether the detail is at hand, as its own value: the detail itself changes with every streamed token and with a
  // switch, and the prompt's readers should rerun only when it arrives or goes.
  const detailLoaded = createMemo(() => detail() !== null);
  const status = createAtomValue(() => atoms.environmentThreadDetails.statusAtom(detailRef()));
  const thread = () => props.units.activeThread();
  const project = createProject(() => ({ environmentId: props.environmentId, projectId: thread()?.projectId ?? shell()?.projectId ?? "" }) as ScopedProjectRef);
  const providers = createAtomValue(() => atoms.serverProvidersAtom(props.environmentId));
  const connection = createAtomValue(() => atoms.connectionStateAtom(props.environmentId));
  const catalog = createAtomValue(atoms.catalogValueAtom);
  const { errors, pending, send, refs } = props.units;

  // The composer publishes its handle here; the thread view reads it through its own ref.
  const composerRef = {
    get current() {
      return props.units.composerHandleRef.current as unknown as ComposerViewHandle | null;
    },
    set current(handle: ComposerViewHandle | null) {
      props.units.composerHandleRef.current = handle as unknown as ThreadViewComposerHandle | null;
    },
  };

  return (
    <div
      class="flex w-full flex-col gap-2 pb-1"
      data-testid="thread-composer"
      data-thread-status={status()}
      data-thread-loaded={detailLoaded() ? "true" : "false"}
      data-project-loaded={project() !== null ? "true" : "false"}
    >
      <ThreadChatComposer
        input={{
          environmentId: props.environmentId,
          get threadId() {
            return props.threadId;
          },
          target: target as never,
          thread: () => thread() as never,
          project: () => project(),
          providers: () => providers() ?? EMPTY_PROVIDERS,
          phase: () => props.units.phase(),
          threadDetailLoading: () => typeof target() !== "string" && !detailLoaded(),
          environmentUnavailable: () =>
            connection().phase === "connected"
              ? null
              : { label: catalog().entries.get(props.environmentId)?.target.label ?? null, connection: connection().phase },
          lockedProvider: props.units.lockedProvider,
          send,
          pending,
          refs: refs as never,
          composerRef,
          run: props.units.run,
          setThreadError: errors.setThreadError,
          onExpandImage: (preview: ExpandedImagePreview) => props.units.onExpandImage(preview),
          forceExpandedOnMobile: props.units.forceExpandedOnMobile,
        }}
      />
    </div>
  );
}
