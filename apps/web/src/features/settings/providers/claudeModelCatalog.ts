// The Claude model catalog report of one device, as the thread's notices and the Claude card read it: the Claude Code
// set's query (fresh for an hour, asked again every six hours while read, kept an hour after its last reader), asked
// once the device is connected. A server that cannot answer yet gives no report and no notice.
import { Atom, Result } from "@effect-atom/atom";
import type { ClaudeModelCatalogReport } from "@kavri/contracts";
import type { Accessor } from "solid-js";
import { createAtomValue } from "../../../lib/atomRegistry.tsx";
import { useAppAtoms } from "../../../state/appAtomsContext.tsx";

const NO_REPORT = Atom.make<Result.Result<unknown, unknown>>(Result.initial());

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
