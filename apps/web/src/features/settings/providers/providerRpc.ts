// Calls on one device's server that have no shared command set yet (provider refresh and update, the stored
// provider sessions), and the text a refusal shows.
import { createEnvironmentSessionAtoms, requestInEnvironment } from "@kavri/client-runtime";
import { connectionRuntime, type ConnectionRuntime } from "../../../platform/connectionRuntime.ts";

/** Rejects with an Error carrying the server's own message: an error record is not an Error, and views show `message`. */
export async function requestOnEnvironment<A = unknown>(environmentId: string, method: string, input: unknown): Promise<A> {
  const runtime = await connectionRuntime();
  try {
    return (await requestInEnvironment(runtime.state.environments, environmentId, method, input, undefined, runtime.requestObserver)) as A;
  } catch (error) {
    if (error instanceof Error) throw error;
    throw new Error(errorMessage(error, `${method} failed.`), { cause: error });
  }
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

/** A call the user or the page stopped: not a failure to report. */
export const isCancellation = (error: unknown): boolean => {
  const tagged = error as { readonly name?: unknown; readonly _tag?: unknown } | null;
  return tagged?.name === "AbortError" || tagged?._tag === "RpcInterruptedError";
};
