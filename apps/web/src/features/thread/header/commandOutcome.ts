// A command's settled result as the header's controls read it: a value, an interruption they stay quiet about, or
// a failure with the text a toast shows.
import { isAtomCommandInterrupted, squashAtomCommandFailure, type AtomCommandResult } from "@kavri/client-runtime";
import { Exit } from "effect";

export type CommandOutcome<A> =
  | { readonly kind: "ok"; readonly value: A }
  | { readonly kind: "interrupted" }
  | { readonly kind: "failed"; readonly error: unknown; readonly message: string };

export const failureMessage = (error: unknown): string =>
  error instanceof Error && error.message.trim() !== "" ? error.message : "An error occurred.";

export const commandOutcome = <A>(result: AtomCommandResult<A, unknown>): CommandOutcome<A> => {
  if (Exit.isSuccess(result)) return { kind: "ok", value: result.value };
  if (isAtomCommandInterrupted(result)) return { kind: "interrupted" };
  const error = squashAtomCommandFailure(result.cause);
  return { kind: "failed", error, message: failureMessage(error) };
};
