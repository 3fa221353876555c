// The Claude model catalog report of one device, as the thread's notices and the Claude card read it: the Claude Code
// set's query (fresh for an hour, asked again every six hours while read, kept an hour after its last reader), asked
// once the device is connected. A server that cannot answer yet gives no report and no notice.
import { Atom, Result } from "@effect-atom/atom";
import type { ClaudeModelCatalogReport } from "@kavri/contracts";
import { Cause } from "effect";
import type { Accessor } from "solid-js";
import { createAtomValue } from "../../../lib/atomRegistry.tsx";
import { useAppAtoms } from "../../../state/appAtomsContext.tsx";

const NO_REPORT = Atom.make<Result.Result<unknown, unknown>>(Result.initial());

/** The value of a query result, or of the last success it still holds while it fails or reloads. */
export const latestSuccess = <A>(result: Result.Result<unknown, unknown>): A | undefined => {
  if (Result.isSuccess(result)) return result.value as A;
  if (Result.isFailure(result) && result.previousSuccess._tag === "Some") return result.previousSuccess.value.value as A;
  return undefined;
};

/** A query result as the Claude views read it: its value (or the last one while it fails or reloads), the error
 * it failed with, and whether it is asking. */
export const queryView = <A>(result: Accessor<Result.Result<unknown, unknown>>) => ({
  get value(): A | undefined {
    return latestSuccess<A>(result());
  },
  get loading(): boolean {
    return result().waiting;
  },
  get error(): unknown {
    const current = result();
    return Result.isFailure(current) ? Cause.squash(current.cause) : undefined;
  },
});

/** The catalog query of a device: the plain one, or the one that has the server fetch the catalog again first. */
export function createClaudeModelCatalogQuery(environmentId: Accessor<string | null>, refresh: Accessor<boolean> = () => false) {
  const atoms = useAppAtoms();
  return () => {
    const id = environmentId();
    return id === null ? NO_REPORT : (atoms.claudeCodeEnvironment.modelCatalog({ environmentId: id, input: refresh() ? { refresh: true } : {} }) as Atom.Atom<Result.Result<unknown, unknown>>);
  };
}

export function createClaudeModelCatalog(environmentId: Accessor<string | null>): Accessor<ClaudeModelCatalogReport | null> {
  const report = createAtomValue(createClaudeModelCatalogQuery(environmentId));
  return () => (Result.isSuccess(report()) ? ((report() as Result.Success<unknown, unknown>).value as ClaudeModelCatalogReport) : null);
}
