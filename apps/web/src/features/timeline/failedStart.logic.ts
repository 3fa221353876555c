// A message whose agent did not start because it refused the thread's permission mode: the Claude CLI run as
// root outside a sandbox will not skip its permission prompts, which "Full access" asks of it. The thread offers
// the one step that gets the message going: the mode that does not ask that, and the same message again.
import type {
  OrchestrationLatestTurn,
  OrchestrationMessage,
  OrchestrationSession,
  OrchestrationThreadActivity,
  RuntimeMode,
} from "@kavri/contracts";

/** The mode the retry switches to: edits go through unasked, commands still ask. */
const FAILED_START_RETRY_MODE: RuntimeMode = "auto-accept-edits";
export const FAILED_START_RETRY_LABEL = "Switch to Auto-accept edits and send again";

export interface FailedStartRetry {
  /** The failure's row, which carries the action. */
  readonly activityId: string;
  readonly messageId: string;
  readonly text: string;
  readonly mode: RuntimeMode;
}

export interface FailedStartThread {
  readonly activities: ReadonlyArray<OrchestrationThreadActivity>;
  readonly messages: ReadonlyArray<OrchestrationMessage>;
  readonly session: Pick<OrchestrationSession, "status"> | null;
  readonly latestTurn: Pick<OrchestrationLatestTurn, "requestedAt"> | null;
  readonly runtimeMode?: RuntimeMode | undefined;
}

const payloadField = (activity: OrchestrationThreadActivity, key: string): unknown =>
  activity.payload !== null && typeof activity.payload === "object" && !Array.isArray(activity.payload)
    ? (activity.payload as Record<string, unknown>)[key]
    : undefined;

/**
 * The retry while it still applies: the thread's last runtime error is a start its agent refused for the thread's
 * permission mode, the thread is still in "Full access", nothing has started since, and the message can be sent as
 * it was (a message with images cannot: their data stays on the server).
 */
export const deriveFailedStartRetry = (thread: FailedStartThread | null): FailedStartRetry | null => {
  if (!thread || thread.runtimeMode !== "full-access") return null;
  const status = thread.session?.status;
  if (status === "starting" || status === "running") return null;
  let failure: OrchestrationThreadActivity | undefined;
  for (let index = thread.activities.length - 1; index >= 0 && failure === undefined; index -= 1) {
    const activity = thread.activities[index]!;
    if (activity.kind === "runtime.error") failure = activity;
  }
  if (!failure || payloadField(failure, "class") !== "permission_error") return null;
  const messageId = payloadField(failure, "messageId");
  if (typeof messageId !== "string") return null;
  const latestTurn = thread.latestTurn;
  if (latestTurn !== null && latestTurn.requestedAt >= failure.createdAt) return null;
  const message = thread.messages.find((candidate) => candidate.id === messageId && candidate.role === "user");
  if (!message || (message.attachments?.length ?? 0) > 0) return null;
  return { activityId: failure.id, messageId, text: message.text, mode: FAILED_START_RETRY_MODE };
};
