// What the sidebar sees of the optional account: the session's state and its three actions. The shell makes it once
// over the page's account store and hands it down; without the shell (a page that mounts the sidebar alone) the
// account reads as a build without an account service.
import { getDesktopBridge } from "@kavri/contracts";
import { createContext, useContext, type JSX } from "solid-js";
import { readDesktopHost } from "../../platform/desktopHost.ts";
import { accountAuthStore, createAccountAuth, type AccountAuthStore } from "./accountAuth.ts";

export interface SidebarAccountBridge {
  readonly configured: boolean;
  readonly isLoaded: boolean;
  readonly isSignedIn: boolean;
  readonly isSigningIn: boolean;
  readonly email: string | null;
  readonly beginSignIn: () => Promise<void>;
  readonly reopenSignIn: () => Promise<void>;
  readonly signOut: () => Promise<void>;
}

export const UNCONFIGURED_ACCOUNT: SidebarAccountBridge = {
  configured: false,
  isLoaded: true,
  isSignedIn: false,
  isSigningIn: false,
  email: null,
  beginSignIn: async () => undefined,
  reopenSignIn: async () => undefined,
  signOut: async () => undefined,
};

/** The page's account store over the desktop shell, or over the browser page (which keeps no session). */
export const pageAccountStore = (): AccountAuthStore =>
  accountAuthStore(getDesktopBridge() ?? readDesktopHost() ?? { openExternal: async () => false });

/** A live account view over a store; reading it starts restoring the saved session. */
export function createAccountView(store: AccountAuthStore = pageAccountStore()): SidebarAccountBridge {
  const auth = createAccountAuth(store);
  return {
    get configured() {
      return auth().configured;
    },
    get isLoaded() {
      return auth().isLoaded;
    },
    get isSignedIn() {
      return auth().isSignedIn;
    },
    get isSigningIn() {
      return auth().isSigningIn;
    },
    get email() {
      return auth().account?.email ?? null;
    },
    beginSignIn: () => auth().beginSignIn(),
    reopenSignIn: () => auth().reopenSignIn(),
    signOut: () => auth().signOut(),
  };
}

const AccountContext = createContext<SidebarAccountBridge>(UNCONFIGURED_ACCOUNT);

export function SidebarAccountProvider(props: { readonly account: SidebarAccountBridge; readonly children: JSX.Element }) {
  return <AccountContext.Provider value={props.account}>{props.children}</AccountContext.Provider>;
}

export const useSidebarAccount = (): SidebarAccountBridge => useContext(AccountContext);
