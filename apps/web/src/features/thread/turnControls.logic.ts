// The rules behind a turn's controls other than the send: interrupt, reload tools, the model picker on a started
// thread, and reverting to a checkpoint.

export const INTERRUPT_FAILED_MESSAGE = "Failed to interrupt the current turn.";
export const STOP_FAILED_MESSAGE = "Failed to stop the provider session.";
export const REVERT_FAILED_MESSAGE = "Failed to revert thread state.";
export const REVERT_WHILE_RUNNING_MESSAGE = "Interrupt the current turn before reverting checkpoints.";
export const RESTART_SESSION_LABEL = "environment-data:commands:thread:restart-session";
export const STOP_SESSION_LABEL = "environment-data:commands:thread:stop-session";

interface SessionLike {
  readonly status: string;
  readonly activeTurnId: string | null;
  readonly providerInstanceId?: string | undefined;
}

export const buildThreadTurnInterruptInput = (thread: {
  readonly id: string;
  readonly session: SessionLike | null;
}): { readonly threadId: string; readonly turnId?: string } =>
  thread.session?.status === "running" && thread.session.activeTurnId
    ? { threadId: thread.id, turnId: thread.session.activeTurnId }
    : { threadId: thread.id };

export const hasRestartableSession = (input: {
  readonly hasThread: boolean;
  readonly isServerThread: boolean;
  readonly session: Pick<SessionLike, "status"> | null;
}): boolean => input.hasThread && input.isServerThread && input.session !== null && input.session.status !== "stopped";

/** Only an existing Claude conversation has a process whose tools a restart reloads. */
export const shouldShowConversationReloadTools = (input: {
  readonly restartable: boolean;
  readonly selectedProvider: string | null;
}): boolean => input.restartable && input.selectedProvider === "claudeAgent";

export interface ProviderFacts {
  readonly instanceId: string;
  readonly driver: string;
  readonly requiresNewThreadForModelChange?: boolean | undefined;
  readonly continuation?: { readonly groupKey: string } | undefined;
}

export const isProviderInstanceSwitchBlocked = (input: {
  readonly lockedProvider: string | null;
  readonly chosenInstanceId: string;
  readonly sessionInstanceId: string | null;
  readonly providers: ReadonlyArray<ProviderFacts>;
}): boolean => {
  if (!input.lockedProvider) return false;
  const chosen = input.providers.find((provider) => provider.instanceId === input.chosenInstanceId);
  if (chosen && chosen.driver !== input.lockedProvider) return true;
  const session = input.providers.find((provider) => provider.instanceId === input.sessionInstanceId);
  const sessionKey = session?.continuation?.groupKey;
  const chosenKey = chosen?.continuation?.groupKey;
  return sessionKey !== undefined && chosenKey !== undefined && sessionKey !== chosenKey;
};

export interface ModelChangeBlock {
  readonly title: string;
  readonly description: string;
}

export const MODEL_CHANGE_BLOCK: ModelChangeBlock = {
  title: "Start a new chat to change models",
  description: "This provider does not allow switching models after a conversation has started.",
};

export const getStartedThreadModelChangeBlockReason = (input: {
  readonly thread: { readonly modelSelection: { readonly instanceId: string; readonly model: string } } | null;
  readonly session: SessionLike | null;
  readonly nextInstanceId: string;
  readonly nextModel: string;
  readonly providers: ReadonlyArray<ProviderFacts>;
}): ModelChangeBlock | null => {
  if (!input.thread || !input.session) return null;
  const currentInstanceId = input.session.providerInstanceId ?? input.thread.modelSelection.instanceId;
  if (currentInstanceId === input.nextInstanceId && input.thread.modelSelection.model === input.nextModel) return null;
  const requires = (instanceId: string) =>
    input.providers.find((provider) => provider.instanceId === instanceId)?.requiresNewThreadForModelChange === true;
  return requires(currentInstanceId) || requires(input.nextInstanceId) ? MODEL_CHANGE_BLOCK : null;
};

export const formatModelDisabledReason = (block: ModelChangeBlock | null): string | null =>
  block ? `${block.description} Start a new thread to use this model.` : null;

export const resolveCheckpointRevertBlockReason = (input: {
  readonly environmentUnavailable: boolean;
  readonly environmentLabel: string | null;
  readonly phase: string;
  readonly isSendBusy: boolean;
  readonly isConnecting: boolean;
}): string | null => {
  if (input.environmentUnavailable && input.environmentLabel) return `Reconnect ${input.environmentLabel} before reverting checkpoints.`;
  if (input.phase === "running" || input.isSendBusy || input.isConnecting) return REVERT_WHILE_RUNNING_MESSAGE;
  return null;
};

export const buildCheckpointRevertConfirmMessage = (turnCount: number): string =>
  [
    `Revert this thread to checkpoint ${turnCount}?`,
    "This will discard newer messages and turn diffs in this thread.",
    "This action cannot be undone.",
  ].join("\n");

/**
 * For each user message, the turn count to revert to so that it and everything after it goes: the checkpoint of
 * the first reply after it that has a turn diff, minus one.
 */
export const deriveRevertTurnCountByUserMessageId = (input: {
  readonly messages: ReadonlyArray<{ readonly id: string; readonly role: string }>;
  readonly turnDiffSummaryByAssistantMessageId: ReadonlyMap<
    string,
    { readonly checkpointTurnCount?: number | null; readonly turnId?: string | null }
  >;
  readonly inferredCheckpointTurnCountByTurnId: Readonly<Record<string, number>>;
}): Map<string, number> => {
  const messages = input.messages;
  const result = new Map<string, number>();
  for (let index = 0; index < messages.length; index++) {
    const user = messages[index]!;
    if (user.role !== "user") continue;
    for (let next = index + 1; next < messages.length; next++) {
      const candidate = messages[next]!;
      if (candidate.role === "user") break;
      if (candidate.role !== "assistant") continue;
      const summary = input.turnDiffSummaryByAssistantMessageId.get(candidate.id);
      if (!summary) continue;
      const count =
        summary.checkpointTurnCount ?? (summary.turnId ? input.inferredCheckpointTurnCountByTurnId[summary.turnId] : undefined);
      if (count !== undefined) result.set(user.id, Math.max(0, count - 1));
      break;
    }
  }
  return result;
};
