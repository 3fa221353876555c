// The shell's hosts and scopes around the routed view. The window title follows the primary server's release;
// the others hold the places of later features (the turn-completion chime, SSH password prompts, slow-request and
// provider-update notices, the command palette, the account-pool workspace and its status bar, the theme store):
// each renders nothing, or just its children, until its feature arrives.
import { createEffect, type Accessor, type JSX } from "solid-js";
import { resolvedAppearance } from "../components/effects/preferences.ts";
import { createAtomValue } from "./atomRegistry.tsx";
import { useAppAtoms } from "./appAtomsContext.tsx";
import { APP_BASE_NAME, APP_DISPLAY_NAME, APP_STAGE_LABEL, resolveServerBackedAppDisplayName } from "./branding.ts";

/** The document title: the product's name, naming a nightly server's stage once the primary's config is known. */
export function DocumentTitleSync() {
  const atoms = useAppAtoms();
  const config = createAtomValue(atoms.primaryServerConfigAtom);
  createEffect(() => {
    const version = config()?.environment?.serverVersion ?? null;
    document.title = resolveServerBackedAppDisplayName(APP_BASE_NAME, APP_DISPLAY_NAME, APP_STAGE_LABEL, version);
  });
  return null;
}

export const TurnCompletionChime = (): JSX.Element => null;
export const SshPasswordPrompt = (): JSX.Element => null;
export const SlowRequestToasts = (): JSX.Element => null;
export const ProviderUpdateNotification = (_props: { readonly onOpenProviderSettings: () => void }): JSX.Element => null;

/** The command palette's shell around the workspace; no palette opens yet. */
export function CommandPaletteShell(props: { readonly children: JSX.Element }) {
  return <>{props.children}</>;
}

/** An observable slot shared with surfaces outside the component tree; setting notifies only on a new value. */
export function createObservableSlot<A>(initial: A) {
  let value = initial;
  const listeners = new Set<(value: A) => void>();
  return {
    get: () => value,
    set: (next: A) => {
      if (Object.is(next, value)) return;
      value = next;
      for (const listener of [...listeners]) listener(next);
    },
    subscribe: (listener: (value: A) => void) => {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
  };
}

/** The account-pool workspace the shell publishes; there is none until the account pool exists. */
export const qlixWorkspaceBridge = createObservableSlot<null>(null);

/** The account-pool workspace scope around the palette and the shell; it provides no workspace yet. */
export function QlixWorkspaceScope(props: { readonly children: JSX.Element }) {
  qlixWorkspaceBridge.set(null);
  return <>{props.children}</>;
}

/** The account pool's status bar under the routed view, shown only while a workspace exists. */
export const QlixStatusBar = (): JSX.Element => null;

export type ThemeAppearance = "light" | "dark";

export interface ThemeState {
  readonly resolvedTheme: Accessor<ThemeAppearance>;
}

/** The theme as the page's boot script applied it; choosing another arrives with the appearance settings. */
export const createThemeState = (): ThemeState => ({ resolvedTheme: resolvedAppearance });
