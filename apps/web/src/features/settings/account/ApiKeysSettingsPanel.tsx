// Settings, API: the account's API keys on the account service. A new key's full text is shown once, from this
// page's state only; leaving the page or pressing "Done" drops it for good.
import KeyRoundIcon from "lucide-solid/icons/key-round";
import Trash2Icon from "lucide-solid/icons/trash";
import { createEffect, createSignal, For, on, Show } from "solid-js";
import { writeTextToClipboard } from "../../../lib/clipboard.ts";
import { Button } from "../../../ui/controls/button.tsx";
import { Input } from "../../../ui/controls/input.tsx";
import { toastManager } from "../../../ui/toast/toast.ts";
import type { AccountApiKey } from "../../account/index.ts";
import { ITEM_ROW_CLASSNAME, ITEM_ROW_INNER_CLASSNAME } from "../layout/itemRow.ts";
import { describedSetting, searchableSetting } from "../layout/settingsCatalog.ts";
import { SettingsSearchTargetProvider, type SettingsSearchTarget } from "../layout/searchTarget.tsx";
import { SettingsRow } from "../layout/SettingsRow.tsx";
import { SettingsSection } from "../layout/SettingsSection.tsx";
import { SettingsBadge } from "./settingsBadge.tsx";
import { formatAccountTime } from "./accountTime.ts";
import { NO_ACCOUNT_SERVICE_TEXT } from "../connections/accountMachines.logic.ts";

export interface ApiKeyClient {
  readonly list: () => Promise<ReadonlyArray<AccountApiKey>>;
  readonly create: (label: string) => Promise<{ readonly key: string; readonly apiKey: AccountApiKey }>;
  readonly revoke: (id: string) => Promise<void>;
}

export interface ApiKeysSettingsPanelProps {
  readonly searchTarget: SettingsSearchTarget;
  /** The build has an account service; without one there is no sign-in to point to. */
  readonly configured?: boolean;
  readonly signedIn: boolean;
  readonly client: ApiKeyClient;
  /** The local yes/no dialog. */
  readonly confirm: (message: string) => Promise<boolean>;
}

export const revokeApiKeyQuestion = (label: string) => `Revoke "${label}"? Anything using it loses access at once.`;
const messageOf = (error: unknown) => (error instanceof Error && error.message !== "" ? error.message : "An error occurred.");

export function ApiKeysSettingsPanel(props: ApiKeysSettingsPanelProps) {
  const [keys, setKeys] = createSignal<ReadonlyArray<AccountApiKey>>([]);
  const [loading, setLoading] = createSignal(false);
  const [loadError, setLoadError] = createSignal<string | null>(null);
  const [name, setName] = createSignal("");
  const [creating, setCreating] = createSignal(false);
  const [revoking, setRevoking] = createSignal<string | null>(null);
  const [fresh, setFresh] = createSignal<{ readonly label: string; readonly key: string } | null>(null);
  let generation = 0;

  const fetchKeys = async () => {
    const current = ++generation;
    if (!props.signedIn) {
      setKeys([]);
      setLoadError(null);
      return;
    }
    setLoading(true);
    try {
      const listed = await props.client.list();
      if (current === generation) {
        setKeys(listed);
        setLoadError(null);
      }
    } catch (error) {
      if (current === generation) {
        setKeys([]);
        setLoadError(messageOf(error));
      }
    } finally {
      if (current === generation) setLoading(false);
    }
  };
  createEffect(on(() => props.signedIn, () => void fetchKeys()));

  const create = async () => {
    const label = name().trim();
    if (label === "" || creating()) return;
    setCreating(true);
    try {
      const created = await props.client.create(label);
      setFresh({ label: created.apiKey.label, key: created.key });
      setName("");
      await fetchKeys();
    } catch (error) {
      toastManager.add({ type: "error", title: "Could not create the key", description: messageOf(error) });
    } finally {
      setCreating(false);
    }
  };

  const revoke = async (key: AccountApiKey) => {
    if (!(await props.confirm(revokeApiKeyQuestion(key.label)))) return;
    setRevoking(key.id);
    try {
      await props.client.revoke(key.id);
      await fetchKeys();
    } catch (error) {
      toastManager.add({ type: "error", title: "Could not revoke the key", description: messageOf(error) });
    } finally {
      setRevoking(null);
    }
  };

  const copy = async (key: string) => {
    try {
      await writeTextToClipboard(key, "API key");
      toastManager.add({ type: "success", title: "API key copied" });
    } catch {
      toastManager.add({ type: "error", title: "Could not copy the key" });
    }
  };

  return (
    <SettingsSearchTargetProvider target={props.searchTarget}>
      <SettingsSection {...searchableSetting("account-api-keys")} icon={<KeyRoundIcon class="size-4" />}>
        <SettingsRow
          {...describedSetting("account-api-key-scope")}
        />
        <Show
          when={props.signedIn}
          fallback={
            <Show when={props.configured ?? true} fallback={<SettingsRow title="No account service" description={NO_ACCOUNT_SERVICE_TEXT} />}>
              <SettingsRow title="Sign in to manage keys" description="API keys belong to your KavriCode account. Sign in from the sidebar first." />
            </Show>
          }
        >
          <Show when={fresh()}>
            {(held) => (
              <div class="mx-4 my-3 rounded-lg border border-emerald-500/40 bg-emerald-500/10 p-3" data-testid="fresh-api-key">
                <p class="text-sm font-medium">Copy the key for "{held().label}" now</p>
                <p class="text-[13px] text-muted-foreground">It is shown only once. If you lose it, revoke it and create another.</p>
                <pre
                  class="my-2 cursor-text select-all whitespace-pre-wrap break-all rounded-md bg-background/70 p-2 font-mono text-xs"
                  onClick={(event) => window.getSelection()?.selectAllChildren(event.currentTarget)}
                >
                  {held().key}
                </pre>
                <div class="flex gap-2">
                  <Button size="xs" onClick={() => void copy(held().key)}>
                    Copy
                  </Button>
                  <Button size="xs" variant="outline" onClick={() => setFresh(null)}>
                    Done
                  </Button>
                </div>
              </div>
            )}
          </Show>
          <form
            class="flex gap-2 border-t border-border/60 px-4 py-4 first:border-t-0"
            onSubmit={(event) => {
              event.preventDefault();
              void create();
            }}
          >
            <Input
              class="flex-1"
              placeholder="Name the new key, e.g. Tamberlyn"
              maxLength={120}
              aria-label="New key name"
              value={name()}
              onInput={(event) => setName(event.currentTarget.value)}
            />
            <Button type="submit" size="sm" disabled={name().trim() === "" || creating()}>
              Create key
            </Button>
          </form>
          <Show
            when={keys().length > 0}
            fallback={
              <SettingsRow
                title={loading() ? "Loading keys" : loadError() !== null ? "Could not load keys" : "No keys yet"}
                description={loadError() ?? "Create a key above to connect a service to your account."}
              />
            }
          >
            <For each={keys()}>
              {(key) => (
                <div class={ITEM_ROW_CLASSNAME} data-testid="api-key-row">
                  <div class={ITEM_ROW_INNER_CLASSNAME}>
                    <div class="flex min-w-0 items-start gap-3">
                      <KeyRoundIcon class="mt-0.5 size-4 shrink-0 text-muted-foreground" />
                      <div class="min-w-0">
                        <div class="flex items-center gap-2">
                          <span class="truncate text-sm font-medium">{key.label}</span>
                          <SettingsBadge tone="outline" class="font-mono">{`${key.prefix}...`}</SettingsBadge>
                        </div>
                        <p class="text-[13px] text-muted-foreground">
                          Created {formatAccountTime(key.createdAt, "unknown")}, last used {key.lastUsedAt === null ? "never" : formatAccountTime(key.lastUsedAt, "unknown")}
                        </p>
                      </div>
                    </div>
                    <Button
                      variant="ghost"
                      size="sm"
                      aria-label={`Revoke ${key.label}`}
                      disabled={revoking() === key.id}
                      onClick={() => void revoke(key)}
                    >
                      <Trash2Icon class="size-4" />
                      Revoke
                    </Button>
                  </div>
                </div>
              )}
            </For>
          </Show>
        </Show>
      </SettingsSection>
    </SettingsSearchTargetProvider>
  );
}
