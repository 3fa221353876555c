// Calls on one device's server that have no shared command set yet (provider refresh and update, Claude Code's
// settings and model catalog), and the text a refusal shows.
import { Atom } from "@effect-atom/atom";
import { createEnvironmentSessionAtoms, requestInEnvironment, type SupervisorConnectionState } from "@kavri/client-runtime";
import { createMemo, type Accessor } from "solid-js";
import { createAtomValue } from "../../../lib/atomRegistry.tsx";
import { connectionRuntime, type ConnectionRuntime } from "../../../platform/connectionRuntime.ts";
import { useAppAtoms } from "../../../state/appAtomsContext.tsx";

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

export interface ConnectedSession {
  readonly environmentId: string;
  readonly generation: number;
}

const NOT_CONNECTED = Atom.make<Pick<SupervisorConnectionState, "phase" | "generation">>({ phase: "available", generation: 0 });

/**
 * The device's connected session (nothing while it is not connected), a new value after each reconnect: the source
 * of a read that must wait for the connection, since a call made earlier fails at once with "not connected".
 */
export function createConnectedSession(environmentId: Accessor<string | null>): Accessor<ConnectedSession | undefined> {
  const atoms = useAppAtoms();
  const connection = createAtomValue(() => {
    const id = environmentId();
    return id ? atoms.connectionStateAtom(id) : NOT_CONNECTED;
  });
  return createMemo(
    () => {
      const id = environmentId();
      const state = connection();
      return id && state.phase === "connected" ? { environmentId: id, generation: state.generation } : undefined;
    },
    undefined,
    { equals: (a, b) => a?.environmentId === b?.environmentId && a?.generation === b?.generation },
  );
}
