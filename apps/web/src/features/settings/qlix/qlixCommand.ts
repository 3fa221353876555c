// One pool command on one environment, answered as a promise: the value, or a rejection with the server's refusal
// (the caller words it). Every call goes through the atom set's per-environment lane.
import type { Registry } from "@effect-atom/atom";
import { runAtomCommand, squashAtomCommandFailure, type AtomCommand } from "@kavri/client-runtime";
import { Exit } from "effect";

export async function runQlixCommand<I, A, E>(
  registry: Registry.Registry,
  command: AtomCommand<{ readonly environmentId: string; readonly input: I }, A, E>,
  environmentId: string,
  input: I,
): Promise<A> {
  const result = await runAtomCommand(registry, command, { environmentId, input }, { reportFailure: false });
  if (Exit.isSuccess(result)) return result.value;
  throw squashAtomCommandFailure(result.cause);
}
