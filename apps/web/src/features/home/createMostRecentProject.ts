// The project a new thread opens on from the landing, over the live shells of every environment.
import type { ScopedProjectRef } from "@kavri/client-runtime";
import { createMemo, type Accessor } from "solid-js";
import { createAtomValue } from "../../lib/atomRegistry.tsx";
import { useAppAtoms } from "../../state/appAtomsContext.tsx";
import { createProjects } from "../../state/environmentAccessors.ts";
import { pickMostRecentProject, type HomeProject, type HomeThread } from "./home.logic.ts";

export interface MostRecentProject {
  readonly bootstrapped: Accessor<boolean>;
  readonly projectRef: Accessor<ScopedProjectRef | null>;
}

export function createMostRecentProject(): MostRecentProject {
  const atoms = useAppAtoms();
  const bootstrapped = createAtomValue(atoms.allEnvironmentShellsBootstrappedAtom);
  const projects = createProjects();
  const threads = createAtomValue(atoms.environmentThreadShells.threadShellsAtom);
  const projectRef = createMemo(
    () =>
      pickMostRecentProject({
        bootstrapped: bootstrapped(),
        projects: projects() as ReadonlyArray<HomeProject>,
        threads: threads() as unknown as ReadonlyArray<HomeThread>,
      }) as ScopedProjectRef | null,
    null,
    { equals: (a, b) => a?.environmentId === b?.environmentId && a?.projectId === b?.projectId },
  );
  return { bootstrapped, projectRef };
}
