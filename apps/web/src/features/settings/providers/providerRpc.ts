// Calls on one device's server that have no shared command set yet (provider refresh and update, Claude Code's
// settings and model catalog), and the text a refusal shows.
import { createEnvironmentSessionAtoms, requestInEnvironment } from "@kavri/client-runtime";
import { connectionRuntime, type ConnectionRuntime } from "../../../platform/connectionRuntime.ts";

export async function requestOnEnvironment<A = unknown>(environmentId: string, method: string, input: unknown): Promise<A> {
  const runtime = await connectionRuntime();
  return (await requestInEnvironment(runtime.state.environments, environmentId, method, input, undefined, runtime.requestObserver)) as A;
}

export const errorMessage = (error: unknown, fallback: string): string => {
  if (error instanceof Error && error.message) return error.message;
  const message = (error as { readonly message?: unknown } | null)?.message;
  return typeof message === "string" && message ? message : fallback;
};

const sessionsByRuntime = new WeakMap<ConnectionRuntime, ReturnType<typeof createEnvironmentSessionAtoms>>();

/** Each device's `/api/auth/session` answer, one family per page runtime. */
export async function environmentSessionAtoms(): Promise<ReturnType<typeof createEnvironmentSessionAtoms>> {
  const runtime = await connectionRuntime();
  let atoms = sessionsByRuntime.get(runtime);
  if (!atoms) sessionsByRuntime.set(runtime, (atoms = createEnvironmentSessionAtoms(runtime.state)));
  return atoms;
}
