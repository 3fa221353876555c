// The open thread's detail for the views of one page: the thread state atoms over the page's connection runtime,
// made once per runtime and shared by every view that reads a thread.
import type { ScopedThreadRef } from "@kavri/client-runtime";
import { Atom } from "@effect-atom/atom";
import { createEnvironmentThreadStateAtoms, type EnvironmentThreadStatus } from "@kavri/client-runtime/state/threadState";
import { createEnvironmentThreadDetailAtoms, mergeEnvironmentThread } from "@kavri/client-runtime/state/views";
import { createMemo, createSignal, type Accessor } from "solid-js";
import { useAppAtoms } from "../../state/appAtomsContext.tsx";
import { createAtomValue } from "../../lib/atomRegistry.tsx";
import { connectionRuntime, type ConnectionRuntime } from "../../platform/connectionRuntime.ts";

type DetailAtoms = ReturnType<typeof createEnvironmentThreadDetailAtoms>;
const detailAtomsByRuntime = new WeakMap<ConnectionRuntime, DetailAtoms>();

const detailAtomsFor = (runtime: ConnectionRuntime): DetailAtoms => {
  let atoms = detailAtomsByRuntime.get(runtime);
  if (!atoms) {
    const state = createEnvironmentThreadStateAtoms(runtime.state);
    atoms = createEnvironmentThreadDetailAtoms(state.stateAtom);
    detailAtomsByRuntime.set(runtime, atoms);
  }
  return atoms;
};

const [runtimeSignal, setRuntimeSignal] = createSignal<ConnectionRuntime | null>(null);
let asked = false;
const pageRuntime = (): Accessor<ConnectionRuntime | null> => {
  if (!asked) {
    asked = true;
    connectionRuntime().then(setRuntimeSignal, () => (asked = false));
  }
  return runtimeSignal;
};

const NO_REF: ScopedThreadRef = { environmentId: "", threadId: "" };
type Detail = Parameters<typeof mergeEnvironmentThread>[0];
const NO_DETAIL = Atom.make<Detail>(null);
const NO_STATUS = Atom.make<EnvironmentThreadStatus>("empty");

/** The thread (detail merged with its shell) and the workspace it works in; null until the detail has loaded. */
export const createRoutedThread = (ref: Accessor<ScopedThreadRef | null>) => {
  const appAtoms = useAppAtoms();
  const runtime = pageRuntime();
  const detailAtoms = createMemo(() => {
    const current = runtime();
    return current ? detailAtomsFor(current) : null;
  });
  const detail = createAtomValue(() => {
    const atoms = detailAtoms();
    const target = ref() ?? NO_REF;
    return atoms ? atoms.detailAtom(target) : NO_DETAIL;
  });
  const status = createAtomValue(() => {
    const atoms = detailAtoms();
    return atoms ? atoms.statusAtom(ref() ?? NO_REF) : NO_STATUS;
  });
  const shell = createAtomValue(() => appAtoms.environmentThreadShells.threadShellAtom(ref() ?? NO_REF));
  const thread = createMemo(() => {
    if (!detailAtoms()) return null;
    return mergeEnvironmentThread(detail(), shell());
  });
  const project = createAtomValue(() => {
    const current = thread();
    return appAtoms.environmentProjects.projectAtom({ environmentId: ref()?.environmentId ?? "", projectId: current?.projectId ?? "" });
  });
  const workspaceRoot = createMemo(() => thread()?.worktreePath ?? project()?.workspaceRoot ?? undefined);
  const loaded = () => detailAtoms() !== null && status() !== "empty";
  return { thread, workspaceRoot, loaded };
};
