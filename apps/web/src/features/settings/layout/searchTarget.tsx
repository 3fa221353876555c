// How a settings page hands the search's destination down to its sections and rows: each element that carries an id
// watches the target and, when it is the one, jumps to itself and reports the jump done.
import { createContext, createEffect, on, useContext, type Accessor, type JSX } from "solid-js";
import { scrollAndFocusSettingsTarget } from "./scrollAndFocus.ts";

export interface SettingsSearchTarget {
  /** The element id a search is jumping to, or null. */
  readonly targetId: string | null;
  /** Called once the jump is done. */
  readonly onTargetHandled: () => void;
}

const NO_TARGET: SettingsSearchTarget = { targetId: null, onTargetHandled: () => undefined };

const SettingsSearchTargetContext = createContext<Accessor<SettingsSearchTarget>>(() => NO_TARGET);

export function SettingsSearchTargetProvider(props: { readonly target: SettingsSearchTarget; readonly children?: JSX.Element }) {
  return <SettingsSearchTargetContext.Provider value={() => props.target}>{props.children}</SettingsSearchTargetContext.Provider>;
}

export const useSettingsSearchTarget = (): Accessor<SettingsSearchTarget> => useContext(SettingsSearchTargetContext);

/** Jumps to the element whenever the target or the element's id come to name it. */
export function createSettingsTargetJump(id: () => string | undefined, element: () => HTMLElement | undefined): void {
  const target = useSettingsSearchTarget();
  createEffect(
    on([() => target().targetId, id, element], ([targetId, ownId, node]) => {
      if (!node || !ownId || targetId !== ownId) return;
      scrollAndFocusSettingsTarget(node);
      target().onTargetHandled();
    }),
  );
}
