// The workspace's files through the app's atoms: listings and reads (cached by the project query atoms), the
// optimistic text an editor lays over a read until the server has it, and writes.
import { Atom, Result } from "@effect-atom/atom";
import type { ProjectListEntriesResult, ProjectReadFileResult } from "@kavri/contracts";
import { Cause, Exit } from "effect";
import { createMemo, type Accessor } from "solid-js";
import { createAtomCommand, createAtomValue, useAtomRegistry } from "../../lib/atomRegistry.tsx";
import { useAppAtoms } from "../../state/appAtomsContext.tsx";

export interface WorkspaceQuery<A> {
  readonly data: A | undefined;
  readonly error: string | null;
  readonly pending: boolean;
  readonly refresh: () => void;
}

const IDLE = Atom.make(Result.initial<never, never>(false));
const NO_OPTIMISTIC = Atom.make(null);

const failureText = (cause: unknown): string => {
  const message = (cause as { message?: unknown } | null)?.message;
  return typeof message === "string" && message.length > 0 ? message : "Workspace query failed.";
};

function createWorkspaceQuery<A>(atom: Accessor<Atom.Atom<Result.Result<A, unknown>> | null>): WorkspaceQuery<A> {
  const registry = useAtomRegistry();
  const value = createAtomValue(() => atom() ?? (IDLE as unknown as Atom.Atom<Result.Result<A, unknown>>));
  const state = createMemo(() => {
    const result = value();
    if (Result.isSuccess(result)) return { data: result.value, error: null, pending: result.waiting };
    if (Result.isFailure(result)) return { data: undefined, error: failureText(Cause.squash(result.cause)), pending: result.waiting };
    return { data: undefined, error: null, pending: atom() !== null };
  });
  return {
    get data() {
      return state().data;
    },
    get error() {
      return state().error;
    },
    get pending() {
      return state().pending;
    },
    refresh: () => {
      const current = atom();
      if (current) registry.refresh(current);
    },
  };
}

export function createProjectEntriesQuery(environmentId: Accessor<string>, cwd: Accessor<string | null>): WorkspaceQuery<ProjectListEntriesResult> {
  const atoms = useAppAtoms();
  return createWorkspaceQuery(
    createMemo(() => {
      const directory = cwd();
      if (!directory) return null;
      return atoms.projectEnvironment.listEntries({ environmentId: environmentId(), input: { cwd: directory } }) as Atom.Atom<Result.Result<ProjectListEntriesResult, unknown>>;
    }),
  );
}

interface OptimisticFile {
  readonly data: ProjectReadFileResult;
  readonly confirmedAgainst: unknown;
}

type OptimisticAtom = Atom.Writable<OptimisticFile | null, OptimisticFile | null>;

/** One file's read, with the editor's unsaved text laid over it while there is some. */
export function createProjectFileQuery(
  environmentId: Accessor<string | null>,
  cwd: Accessor<string | null>,
  relativePath: Accessor<string | null>,
  enabled: Accessor<boolean>,
): WorkspaceQuery<ProjectReadFileResult> {
  const atoms = useAppAtoms();
  const target = createMemo(
    () => {
      const environment = environmentId();
      const directory = cwd();
      const path = relativePath();
      return enabled() && environment && directory && path ? { environment, directory, path } : null;
    },
    null,
    { equals: (a, b) => a?.environment === b?.environment && a?.directory === b?.directory && a?.path === b?.path },
  );
  const read = createWorkspaceQuery(
    createMemo(() => {
      const current = target();
      if (!current) return null;
      return atoms.projectEnvironment.readFile({ environmentId: current.environment, input: { cwd: current.directory, relativePath: current.path } }) as Atom.Atom<
        Result.Result<ProjectReadFileResult, unknown>
      >;
    }),
  );
  const optimistic = createAtomValue(() => {
    const current = target();
    return current ? (atoms.projectEnvironment.optimisticFile(current.environment, current.directory, current.path) as OptimisticAtom) : (NO_OPTIMISTIC as OptimisticAtom);
  });
  return {
    get data() {
      return optimistic()?.data ?? read.data;
    },
    get error() {
      return read.error;
    },
    get pending() {
      return read.pending;
    },
    refresh: read.refresh,
  };
}

const utf8Length = (text: string) => new TextEncoder().encode(text).length;

/** Sets, confirms and writes one file's text; the optimistic entry goes once a reload shows the written text. */
export function useProjectFileWriter(environmentId: Accessor<string>, cwd: Accessor<string>) {
  const atoms = useAppAtoms();
  const registry = useAtomRegistry();
  const writeFile = createAtomCommand(atoms.projectEnvironment.writeFile);
  const optimisticAtom = (path: string) => atoms.projectEnvironment.optimisticFile(environmentId(), cwd(), path) as OptimisticAtom;
  const readAtom = (path: string) =>
    atoms.projectEnvironment.readFile({ environmentId: environmentId(), input: { cwd: cwd(), relativePath: path } }) as Atom.Atom<Result.Result<ProjectReadFileResult, unknown>>;
  return {
    setOptimistic(path: string, contents: string) {
      registry.set(optimisticAtom(path), { data: { relativePath: path, contents, byteLength: utf8Length(contents), truncated: false }, confirmedAgainst: null });
    },
    optimisticContents: (path: string): string | null => registry.get(optimisticAtom(path))?.data.contents ?? null,
    async write(path: string, contents: string): Promise<boolean> {
      const result = await writeFile({ environmentId: environmentId(), input: { cwd: cwd(), relativePath: path, contents } });
      return Exit.isSuccess(result);
    },
    confirm(path: string, contents: string) {
      const atom = optimisticAtom(path);
      const entry = registry.get(atom);
      if (!entry || entry.data.contents !== contents) return;
      const confirmed = { ...entry, confirmedAgainst: registry.get(readAtom(path)) };
      registry.set(atom, confirmed);
      const read = readAtom(path);
      registry.refresh(read);
      // Drop the overlay once the reload has the written text and nobody typed since.
      const stop = registry.subscribe(read, (next) => {
        if (next.waiting || Result.isInitial(next)) return;
        stop();
        if (Result.isSuccess(next) && registry.get(atom) === confirmed) registry.set(atom, null);
      });
    },
  };
}
