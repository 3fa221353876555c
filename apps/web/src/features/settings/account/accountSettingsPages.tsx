// The Sync, API and Beta pages as the settings frame loads them: the account's state from the page's account store,
// the key client bound to the account service and the session token, and the local yes/no dialog.
import { createMemo } from "solid-js";
import { readLocalApi } from "../../../platform/localApi.ts";
import { createAccountApiKeyClient, createAccountAuth, getKavriAccountUrl } from "../../account/index.ts";
import { pageAccountStore } from "../../account/index.ts";
import type { SettingsPageProps } from "../SettingsFrame.tsx";
import { ApiKeysSettingsPanel } from "./ApiKeysSettingsPanel.tsx";
import { SyncSettingsPanel } from "./SyncSettingsPanel.tsx";

const accountState = () => {
  const auth = createAccountAuth(pageAccountStore());
  return createMemo(() => {
    const value = auth();
    return { configured: value.configured, signedIn: value.configured && value.isLoaded && value.isSignedIn };
  });
};

// Without a desktop shell there is no native dialog; the page's own confirm asks the same question.
const confirmLocally = (message: string): Promise<boolean> =>
  readLocalApi()?.dialogs.confirm(message) ?? Promise.resolve(window.confirm(message));

export function SyncSettingsPage(props: SettingsPageProps) {
  const account = accountState();
  return <SyncSettingsPanel searchTarget={props.searchTarget} account={account()} />;
}

export function ApiKeysSettingsPage(props: SettingsPageProps) {
  const store = pageAccountStore();
  const account = accountState();
  const client = createAccountApiKeyClient(getKavriAccountUrl(), store.getToken);
  return <ApiKeysSettingsPanel searchTarget={props.searchTarget} configured={account().configured} signedIn={account().signedIn} client={client} confirm={confirmLocally} />;
}
