// Signed URLs of a thread's attachments, so the timeline can show the images the server keeps: one asset-URL query
// per attachment, answered with a path the environment's HTTP base resolves.
import { Atom, Result, type Registry } from "@effect-atom/atom";
import { connectionCatalogHttpBaseUrl, type ConnectionCatalogEntry, type ScopedThreadRef } from "@kavri/client-runtime";
import { resolveAssetUrl } from "@kavri/client-runtime/state/environmentSets";
import { createMemo, type Accessor } from "solid-js";
import type { AppAtomSets } from "../../state/appAtoms.ts";
import { createAtomValue } from "../../lib/atomRegistry.tsx";
import type { AssetResource, ThreadTimelineServices } from "../timeline/index.ts";

const NO_RESULTS = Atom.make<ReadonlyArray<Result.Result<unknown, unknown>>>([]);

const sameUrls = (a: ReadonlyArray<string | null>, b: ReadonlyArray<string | null>) =>
  a.length === b.length && a.every((url, index) => url === b[index]);

const urlOf = (result: Result.Result<unknown, unknown> | undefined, base: string | null): string | null => {
  if (!result || !Result.isSuccess(result) || base === null) return null;
  const relativeUrl = (result.value as { relativeUrl?: unknown }).relativeUrl;
  return typeof relativeUrl === "string" ? resolveAssetUrl(base, relativeUrl) : null;
};

/** The HTTP address an environment's signed asset paths resolve against, when it has one. */
const environmentHttpBaseUrl = (entry: ConnectionCatalogEntry | undefined): string | null =>
  (entry && connectionCatalogHttpBaseUrl(entry)) ?? null;

/** The environment's HTTP address as the connection catalogue knows it now; null while it has none. */
export const environmentAssetBaseUrl = (registry: Registry.Registry, atoms: Pick<AppAtomSets, "catalogValueAtom">, environmentId: string): string | null =>
  environmentHttpBaseUrl(registry.get(atoms.catalogValueAtom).entries.get(environmentId));

/** Must run inside a reactive owner under the app's atom registry. */
export const createThreadAssetUrls =
  (atoms: Pick<AppAtomSets, "assetEnvironment" | "catalogValueAtom">): NonNullable<ThreadTimelineServices["createAssetUrls"]> =>
  (environmentId: Accessor<string | null>, resources: Accessor<ReadonlyArray<AssetResource>>) => {
    const catalog = createAtomValue(atoms.catalogValueAtom);
    const results = createAtomValue(() => {
      const id = environmentId();
      const wanted = resources();
      if (id === null || wanted.length === 0) return NO_RESULTS;
      return atoms.assetEnvironment.createUrls(
        id,
        wanted.map((resource) => ({ _tag: "attachment" as const, attachmentId: resource.id })),
      ) as Atom.Atom<ReadonlyArray<Result.Result<unknown, unknown>>>;
    });
    const base = createMemo(() => {
      const id = environmentId();
      return id === null ? null : environmentHttpBaseUrl(catalog().entries.get(id));
    });
    // Renewed URLs of the same attachments keep the list's identity only when nothing changed.
    return createMemo(
      () => resources().map((_, index) => urlOf(results()[index], base())),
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
  atoms: Pick<AppAtomSets, "assetEnvironment" | "catalogValueAtom">,
  thread: ScopedThreadRef,
  path: string,
): Promise<string> => {
  const answer = await settleAtom<{ relativeUrl?: unknown }>(
    registry,
    atoms.assetEnvironment.createUrl({ environmentId: thread.environmentId, input: { resource: { _tag: "workspace-file", threadId: thread.threadId, path } as never } }),
  );
  if (typeof answer.relativeUrl !== "string") throw new InvalidAssetUrlError();
  const base = environmentAssetBaseUrl(registry, atoms, thread.environmentId);
  const url = base ? resolveAssetUrl(base, answer.relativeUrl) : null;
  if (url === null) throw new InvalidAssetUrlError();
  return url;
};
