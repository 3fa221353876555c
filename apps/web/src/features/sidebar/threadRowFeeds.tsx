// What a sidebar row shows beyond its thread shell: the running terminals of the thread, whether the local checkout
// is on another branch than the thread's, the provider of its model and the model's label, and the account-pool
// entry of the thread. Subscriptions with equal inputs are shared between rows (the atom families key them by input),
// and only rows in the document subscribe.
import { Atom, Result } from "@effect-atom/atom";
import type { EnvironmentThreadShell } from "@kavri/client-runtime";
import type { QlixThreadAccountsSnapshot, TerminalSummary } from "@kavri/contracts";
import { createContext, createEffect, createMemo, createSignal, onCleanup, useContext, type Accessor, type JSX } from "solid-js";
import type { AppAtomSets } from "../../state/appAtoms.ts";
import { serverProviderKey } from "../../state/primaryServerAtoms.ts";
import { createAtomValue, useAtomRegistry } from "../../lib/atomRegistry.tsx";
import { runningTerminalIdsOf, sameStrings, type QlixThreadAccountEntry } from "./ThreadRow.logic.ts";
import { mergeThreadAccountEntries } from "../qlix/index.ts";
import { resolveLocalCheckoutBranchMismatch } from "../thread/index.ts";

export interface ThreadRowDetails {
  readonly runningTerminalIds: Accessor<ReadonlyArray<string>>;
  readonly branchMismatch: Accessor<boolean>;
  /** The provider instance of the thread's model, when the server lists it. */
  readonly provider: Accessor<{ readonly driverKind: string; readonly displayName: string } | null>;
  readonly modelLabel: Accessor<string | null>;
  readonly qlixAccountEntry: Accessor<QlixThreadAccountEntry | null>;
  /** The thread's server keeps a per-thread account choice. */
  readonly qlixAccountSupported: Accessor<boolean>;
}

export interface ThreadRowFeeds {
  /** Called in a row's owner: the row's subscriptions end with it. */
  readonly details: (input: { readonly thread: () => EnvironmentThreadShell; readonly gitCwd: () => string | null }) => ThreadRowDetails;
}

const FeedsContext = createContext<ThreadRowFeeds | undefined>(undefined);

export function ThreadRowFeedsProvider(props: { readonly feeds: ThreadRowFeeds | null; readonly children: JSX.Element }) {
  return <FeedsContext.Provider value={props.feeds ?? undefined}>{props.children}</FeedsContext.Provider>;
}

const NONE: ThreadRowDetails = {
  runningTerminalIds: () => [],
  branchMismatch: () => false,
  provider: () => null,
  modelLabel: () => null,
  qlixAccountEntry: () => null,
  qlixAccountSupported: () => false,
};

/** A row's details; plain defaults where nothing feeds them (a page that mounts the rows alone). */
export const useThreadRowDetails = (input: Parameters<ThreadRowFeeds["details"]>[0]): ThreadRowDetails =>
  useContext(FeedsContext)?.details(input) ?? NONE;

const noStatus = Atom.make(Result.initial<never, never>(true));

/**
 * The feeds over the app's atoms, made once by the list. Environments whose servers support the account pool are
 * asked for the threads' accounts through the pool's shared query.
 */
export function createThreadRowFeeds(atoms: AppAtomSets): ThreadRowFeeds {
  // A row's provider is looked up among its own environment's providers.
  const providerIndex = createAtomValue(atoms.serverProviderIndexAtom);
  const qlixEnvironmentIds = createAtomValue(
    Atom.readable((get) =>
      [...get(atoms.environmentServerConfigsAtom)].flatMap(([environmentId, config]) =>
        config.environment.capabilities?.threadQlixAccount === true ? [environmentId] : [],
      ),
    ),
  );
  const qlixEnvironments = createMemo(() => new Set(qlixEnvironmentIds()));
  const qlixAccounts = createQlixThreadAccounts(atoms, qlixEnvironmentIds);
  return {
    details: (input) => {
      const statusAtom = createMemo(() => {
        const thread = input.thread();
        const cwd = input.gitCwd();
        return (thread.branch || thread.worktreePath) && cwd ? atoms.vcsEnvironment.status({ environmentId: thread.environmentId, input: { cwd } }) : noStatus;
      });
      const status = createAtomValue(() => statusAtom());
      const environmentId = createMemo(() => input.thread().environmentId);
      const terminals = createAtomValue(() => atoms.terminalEnvironment.metadata({ environmentId: environmentId(), input: {} }));
      const runningTerminalIds = createMemo(
        () => {
          const result = terminals();
          return Result.isSuccess(result) ? runningTerminalIdsOf(environmentId(), result.value as ReadonlyArray<TerminalSummary>, input.thread().id) : [];
        },
        [],
        { equals: sameStrings },
      );
      const branchMismatch = createMemo(() => {
        const thread = input.thread();
        const result = status();
        const currentGitBranch = Result.isSuccess(result) ? (result.value.refName ?? null) : null;
        return (
          resolveLocalCheckoutBranchMismatch({
            effectiveEnvMode: thread.worktreePath ? "worktree" : "local",
            activeWorktreePath: thread.worktreePath ?? null,
            activeThreadBranch: thread.branch ?? null,
            currentGitBranch,
          }) !== null
        );
      });
      const provider = createMemo(
        () => {
          const thread = input.thread();
          const entry = providerIndex().get(serverProviderKey(thread.environmentId, thread.session?.providerInstanceId ?? thread.modelSelection.instanceId));
          return entry ? { driverKind: entry.driver, displayName: entry.displayName ?? entry.instanceId, models: entry.models } : null;
        },
        null,
        { equals: (a, b) => a === b || (a !== null && b !== null && a.driverKind === b.driverKind && a.displayName === b.displayName && a.models === b.models) },
      );
      const modelLabel = createMemo(() => {
        const model = input.thread().modelSelection.model;
        const known = provider()?.models.find((entry) => entry.slug === model);
        return known ? (known.shortName ?? known.name) : model || null;
      });
      const qlixAccountEntry = () => qlixAccounts().get(`${input.thread().environmentId}:${input.thread().id}`) ?? null;
      const qlixAccountSupported = () => qlixEnvironments().has(environmentId());
      return { runningTerminalIds, branchMismatch, provider, modelLabel, qlixAccountEntry, qlixAccountSupported };
    },
  };
}

/** The account-pool entry of each thread (by scoped thread key) of the given environments, from the pool's shared query. */
export function createQlixThreadAccounts(
  atoms: Pick<AppAtomSets, "qlixEnvironment">,
  environmentIds: Accessor<ReadonlyArray<string>>,
): Accessor<ReadonlyMap<string, QlixThreadAccountEntry>> {
  const registry = useAtomRegistry();
  const [byEnvironment, setByEnvironment] = createSignal<ReadonlyMap<string, QlixThreadAccountsSnapshot>>(new Map());
  createEffect(() => {
    for (const environmentId of environmentIds()) {
      const stop = registry.subscribe(
        atoms.qlixEnvironment.threadAccounts({ environmentId, input: {} as Record<string, never> }),
        (result) => {
          if (!Result.isSuccess(result)) return;
          setByEnvironment((current) => new Map(current).set(environmentId, result.value));
        },
        { immediate: true },
      );
      onCleanup(() => {
        stop();
        setByEnvironment((current) => {
          const next = new Map(current);
          next.delete(environmentId);
          return next;
        });
      });
    }
  });
  // A poll that says the same thing keeps the same map and entries, so no row redraws.
  return createMemo<ReadonlyMap<string, QlixThreadAccountEntry>>((previous) => {
    const entries: Record<string, QlixThreadAccountEntry> = {};
    for (const [environmentId, snapshot] of byEnvironment()) {
      if (snapshot.status !== "ready") continue;
      for (const [threadId, entry] of Object.entries(snapshot.threads)) entries[`${environmentId}:${threadId}`] = entry;
    }
    return mergeThreadAccountEntries(previous, entries);
  }, new Map());
}
