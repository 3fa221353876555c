// What a send is made of: the composer's content becomes a turn's text, title, settings and bootstrap. Plain
// functions, so the send unit only holds state and orders effects.
import { DEFAULT_MODEL, type ModelCapabilities, type ModelSelection, type PreviewAnnotationPayload } from "@kavri/contracts";
import { applyClaudePromptEffortPrefix, createModelSelection, resolvePromptInjectedEffort } from "@kavri/shared/modelOptions";
import { buildTemporaryWorktreeBranchName } from "@kavri/shared/gitRefs";
import { truncate } from "@kavri/shared/smallHelpers";
import { type SendTerminalContext } from "../composer/index.ts";
import { appendTerminalContextsToPrompt, type TerminalContextLike } from "../../lib/terminalContext.ts";
import { appendReviewCommentsToPrompt, isReviewCommentContext } from "../diff/index.ts";
import { isRevocablePreviewUrl, type TimelineMessage } from "../timeline/index.ts";
import { buildElementContextBlock, buildPreviewAnnotationPrompt, isElementContextSelection, isPreviewAnnotationPayload } from "../preview/index.ts";
import { getProviderModelCapabilities } from "../modelPicker/index.ts";

export const IMAGE_ONLY_BOOTSTRAP_PROMPT =
  "[User attached one or more images without additional text. Respond using the conversation context and the attached image(s).]";

export const SEND_FAILED_MESSAGE = "Failed to send message.";
export const WORKTREE_BASE_BRANCH_REQUIRED_MESSAGE = "Select a base branch before sending in New worktree mode.";

export type EnvMode = "local" | "worktree";

// -- Composer content -----------------------------------------------------------------------------------------

export interface SendElementContext {
  readonly id: string;
  readonly tagName: string;
  readonly componentName: string | null;
}

export interface SendImage {
  readonly id: string;
  readonly name: string;
  readonly mimeType: string;
  readonly sizeBytes: number;
  readonly previewUrl: string;
  readonly file: Blob;
}

export const buildExpiredTerminalContextToastCopy = (
  count: number,
  variant: "omitted" | "empty",
): { readonly title: string; readonly description: string } => {
  const noun = Math.max(1, count) === 1 ? "Expired terminal context" : "Expired terminal contexts";
  return variant === "empty"
    ? { title: `${noun} won't be sent`, description: "Remove it or re-add it to include terminal output." }
    : { title: `${noun} omitted from message`, description: "Re-add it if you want that terminal output included." };
};

export interface DirectAnnotation<I> {
  readonly annotation: PreviewAnnotationPayload;
  readonly image: I | null;
}

/** The annotation the preview sends at once joins the draft's lists; its screenshot travels as the image. */
export const mergeDirectAnnotationIntoSend = <I extends { readonly id: string }>(input: {
  readonly images: ReadonlyArray<I>;
  readonly previewAnnotations: ReadonlyArray<PreviewAnnotationPayload>;
  readonly direct: DirectAnnotation<I> | null | undefined;
}): { readonly images: ReadonlyArray<I>; readonly previewAnnotations: ReadonlyArray<PreviewAnnotationPayload> } => {
  const direct = input.direct;
  if (!direct) return { images: input.images, previewAnnotations: input.previewAnnotations };
  const image = direct.image;
  const images = image && !input.images.some((candidate) => candidate.id === image.id) ? [...input.images, image] : input.images;
  const previewAnnotations = input.previewAnnotations.some((candidate) => candidate.id === direct.annotation.id)
    ? input.previewAnnotations
    : [
        ...input.previewAnnotations,
        {
          ...direct.annotation,
          screenshot: direct.annotation.screenshot ? { ...direct.annotation.screenshot, dataUrl: "" } : null,
        },
      ];
  return { images, previewAnnotations };
};

/**
 * The blocks other panels add to a message (terminal output, picked elements, preview annotations, review
 * comments). Terminal contexts turn their placeholders into inline labels and add the <terminal_context> block;
 * picked elements add one <element_context> block, each annotation a <preview_annotation> block, review comments one
 * <review_comment> block each; a malformed stored entry is left out.
 */
export interface MessageContextBlocks<T, E, R> {
  readonly terminal: (prompt: string, contexts: ReadonlyArray<T>) => string;
  readonly element: (contexts: ReadonlyArray<E>) => string | null;
  readonly annotation: (annotation: PreviewAnnotationPayload) => string | null;
  readonly review: (comments: ReadonlyArray<R>) => string | null;
}

export const PLAIN_MESSAGE_CONTEXT_BLOCKS: MessageContextBlocks<unknown, unknown, unknown> = {
  terminal: (prompt, contexts) => appendTerminalContextsToPrompt(prompt, contexts as ReadonlyArray<TerminalContextLike>),
  element: (contexts) => {
    const valid = contexts.filter(isElementContextSelection);
    return valid.length === 0 ? null : buildElementContextBlock(valid);
  },
  annotation: (annotation) => (isPreviewAnnotationPayload(annotation) ? buildPreviewAnnotationPrompt(annotation) : null),
  review: (comments) => {
    const valid = comments.filter(isReviewCommentContext);
    return valid.length === 0 ? null : appendReviewCommentsToPrompt("", valid);
  },
};

const appendBlock = (text: string, block: string | null): string => {
  if (block === null || block.trim() === "") return text;
  const trimmed = text.trim();
  return trimmed === "" ? block : `${trimmed}\n\n${block}`;
};

export const buildMessageTextWithContexts = <T, E, R>(
  input: {
    readonly prompt: string;
    readonly terminalContexts: ReadonlyArray<T>;
    readonly elementContexts: ReadonlyArray<E>;
    readonly previewAnnotations: ReadonlyArray<PreviewAnnotationPayload>;
    readonly reviewComments: ReadonlyArray<R>;
  },
  blocks: MessageContextBlocks<T, E, R> = PLAIN_MESSAGE_CONTEXT_BLOCKS as MessageContextBlocks<T, E, R>,
): string => {
  let text = blocks.terminal(input.prompt, input.terminalContexts);
  if (input.elementContexts.length > 0) text = appendBlock(text, blocks.element(input.elementContexts));
  for (const annotation of input.previewAnnotations) text = appendBlock(text, blocks.annotation(annotation));
  if (input.reviewComments.length > 0) text = appendBlock(text, blocks.review(input.reviewComments));
  return text;
};

export interface ProviderModelLike {
  readonly slug: string;
  readonly capabilities?: ModelCapabilities | null;
}

/** The text the turn carries: the effort the model takes as a prompt prefix goes in front, once. */
export const formatOutgoingPrompt = (input: {
  readonly provider: string;
  readonly model: string | null;
  readonly models: ReadonlyArray<ProviderModelLike>;
  readonly effort: string | null;
  readonly text: string;
}): string => {
  if (input.text.trim() === "") return IMAGE_ONLY_BOOTSTRAP_PROMPT;
  const capabilities = getProviderModelCapabilities(input.models, input.model, input.provider);
  return applyClaudePromptEffortPrefix(input.text, resolvePromptInjectedEffort(capabilities, input.effort));
};

export const formatTerminalContextLabel = (context: SendTerminalContext): string =>
  context.lineStart === context.lineEnd
    ? `${context.terminalLabel} line ${context.lineStart}`
    : `${context.terminalLabel} lines ${context.lineStart}-${context.lineEnd}`;

const shortTagName = (tagName: string): string => tagName.toLowerCase().split(/[^a-z0-9-]/)[0] || tagName.toLowerCase();

export const elementContextLabel = (context: SendElementContext): string =>
  `<${context.componentName?.trim() || shortTagName(context.tagName)}>`;

export const deriveThreadTitleFromSend = (input: {
  readonly trimmedPrompt: string;
  readonly images: ReadonlyArray<{ readonly name: string }>;
  readonly terminalContexts: ReadonlyArray<SendTerminalContext>;
  readonly elementContexts: ReadonlyArray<SendElementContext>;
}): string => {
  const first =
    input.trimmedPrompt ||
    (input.images[0] ? `Image: ${input.images[0].name}` : "") ||
    (input.terminalContexts[0] ? formatTerminalContextLabel(input.terminalContexts[0]) : "") ||
    (input.elementContexts[0] ? elementContextLabel(input.elementContexts[0]) : "") ||
    "New thread";
  return truncate(first);
};

// -- Where the turn runs ----------------------------------------------------------------------------------------

export interface SendWorktreePlan {
  readonly isFirstMessage: boolean;
  readonly shouldCreateWorktree: boolean;
  /** The branch the new worktree starts from; null when none is created or none is chosen. */
  readonly baseBranch: string | null;
  readonly missingBaseBranch: boolean;
}

export const resolveSendWorktreePlan = (input: {
  readonly isServerThread: boolean;
  readonly messageCount: number;
  readonly sendEnvMode: EnvMode;
  readonly worktreePath: string | null;
  readonly activeThreadBranch: string | null;
}): SendWorktreePlan => {
  const isFirstMessage = !input.isServerThread || input.messageCount === 0;
  const shouldCreateWorktree = isFirstMessage && input.sendEnvMode === "worktree" && !input.worktreePath;
  const baseBranch = shouldCreateWorktree ? input.activeThreadBranch : null;
  return { isFirstMessage, shouldCreateWorktree, baseBranch, missingBaseBranch: shouldCreateWorktree && !baseBranch };
};

export const resolveThreadCreateModelSelection = (input: {
  readonly selection: ModelSelection;
  readonly selectedModel: string | null;
  readonly projectDefaultModel: string | null;
}): ModelSelection =>
  createModelSelection(
    input.selection.instanceId,
    input.selectedModel || input.projectDefaultModel || DEFAULT_MODEL,
    input.selection.options as Parameters<typeof createModelSelection>[2],
  );

export interface TurnStartBootstrap {
  readonly createThread?: {
    readonly projectId: string;
    readonly title: string;
    readonly modelSelection: ModelSelection;
    readonly runtimeMode: string;
    readonly interactionMode: string;
    readonly branch: string | null;
    readonly worktreePath: string | null;
    readonly createdAt: string;
  };
  readonly prepareWorktree?: {
    readonly projectCwd: string;
    readonly baseBranch: string;
    readonly branch: string;
    readonly startFromOrigin?: true;
  };
  readonly runSetupScript?: true;
}

export const buildTurnStartBootstrap = (input: {
  readonly isServerThread: boolean;
  readonly createThread: TurnStartBootstrap["createThread"] | null;
  readonly projectCwd: string;
  readonly worktreeBaseBranch: string | null;
  readonly startFromOrigin: boolean;
  readonly randomHex: (bytes: number) => string;
}): TurnStartBootstrap | undefined => {
  if (input.isServerThread && !input.worktreeBaseBranch) return undefined;
  const createThread = !input.isServerThread && input.createThread ? { createThread: input.createThread } : {};
  if (!input.worktreeBaseBranch) return createThread;
  return {
    ...createThread,
    prepareWorktree: {
      projectCwd: input.projectCwd,
      baseBranch: input.worktreeBaseBranch,
      branch: buildTemporaryWorktreeBranchName(input.randomHex),
      ...(input.startFromOrigin ? { startFromOrigin: true as const } : {}),
    },
    runSetupScript: true,
  };
};

/** A failed send gives its content back only to a composer the user has not started filling again. */
export const shouldRestoreComposerAfterFailedSend = (input: {
  readonly prompt: string;
  readonly imageCount: number;
  readonly terminalContextCount: number;
  readonly elementContextCount: number;
  readonly previewAnnotationCount: number;
  readonly reviewCommentCount: number;
}): boolean =>
  input.prompt.length === 0 &&
  input.imageCount === 0 &&
  input.terminalContextCount === 0 &&
  input.elementContextCount === 0 &&
  input.previewAnnotationCount === 0 &&
  input.reviewCommentCount === 0;

// -- Thread settings for the next turn ----------------------------------------------------------------------------

export interface ThreadSettingsSubject {
  readonly modelSelection: ModelSelection;
  readonly branch: string | null;
  readonly runtimeMode: string;
  readonly interactionMode: string;
}

export interface ThreadMetadataUpdate {
  readonly modelSelection?: ModelSelection;
  readonly branch?: string | null;
  readonly worktreePath?: null;
}

const optionsText = (selection: ModelSelection): string => JSON.stringify(selection.options ?? null);

export const resolveThreadMetadataUpdateForNextTurn = (input: {
  readonly thread: Pick<ThreadSettingsSubject, "modelSelection" | "branch">;
  readonly modelSelection?: ModelSelection | undefined;
  readonly branch?: string | undefined;
}): ThreadMetadataUpdate | null => {
  const next = input.modelSelection;
  const current = input.thread.modelSelection;
  const modelChanged =
    next !== undefined &&
    (next.model !== current.model || next.instanceId !== current.instanceId || optionsText(next) !== optionsText(current));
  const branchChanged = input.branch !== undefined && input.branch !== input.thread.branch;
  if (!modelChanged && !branchChanged) return null;
  return {
    ...(modelChanged ? { modelSelection: next } : {}),
    ...(branchChanged ? { branch: input.branch, worktreePath: null } : {}),
  };
};

export interface ThreadSettingsPlan<R extends string, M extends string> {
  readonly metadata: ThreadMetadataUpdate | null;
  readonly runtimeMode: R | null;
  readonly interactionMode: M | null;
}

export const planThreadSettingsForNextTurn = <R extends string, M extends string>(input: {
  readonly thread: ThreadSettingsSubject;
  readonly modelSelection?: ModelSelection | undefined;
  readonly branch?: string | undefined;
  readonly runtimeMode: R;
  readonly interactionMode: M;
}): ThreadSettingsPlan<R, M> => ({
  metadata: resolveThreadMetadataUpdateForNextTurn(input),
  runtimeMode: input.runtimeMode !== input.thread.runtimeMode ? input.runtimeMode : null,
  interactionMode: input.interactionMode !== input.thread.interactionMode ? input.interactionMode : null,
});

// -- Environment mode, branch and start from origin -----------------------------------------------------------

export const isThreadEnvLocked = (thread: {
  readonly messageCount: number;
  readonly sessionStatus: string | null;
}): boolean => thread.messageCount > 0 || (thread.sessionStatus !== null && thread.sessionStatus !== "stopped");

export const canOverrideServerThreadEnvMode = (input: {
  readonly isServerThread: boolean;
  readonly messageCount: number;
  readonly worktreePath: string | null;
  readonly envLocked: boolean;
}): boolean => input.isServerThread && input.messageCount === 0 && !input.worktreePath && !input.envLocked;

export const resolveComposerEnvMode = (input: {
  readonly canOverride: boolean;
  readonly pendingEnvMode: EnvMode | null;
  readonly draftEnvMode: EnvMode | null;
  readonly effectiveEnvMode: EnvMode;
}): EnvMode => (input.canOverride ? (input.pendingEnvMode ?? input.draftEnvMode ?? input.effectiveEnvMode) : input.effectiveEnvMode);

/** `undefined` pending means no override; an explicit null means "no branch". */
export const resolveComposerThreadBranch = (input: {
  readonly canOverride: boolean;
  readonly pendingBranch: string | null | undefined;
  readonly threadBranch: string | null;
}): string | null => (input.canOverride && input.pendingBranch !== undefined ? input.pendingBranch : input.threadBranch);

export const resolveComposerStartFromOrigin = (input: {
  readonly isLocalDraft: boolean;
  readonly draftStartFromOrigin: boolean | undefined;
  readonly canOverride: boolean;
  readonly pendingByThreadId: Readonly<Record<string, boolean>>;
  readonly threadId: string | null;
  readonly newWorktreesStartFromOrigin: boolean;
}): boolean => {
  if (input.isLocalDraft) return input.draftStartFromOrigin ?? false;
  if (input.canOverride) {
    const pending = input.threadId === null ? undefined : input.pendingByThreadId[input.threadId];
    return pending ?? input.newWorktreesStartFromOrigin;
  }
  return false;
};

export const setPendingStartFromOrigin = (
  record: Readonly<Record<string, boolean>>,
  threadId: string,
  value: boolean,
): Readonly<Record<string, boolean>> => (record[threadId] === value ? record : { ...record, [threadId]: value });

export const resolveSendEnvMode = (input: { readonly envMode: EnvMode; readonly isGitRepo: boolean }): EnvMode =>
  input.isGitRepo ? input.envMode : "local";

// -- Images -------------------------------------------------------------------------------------------------------

/**
 * A restored image needs a preview of its own: the old blob URL was handed over or revoked, and so was its tile's
 * thumbnail (the tile shows the preview instead).
 */
export const cloneComposerImageForRetry = <I extends SendImage>(image: I, createObjectUrl: (file: Blob) => string = URL.createObjectURL): I => {
  if (!isRevocablePreviewUrl(image.previewUrl)) return image;
  try {
    const { thumbnailUrl: _revoked, ...rest } = image as I & { readonly thumbnailUrl?: string };
    return { ...rest, previewUrl: createObjectUrl(image.file) } as unknown as I;
  } catch {
    return image;
  }
};

export const collectUserMessageBlobPreviewUrls = (message: Pick<TimelineMessage, "role" | "attachments">): string[] =>
  message.role !== "user"
    ? []
    : (message.attachments ?? []).flatMap((attachment) =>
        attachment.type === "image" && attachment.previewUrl && isRevocablePreviewUrl(attachment.previewUrl) ? [attachment.previewUrl] : [],
      );

export const revokeBlobPreviewUrl = (url: string | null | undefined, revoke: (url: string) => void = URL.revokeObjectURL): void => {
  if (url && isRevocablePreviewUrl(url)) revoke(url);
};

export const revokeUserMessagePreviewUrls = (
  message: Pick<TimelineMessage, "role" | "attachments">,
  revoke: (url: string) => void = URL.revokeObjectURL,
): void => {
  for (const url of collectUserMessageBlobPreviewUrls(message)) revoke(url);
};

// -- Branch mismatch banner ---------------------------------------------------------------------------------------

export interface LocalCheckoutBranchMismatch {
  readonly threadBranch: string;
  readonly currentBranch: string;
}

export const branchMismatchKey = (threadId: string | null, mismatch: LocalCheckoutBranchMismatch | null): string | null =>
  threadId && mismatch ? `${threadId}:${mismatch.threadBranch}:${mismatch.currentBranch}` : null;

const dismissedBranchMismatches = new Set<string>();

export const dismissBranchMismatchForSession = (key: string | null): void => {
  if (key !== null) dismissedBranchMismatches.add(key);
};

export const isBranchMismatchDismissedForSession = (key: string | null): boolean =>
  key !== null && dismissedBranchMismatches.has(key);

export const shouldShowBranchMismatchBanner = (input: {
  readonly key: string | null;
  readonly composerHasContent: boolean;
  readonly revealedKey: string | null;
}): boolean => {
  if (input.key === null || isBranchMismatchDismissedForSession(input.key)) return false;
  return input.composerHasContent || input.revealedKey === input.key;
};
