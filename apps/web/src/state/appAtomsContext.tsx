// Hands the app atom sets to the tree once the connection runtime has started.
import { createContext, useContext, type JSX } from "solid-js";
import type { AppAtomSets } from "./appAtoms.ts";

const AppAtomsContext = createContext<AppAtomSets | undefined>(undefined);

export function AppAtomsProvider(props: { readonly atoms: AppAtomSets; readonly children: JSX.Element }) {
  return <AppAtomsContext.Provider value={props.atoms}>{props.children}</AppAtomsContext.Provider>;
}

export const useAppAtoms = (): AppAtomSets => {
  const atoms = useContext(AppAtomsContext);
  if (!atoms) throw new Error("App atoms must be read inside the started app.");
  return atoms;
};

/** The app atom sets, or none where a view is mounted outside the started app (a kit page). */
export const useOptionalAppAtoms = (): AppAtomSets | undefined => useContext(AppAtomsContext);
