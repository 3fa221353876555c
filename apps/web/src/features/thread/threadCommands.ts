// How the thread view's units run thread commands: by name through the app's thread command set, so tests can
// hand in a recorder and nothing in the view calls RPC itself.
import type { AtomCommandResult } from "@kavri/client-runtime/state/commands";
import type { CommandInput } from "@kavri/client-runtime/orchestration/commands";

export interface ThreadCommandInputs {
  readonly updateMetadata: CommandInput<"thread.meta.update">;
  readonly setRuntimeMode: CommandInput<"thread.runtime-mode.set">;
  readonly setInteractionMode: CommandInput<"thread.interaction-mode.set">;
  readonly startTurn: CommandInput<"thread.turn.start">;
  readonly interruptTurn: CommandInput<"thread.turn.interrupt">;
  readonly respondToApproval: CommandInput<"thread.approval.respond">;
  readonly respondToUserInput: CommandInput<"thread.user-input.respond">;
  readonly revertCheckpoint: CommandInput<"thread.checkpoint.revert">;
  readonly stopSession: CommandInput<"thread.session.stop">;
  readonly restartSession: CommandInput<"thread.session.restart">;
}

export interface ThreadCommandOptions {
  readonly label?: string;
  readonly reportFailure?: boolean;
}

export type ThreadCommandName = keyof ThreadCommandInputs;

/** Runs one command against an environment; settles with the outcome and never rejects. */
export type RunThreadCommand = <K extends ThreadCommandName>(
  name: K,
  environmentId: string,
  input: ThreadCommandInputs[K],
  options?: ThreadCommandOptions,
) => Promise<AtomCommandResult<unknown, unknown>>;
