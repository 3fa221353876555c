// Signed URLs of a thread's attachments, so the timeline can show the images the server keeps: one asset-URL query
// per attachment, answered with a path the environment's prepared connection resolves.
import { Atom, Result, type Registry } from "@effect-atom/atom";
import type { PreparedConnection, ScopedThreadRef } from "@kavri/client-runtime";
import { createMemo, type Accessor } from "solid-js";
import type { AppAtomSets } from "../../state/appAtoms.ts";
import { assetUrlStateOf } from "../../state/environmentAccessors.ts";
import { createAtomValue } from "../../lib/atomRegistry.tsx";
import type { AssetResource, ThreadTimelineServices } from "../timeline/index.ts";

const NO_RESULTS = Atom.make<ReadonlyArray<Result.Result<unknown, unknown>>>([]);
const NO_PREPARED = Atom.make<PreparedConnection | undefined>(undefined);

const sameUrls = (a: ReadonlyArray<string | null>, b: ReadonlyArray<string | null>) =>
  a.length === b.length && a.every((url, index) => url === b[index]);

type AssetAtoms = Pick<AppAtomSets, "assetEnvironment" | "environmentSession">;

/** Must run inside a reactive owner under the app's atom registry. */
export const createThreadAssetUrls =
  (atoms: AssetAtoms): NonNullable<ThreadTimelineServices["createAssetUrls"]> =>
  (environmentId: Accessor<string | null>, resources: Accessor<ReadonlyArray<AssetResource>>) => {
    const prepared = createAtomValue(() => {
      const id = environmentId();
      return id === null || !atoms.environmentSession ? NO_PREPARED : atoms.environmentSession.preparedConnectionValueAtom(id);
    });
    const results = createAtomValue(() => {
      const id = environmentId();
      const wanted = resources();
      if (id === null || wanted.length === 0) return NO_RESULTS;
      return atoms.assetEnvironment.createUrls(
        id,
        wanted.map((resource) => ({ _tag: "attachment" as const, attachmentId: resource.id })),
      ) as Atom.Atom<ReadonlyArray<Result.Result<unknown, unknown>>>;
    });
    // Renewed URLs of the same attachments keep the list's identity only when nothing changed.
    return createMemo(
      () =>
        resources().map((_, index) => {
          const result = results()[index];
          const state = result ? assetUrlStateOf(prepared(), result as Result.Result<{ readonly relativeUrl?: unknown }, unknown>) : null;
          return state?.status === "success" ? state.url : null;
        }),
      [],
      { equals: sameUrls },
    );
  };

/** The first settled answer of a query atom. */
export const settleAtom = <A,>(registry: Registry.Registry, atom: unknown): Promise<A> =>
  new Promise<A>((resolve, reject) => {
    let stop: (() => void) | null = null;
    const check = (result: Result.Result<A, unknown>) => {
      if (Result.isSuccess(result)) resolve(result.value);
      else if (Result.isFailure(result)) reject(result.cause as unknown);
      else return;
      queueMicrotask(() => stop?.());
    };
    stop = registry.subscribe(atom as never, check as never, { immediate: true });
  });

export class InvalidAssetUrlError extends Error {
  constructor() {
    super("The environment returned an invalid asset URL.");
    this.name = "InvalidAssetUrlError";
  }
}

/**
 * A signed address of one file of the thread's workspace (an absolute path inside it), resolved against the
 * environment's HTTP base; the server checks the thread and the path when the address is loaded.
 */
export const workspaceFileAssetUrl = async (
  registry: Registry.Registry,
  atoms: Pick<AppAtomSets, "assetEnvironment" | "environmentSession" | "readPreparedConnection">,
  thread: ScopedThreadRef,
  path: string,
): Promise<string> => {
  // the environment's prepared connection is followed while the address is asked for, so it is at hand after
  const following = atoms.environmentSession ? registry.mount(atoms.environmentSession.preparedConnectionValueAtom(thread.environmentId)) : () => undefined;
  try {
    const answer = await settleAtom<{ relativeUrl?: unknown }>(
      registry,
      atoms.assetEnvironment.createUrl({ environmentId: thread.environmentId, input: { resource: { _tag: "workspace-file", threadId: thread.threadId, path } as never } }),
    );
    const state = assetUrlStateOf(atoms.readPreparedConnection(thread.environmentId), Result.success(answer));
    if (state.status !== "success") throw new InvalidAssetUrlError();
    return state.url;
  } finally {
    following();
  }
};
