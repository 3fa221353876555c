// The interface's one atom registry and its Solid binding: every view reads atoms through the registry the
// provider hands down, so screens share caches, polling and subscriptions.
import { Registry, type Atom } from "@effect-atom/atom";
import { runAtomCommand, type AtomCommand, type AtomCommandReportOptions, type AtomCommandResult } from "@kavri/client-runtime/state/commands";
import { createComputed, createContext, createMemo, createSignal, onCleanup, untrack, useContext, type Accessor, type JSX } from "solid-js";

export const appAtomRegistry: Registry.Registry = Registry.make();

const RegistryContext = createContext<Registry.Registry | undefined>(undefined);

export function AppAtomRegistryProvider(props: { readonly registry?: Registry.Registry; readonly children: JSX.Element }) {
  return <RegistryContext.Provider value={props.registry ?? appAtomRegistry}>{props.children}</RegistryContext.Provider>;
}

/** The provided registry; reading atoms outside the provider is a programming error. */
export const useAtomRegistry = (): Registry.Registry => {
  const registry = useContext(RegistryContext);
  if (!registry) throw new Error("Atoms must be read inside the app atom registry provider.");
  return registry;
};

type AtomSource<A> = Atom.Atom<A> | (() => Atom.Atom<A>);

const isChooser = <A,>(source: AtomSource<A>): source is () => Atom.Atom<A> => typeof source === "function";

/**
 * A Solid accessor over an atom's value. A chooser function is followed: when the atom it picks changes, the old
 * subscription ends and the new atom is read.
 */
export function createAtomValue<A>(source: AtomSource<A>): Accessor<A> {
  const registry = useAtomRegistry();
  // Only another atom ends the subscription: a chooser that reruns and picks the same one (an environment's atom
  // read beside the routed thread, on a switch between its threads) keeps it.
  const chosen = isChooser(source) ? createMemo(source) : () => source;
  // the first read belongs to this value alone: the owner that creates it does not follow the chooser
  const [value, setValue] = createSignal<A>(untrack(() => registry.get(chosen())));
  createComputed(() => {
    const stop = registry.subscribe(chosen(), (next) => setValue(() => next), { immediate: true });
    onCleanup(stop);
  });
  return value;
}

/** A setter for a writable atom through the provided registry. */
export function createAtomSetter<R, W>(atom: Atom.Writable<R, W>): (value: W) => void {
  const registry = useAtomRegistry();
  return (value) => registry.set(atom, value);
}

/**
 * A function that runs `command` through the provided registry and resolves with its settled result. Failures and
 * defects are reported under the given label (else the command's) unless the options switch that off.
 */
export function createAtomCommand<I, A, E>(
  command: AtomCommand<I, A, E>,
  options?: string | AtomCommandReportOptions,
): (input: I) => Promise<AtomCommandResult<A, E>> {
  const registry = useAtomRegistry();
  const report: AtomCommandReportOptions = typeof options === "string" ? { label: options } : (options ?? {});
  return (input) => runAtomCommand(registry, command, input, report);
}
