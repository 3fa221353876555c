// The reactive reads views make of the app atom sets: the catalogued environments as the app presents them, one
// environment's session and configuration, the projects, request-backed values with a shown error, and signed asset
// addresses. Each reads through the app registry and follows its inputs; a null input reads a fixed empty value.
import { Atom, Result } from "@effect-atom/atom";
import { resolveAssetUrl, type EnvironmentProject, type PreparedConnection } from "@kavri/client-runtime";
import type { AuthSessionState, ScopedProjectRef, ServerConfig } from "@kavri/contracts";
import { Cause, Option } from "effect";
import { createMemo, type Accessor } from "solid-js";
import { createAtomValue, useAtomRegistry } from "../lib/atomRegistry.tsx";
import type { AppAtomSets, EnvironmentPresentation } from "./appAtoms.ts";
import { useAppAtoms } from "./appAtomsContext.tsx";

type MaybeAccessor<T> = T | Accessor<T>;
const read = <T>(value: MaybeAccessor<T>): T => (typeof value === "function" ? (value as Accessor<T>)() : value);

const ENVIRONMENT_REQUEST_FAILED = "The environment request failed.";

/** The message a failed environment request shows: the error's own when it has a non-blank one. */
export const environmentRequestErrorText = (error: unknown): string => {
  const message = typeof error === "object" && error !== null ? (error as { readonly message?: unknown }).message : undefined;
  return typeof message === "string" && message.trim() !== "" ? message : ENVIRONMENT_REQUEST_FAILED;
};

export interface EnvironmentsView {
  /** The catalog has loaded. */
  readonly isReady: boolean;
  /** Every catalogued environment, in catalog order. */
  readonly environments: ReadonlyArray<EnvironmentPresentation>;
}

export function createEnvironments(): Accessor<EnvironmentsView> {
  const atoms = useAppAtoms();
  const catalog = createAtomValue(atoms.catalogValueAtom);
  const presentations = createAtomValue(atoms.environmentPresentations.presentationsAtom);
  return createMemo(() => ({ isReady: catalog().isReady, environments: [...presentations().values()] }));
}

export function createPrimaryEnvironmentId(): Accessor<string | null> {
  return createAtomValue(useAppAtoms().primaryEnvironmentIdAtom);
}

const NO_PRESENTATION = Atom.make<EnvironmentPresentation | null>(null);

export function createEnvironment(environmentId: MaybeAccessor<string | null>): Accessor<EnvironmentPresentation | null> {
  const atoms = useAppAtoms();
  return createAtomValue(() => {
    const id = read(environmentId);
    return id === null ? NO_PRESENTATION : atoms.environmentPresentations.presentationAtom(id);
  });
}

export function createPrimaryEnvironment(): Accessor<EnvironmentPresentation | null> {
  return createEnvironment(createPrimaryEnvironmentId());
}

export interface EnvironmentSessionStateView {
  /** This client's session on the environment, once answered (kept through a re-check). */
  readonly data: AuthSessionState | null;
  readonly hasError: boolean;
  readonly isPending: boolean;
}

const NO_SESSION_STATE = Atom.make<Result.Result<AuthSessionState, unknown>>(Result.initial());

/** The permissions of this client's session on one environment, as the server last answered them. */
export function createEnvironmentSessionState(environmentId: MaybeAccessor<string | null>): Accessor<EnvironmentSessionStateView> {
  const atoms = useAppAtoms();
  const result = createAtomValue(() => {
    const id = read(environmentId);
    const session = atoms.environmentSession;
    return id === null || !session ? NO_SESSION_STATE : (session.sessionStateAtom(id) as Atom.Atom<Result.Result<AuthSessionState, unknown>>);
  });
  return createMemo(() => {
    const current = result();
    return {
      data: Option.getOrNull(Result.value(current)),
      hasError: Result.isFailure(current),
      // an environment asked for has no answer yet (none comes where the app has no session values)
      isPending: read(environmentId) !== null && (Result.isInitial(current) || current.waiting),
    };
  });
}

export interface EnvironmentQueryView<A> {
  /** The answer (the last one while a refetch failed), or null. */
  readonly data: Accessor<A | null>;
  readonly error: Accessor<string | null>;
  /** True only while a query is chosen and has no settled answer yet. */
  readonly isPending: Accessor<boolean>;
  readonly refresh: () => void;
}

const NO_QUERY = Atom.make<Result.Result<never, unknown>>(Result.initial());

/** A request-backed value chosen by `choose` (null: none), with the error a view shows. */
export function createEnvironmentQuery<A>(choose: () => Atom.Atom<Result.Result<A, unknown>> | null): EnvironmentQueryView<A> {
  const registry = useAtomRegistry();
  const chosen = createMemo(choose);
  const result = createAtomValue<Result.Result<A, unknown>>(() => chosen() ?? NO_QUERY);
  return {
    data: () => (chosen() === null ? null : Option.getOrNull(Result.value(result()))),
    error: () => {
      const current = result();
      return chosen() !== null && Result.isFailure(current) ? environmentRequestErrorText(Cause.squash(current.cause)) : null;
    },
    isPending: () => {
      const current = result();
      return chosen() !== null && (Result.isInitial(current) || current.waiting);
    },
    refresh: () => {
      const atom = chosen();
      if (atom) registry.refresh(atom);
    },
  };
}

/** One environment's loaded server configuration; null until it arrives and for a null id. */
export function createServerConfig(environmentId: MaybeAccessor<string | null>): Accessor<ServerConfig | null> {
  const atoms = useAppAtoms();
  return createAtomValue(() => atoms.serverConfigValueAtom(read(environmentId)));
}

export function createProjects(): Accessor<ReadonlyArray<EnvironmentProject>> {
  return createAtomValue(useAppAtoms().environmentProjects.projectsAtom);
}

const NO_PROJECT = Atom.make<EnvironmentProject | null>(null);

export function createProject(ref: MaybeAccessor<ScopedProjectRef | null>): Accessor<EnvironmentProject | null> {
  const atoms = useAppAtoms();
  return createAtomValue(() => {
    const current = read(ref);
    return current ? atoms.environmentProjects.projectAtom(current) : NO_PROJECT;
  });
}

export type AssetUrlState =
  | { readonly status: "loading" }
  | { readonly status: "success"; readonly url: string }
  | { readonly status: "failure" };

/**
 * Where a signed asset address stands: a failed query fails; without a prepared connection, or before the query
 * succeeds, it loads; otherwise its relative address resolved against the connection's HTTP base, or a failure when
 * that does not resolve.
 */
export const assetUrlStateOf = (
  prepared: Pick<PreparedConnection, "httpBaseUrl"> | null | undefined,
  result: Result.Result<{ readonly relativeUrl?: unknown }, unknown>,
): AssetUrlState => {
  if (Result.isFailure(result)) return { status: "failure" };
  if (!prepared || !Result.isSuccess(result)) return { status: "loading" };
  const relativeUrl = result.value.relativeUrl;
  const url = typeof relativeUrl === "string" ? resolveAssetUrl(prepared.httpBaseUrl, relativeUrl) : null;
  return url === null ? { status: "failure" } : { status: "success", url };
};

export type AssetResource = Parameters<AppAtomSets["assetEnvironment"]["createUrl"]>[0]["input"]["resource"];

const NO_ASSET = Atom.make<Result.Result<{ readonly relativeUrl?: unknown }, unknown>>(Result.initial());
const NO_PREPARED = Atom.make<PreparedConnection | undefined>(undefined);

/** The absolute signed address of one asset of an environment, or null until (and unless) it resolves. */
export function createAssetUrl(environmentId: MaybeAccessor<string | null>, resource: MaybeAccessor<AssetResource | null>): Accessor<string | null> {
  const atoms = useAppAtoms();
  const prepared = createAtomValue(() => {
    const id = read(environmentId);
    return id === null || !atoms.environmentSession ? NO_PREPARED : atoms.environmentSession.preparedConnectionValueAtom(id);
  });
  const result = createAtomValue(() => {
    const id = read(environmentId);
    const wanted = read(resource);
    return id === null || wanted === null
      ? NO_ASSET
      : (atoms.assetEnvironment.createUrl({ environmentId: id, input: { resource: wanted } }) as Atom.Atom<Result.Result<{ readonly relativeUrl?: unknown }, unknown>>);
  });
  return createMemo(() => {
    const state = assetUrlStateOf(prepared(), result());
    return state.status === "success" ? state.url : null;
  });
}
