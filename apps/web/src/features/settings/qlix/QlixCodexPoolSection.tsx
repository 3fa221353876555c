// The Codex side of the pool on this machine: autoswitch, one row per Codex account (use, rename, remove) and
// adding an account through Codex's device-code sign-in or this machine's own login.
import CheckIcon from "lucide-solid/icons/check";
import PencilIcon from "lucide-solid/icons/pencil";
import TrashIcon from "lucide-solid/icons/trash";
import XIcon from "lucide-solid/icons/x";
import { Result } from "@effect-atom/atom";
import type { QlixCodexAccount, QlixCodexPool } from "@kavri/contracts";
import { createSignal, For, onCleanup, Show } from "solid-js";
import { createAtomValue, useAtomRegistry } from "../../../lib/atomRegistry.tsx";
import { ensureLocalApi } from "../../../platform/localApi.ts";
import { useAppAtoms } from "../../../state/appAtomsContext.tsx";
import { Button } from "../../../ui/controls/button.tsx";
import { Input } from "../../../ui/controls/input.tsx";
import { Switch } from "../../../ui/controls/switch.tsx";
import { readConfirmDialog } from "../../../ui/popups/pageActionDialogs.tsx";
import { toastManager } from "../../../ui/toast/toast.ts";
import { codexAccountDescription, codexAccountTitle, codexRoutingText, errorMessageOr, runCodexSignIn } from "../../qlix/index.ts";

import { searchableSetting } from "../layout/settingsCatalog.ts";
import { SettingsRow } from "../layout/SettingsRow.tsx";
import { SettingsSection } from "../layout/SettingsSection.tsx";
import { runQlixCommand } from "./qlixCommand.ts";

const EMPTY = {} as Record<string, never>;
type ReadyPool = Extract<QlixCodexPool, { readonly status: "ready" }>;

export function QlixCodexPoolSection(props: { readonly environmentId: string }) {
  const atoms = useAppAtoms();
  const registry = useAtomRegistry();
  const pool = atoms.qlixEnvironment;
  const poolAtom = () => pool.codexPool({ environmentId: props.environmentId, input: EMPTY });
  const answer = createAtomValue(poolAtom);
  const ready = (): ReadyPool | null => {
    const result = answer();
    return Result.isSuccess(result) && result.value.status === "ready" ? result.value : null;
  };
  // Every action: a failure toasts under its title, a success reads the pool again.
  const run = async <I, A, E>(command: Parameters<typeof runQlixCommand<I, A, E>>[1], input: I, title: string): Promise<boolean> => {
    try {
      await runQlixCommand(registry, command, props.environmentId, input);
    } catch (error) {
      toastManager.add({ type: "error", title, description: errorMessageOr(error, "QLIX refused the request.") });
      return false;
    }
    registry.refresh(poolAtom());
    return true;
  };
  // Rows follow accounts by id, so a poll with fresh records keeps each row (and a rename typed into it).
  const accountIds = () => ready()?.accounts.map((account) => account.id) ?? [];
  const accountById = (id: string) => ready()?.accounts.find((account) => account.id === id);

  return (
    <Show when={ready()}>
      {(current) => (
        <SettingsSection title="Codex pool">
          <SettingsRow
            {...searchableSetting("qlix-codex-autoswitch")}
            description={codexRoutingText(current().routing, current().routingDetail)}
            control={
              <Switch
                aria-label="Codex autoswitch"
                checked={current().autoswitch}
                onCheckedChange={(enabled) => void run(pool.setCodexAutoswitch, { enabled }, "Could not change Codex autoswitch")}
              />
            }
          />
          <For each={accountIds()}>
            {(id) => (
              <Show when={accountById(id)}>
                {(account) => <CodexAccountRow account={account()} run={run} />}
              </Show>
            )}
          </For>
          <AddCodexAccountRow environmentId={props.environmentId} run={run} onAdded={() => registry.refresh(poolAtom())} />
        </SettingsSection>
      )}
    </Show>
  );
}

type Run = <I, A, E>(command: Parameters<typeof runQlixCommand<I, A, E>>[1], input: I, title: string) => Promise<boolean>;

function CodexAccountRow(props: { readonly account: QlixCodexAccount; readonly run: Run }) {
  const pool = useAppAtoms().qlixEnvironment;
  const [busy, setBusy] = createSignal(false);
  const [editing, setEditing] = createSignal(false);
  const [name, setName] = createSignal("");
  const running = async (work: () => Promise<boolean>) => {
    setBusy(true);
    const done = await work();
    setBusy(false);
    return done;
  };
  const save = async () => {
    const next = name().trim();
    if (next === "" || next === props.account.label) return setEditing(false);
    const accountId = props.account.id;
    if (await running(() => props.run(pool.renameCodexAccount, { accountId, label: next }, "Could not rename the Codex account"))) setEditing(false);
  };
  const remove = async () => {
    const { id: accountId, label } = props.account;
    const confirmed = await readConfirmDialog()(`Remove ${label} from the Codex pool? Its login stays valid elsewhere; only the pool forgets it.`);
    if (confirmed) await running(() => props.run(pool.removeCodexAccount, { accountId }, "Could not remove the Codex account"));
  };
  return (
    <SettingsRow
      title={codexAccountTitle(props.account)}
      description={codexAccountDescription(props.account)}
      control={
        <span class="flex items-center gap-1" data-slot="qlix-codex-account" data-account={props.account.id}>
          <Show
            when={editing()}
            fallback={
              <>
                <Show
                  when={props.account.isActive}
                  fallback={
                    <Button
                      size="xs"
                      variant="outline"
                      disabled={busy()}
                      onClick={() => void running(() => props.run(pool.activateCodexAccount, { accountId: props.account.id }, "Could not switch Codex accounts"))}
                    >
                      Use
                    </Button>
                  }
                >
                  <span class="rounded-full border border-success/32 bg-success/8 px-2 py-0.5 font-medium text-success-foreground text-xs dark:bg-success/16">Active</span>
                </Show>
                <Button
                  size="icon-xs"
                  variant="ghost"
                  aria-label={`Rename ${props.account.label}`}
                  onClick={() => {
                    setName(props.account.label);
                    setEditing(true);
                  }}
                >
                  <PencilIcon />
                </Button>
                <Button size="icon-xs" variant="ghost" aria-label={`Remove ${props.account.label} from the Codex pool`} disabled={busy()} onClick={() => void remove()}>
                  <TrashIcon />
                </Button>
              </>
            }
          >
            <form
              class="flex items-center gap-1"
              onSubmit={(event) => {
                event.preventDefault();
                void save();
              }}
            >
              <Input
                class="w-40"
                aria-label={`New name for ${props.account.label}`}
                value={name()}
                ref={(element) => queueMicrotask(() => element.focus())}
                onInput={(event) => setName(event.currentTarget.value)}
              />
              <Button type="submit" size="icon-xs" variant="ghost" aria-label="Save name" disabled={busy()}>
                <CheckIcon />
              </Button>
              <Button type="button" size="icon-xs" variant="ghost" aria-label="Cancel rename" onClick={() => setEditing(false)}>
                <XIcon />
              </Button>
            </form>
          </Show>
        </span>
      }
    />
  );
}

function AddCodexAccountRow(props: { readonly environmentId: string; readonly run: Run; readonly onAdded: () => void }) {
  const atoms = useAppAtoms();
  const registry = useAtomRegistry();
  const pool = atoms.qlixEnvironment;
  const [prompt, setPrompt] = createSignal<{ readonly url: string; readonly code: string } | null>(null);
  const [signingIn, setSigningIn] = createSignal(false);
  const [importing, setImporting] = createSignal(false);
  let alive = true;
  onCleanup(() => (alive = false));
  const signIn = () => {
    const environmentId = props.environmentId;
    setSigningIn(true);
    void runCodexSignIn({
      now: Date.now,
      sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
      begin: () => runQlixCommand(registry, pool.beginCodexLogin, environmentId, {}),
      open: async (url) => ensureLocalApi().shell.openExternal(url),
      poll: (loginId) => runQlixCommand(registry, pool.pollCodexLogin, environmentId, { loginId }),
      alive: () => alive,
      waiting: setPrompt,
      notify: (notice) => toastManager.add(notice),
      added: props.onAdded,
    }).finally(() => {
      setPrompt(null);
      setSigningIn(false);
    });
  };
  const importLogin = async () => {
    setImporting(true);
    await props.run(pool.importCodexLogin, {}, "Could not import this machine's Codex login");
    setImporting(false);
  };
  const busy = () => signingIn() || importing();
  return (
    <SettingsRow
      title="Add a Codex account"
      description={
        <Show
          when={prompt()}
          fallback="Sign in with ChatGPT for the pool alone, so no machine's own Codex login shares it. Importing this machine's login is quicker, but the two can sign each other out."
        >
          {(waiting) => (
            <span data-slot="qlix-codex-sign-in-prompt">
              Open <span class="select-all text-foreground">{waiting().url}</span> and enter{" "}
              <span class="select-all font-mono text-foreground">{waiting().code}</span>. This waits until you finish.
            </span>
          )}
        </Show>
      }
      control={
        <span class="flex items-center gap-2">
          <Button size="sm" variant="outline" disabled={busy()} onClick={signIn}>
            {signingIn() ? "Waiting" : "Sign in"}
          </Button>
          <Button size="sm" variant="secondary" disabled={busy()} onClick={() => void importLogin()}>
            Import this machine's login
          </Button>
        </span>
      }
    />
  );
}
