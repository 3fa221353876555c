// The rows the pool settings page draws for each environment: its link to the pool server (master token, the CLI's
// link or the maker's sign-in), what the environment detects, and Claude Code's terminal status line there.
import GaugeIcon from "lucide-solid/icons/gauge";
import RefreshIcon from "lucide-solid/icons/refresh-cw";
import { type Atom, Result } from "@effect-atom/atom";
import type { QlixLinkStatus, QlixUsageSnapshot } from "@kavri/contracts";
import { createSignal, Show } from "solid-js";
import { cn } from "../../../lib/cn.ts";
import { createAtomValue, useAtomRegistry } from "../../../lib/atomRegistry.tsx";
import { ensureLocalApi } from "../../../platform/localApi.ts";
import { useAppAtoms } from "../../../state/appAtomsContext.tsx";
import { createServerConfig } from "../../../state/environmentAccessors.ts";
import { createEnvironmentQuery } from "../../../state/environmentAccessors.ts";
import { Button } from "../../../ui/controls/button.tsx";
import { Input } from "../../../ui/controls/input.tsx";
import { toastManager } from "../../../ui/toast/toast.ts";
import {
  describeQlixFailure,
  qlixDetectionView,
  qlixLinkDescription,
  qlixStatuslineAction,
  qlixStatuslineDescription,
  type QlixDetectionTone,
  type QlixStatuslineStatus,
  runVornSignIn,
} from "../../qlix/index.ts";

import { searchableSetting } from "../layout/settingsCatalog.ts";
import { SettingsRow } from "../layout/SettingsRow.tsx";
import { runQlixCommand } from "./qlixCommand.ts";

const EMPTY = {} as Record<string, never>;
/** The fixed start of the maker service's master tokens. */
const MASTER_TOKEN_PREFIX = "qlx_";

const successOf = <A,>(result: Result.Result<A, unknown>): A | null => {
  if (Result.isSuccess(result)) return result.value;
  return Result.isFailure(result) && result.previousSuccess._tag === "Some" ? result.previousSuccess.value.value : null;
};

export interface QlixEnvironmentRowProps {
  readonly environmentId: string;
  /** The first environment's rows carry the search anchors and the plain titles. */
  readonly first: boolean;
  readonly localEnvironmentId: string | null;
}

function useEnvironmentLabel(environmentId: () => string) {
  const atoms = useAppAtoms();
  const config = createServerConfig(environmentId);
  return () => config()?.environment.label ?? "This environment";
}

export function QlixLinkRow(props: QlixEnvironmentRowProps) {
  const atoms = useAppAtoms();
  const registry = useAtomRegistry();
  const pool = atoms.qlixEnvironment;
  const label = useEnvironmentLabel(() => props.environmentId);
  const linkAtom = () => pool.link({ environmentId: props.environmentId, input: EMPTY });
  const link = createAtomValue(linkAtom);
  const status = (): QlixLinkStatus | null => successOf(link());
  const [token, setToken] = createSignal("");
  const [busy, setBusy] = createSignal(false);
  const [signingIn, setSigningIn] = createSignal(false);
  const refetch = () => {
    registry.refresh(linkAtom());
    registry.refresh(pool.usage({ environmentId: props.environmentId, input: EMPTY }));
  };

  const linkWith = async (input: { readonly token: string }) => {
    setBusy(true);
    try {
      await runQlixCommand(registry, pool.linkAccount, props.environmentId, input);
    } catch (error) {
      toastManager.add({ type: "error", title: "Could not link QLIX", description: describeQlixFailure(error, "The token was not accepted.") });
      return;
    } finally {
      setBusy(false);
    }
    toastManager.add({ type: "success", title: `${label()} is linked to QLIX` });
    setToken("");
    refetch();
  };
  const unlink = async () => {
    setBusy(true);
    // A failed unlink leaves the row as it was; there is nothing to tell.
    const done = await runQlixCommand(registry, pool.unlink, props.environmentId, EMPTY).then(
      () => true,
      () => false,
    );
    setBusy(false);
    if (done) refetch();
  };
  // The local server hosts the callback; the token it yields links this row's environment, local or remote. The
  // flow runs to its end even when the page is left, so it holds only what it captured now.
  const signInWithVorn = () => {
    const local = props.localEnvironmentId;
    if (local === null) return;
    const environmentId = props.environmentId;
    const captured = label();
    setSigningIn(true);
    void runVornSignIn(captured, {
      now: Date.now,
      sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
      begin: () => runQlixCommand(registry, pool.beginOAuth, local, EMPTY),
      open: async (url) => ensureLocalApi().shell.openExternal(url),
      poll: (state) => runQlixCommand(registry, pool.pollOAuth, local, { state }),
      link: (oauthAccessToken) => runQlixCommand(registry, pool.linkAccount, environmentId, { oauthAccessToken }),
      notify: (notice) => toastManager.add(notice),
      linked: () => {
        registry.refresh(pool.link({ environmentId, input: EMPTY }));
        registry.refresh(pool.usage({ environmentId, input: EMPTY }));
      },
    }).finally(() => setSigningIn(false));
  };

  return (
    <SettingsRow
      id={props.first ? searchableSetting("qlix-link").id : undefined}
      title={props.first ? searchableSetting("qlix-link").title : `Link ${label()}`}
      description={qlixLinkDescription(label(), status())}
      control={
        <Show when={status()?.linked}>
          <Button variant="outline" size="sm" disabled={busy()} onClick={() => void unlink()}>
            Unlink
          </Button>
        </Show>
      }
    >
      {/* Below the description, so that the three ways to link leave it the row's width. */}
      <Show when={!status()?.linked}>
        <form
          class="mt-3 flex flex-wrap items-center gap-2"
          data-slot="qlix-link-form"
          onSubmit={(event) => {
            event.preventDefault();
            if (token().trim() !== "") void linkWith({ token: token() });
          }}
        >
          <Show when={props.localEnvironmentId !== null}>
            <Button type="button" size="sm" disabled={busy() || signingIn()} onClick={signInWithVorn}>
              {signingIn() ? "Waiting for Vorn…" : "Sign in with Vorn"}
            </Button>
          </Show>
          <Show when={status()?.cliStateAvailable}>
            <Button type="button" variant="secondary" size="sm" disabled={busy()} onClick={() => void linkWith({ token: "__import__" })}>
              Import from QLIX CLI
            </Button>
          </Show>
          <Input
            type="password"
            aria-label={`QLIX master token for ${label()}`}
            placeholder={`${MASTER_TOKEN_PREFIX}…`}
            class="w-56 font-mono"
            value={token()}
            onInput={(event) => setToken(event.currentTarget.value)}
          />
          <Button type="submit" size="sm" disabled={busy() || token().trim() === ""}>
            Link
          </Button>
        </form>
      </Show>
    </SettingsRow>
  );
}

const TONE_CLASSES: Record<QlixDetectionTone, string> = {
  error: "border-destructive/40 bg-destructive/10 text-destructive",
  connected: "border-success/32 bg-success/8 text-success-foreground dark:bg-success/16",
  idle: "border-border bg-muted text-muted-foreground",
};

export function QlixDetectionRow(props: QlixEnvironmentRowProps) {
  const atoms = useAppAtoms();
  const label = useEnvironmentLabel(() => props.environmentId);
  const usage = createEnvironmentQuery(
    () => atoms.qlixEnvironment.usage({ environmentId: props.environmentId, input: EMPTY }) as Atom.Atom<Result.Result<QlixUsageSnapshot, unknown>>,
  );
  const view = () => qlixDetectionView(label(), usage.data(), usage.error());
  return (
    <SettingsRow
      id={props.first ? searchableSetting("qlix-detection").id : undefined}
      title={props.first ? searchableSetting("qlix-detection").title : label()}
      description={view().description}
      control={
        <span class="flex items-center gap-1.5">
          <span
            class={cn("inline-flex items-center gap-1 rounded-full border px-2 py-0.5 font-medium text-xs", TONE_CLASSES[view().tone])}
            data-slot="qlix-detection-badge"
            data-tone={view().tone}
          >
            <GaugeIcon class="size-3.5" />
            {view().label}
          </span>
          <Button size="icon-xs" variant="ghost" aria-label={`Refresh QLIX detection for ${label()}`} onClick={usage.refresh}>
            <RefreshIcon />
          </Button>
        </span>
      }
    />
  );
}

export function QlixStatuslineRow(props: QlixEnvironmentRowProps) {
  const atoms = useAppAtoms();
  const registry = useAtomRegistry();
  const pool = atoms.qlixEnvironment;
  const label = useEnvironmentLabel(() => props.environmentId);
  const statusAtom = () => pool.statusline({ environmentId: props.environmentId, input: EMPTY });
  const statusline = createAtomValue(statusAtom);
  const status = (): QlixStatuslineStatus | null => successOf(statusline());
  const [running, setRunning] = createSignal(false);
  const act = async (action: "install" | "remove") => {
    setRunning(true);
    try {
      await runQlixCommand(registry, action === "install" ? pool.installStatusline : pool.removeStatusline, props.environmentId, EMPTY);
      registry.refresh(statusAtom());
    } catch (error) {
      toastManager.add({
        type: "error",
        title: action === "install" ? "Could not install the status line" : "Could not remove the status line",
        description: describeQlixFailure(error, `${label()} refused.`),
      });
    } finally {
      setRunning(false);
    }
  };
  return (
    <SettingsRow
      id={props.first ? searchableSetting("qlix-terminal-statusline").id : undefined}
      title={props.first ? searchableSetting("qlix-terminal-statusline").title : `Terminal status line on ${label()}`}
      description={qlixStatuslineDescription(label(), status())}
      control={
        <Show when={qlixStatuslineAction(status())} keyed>
          {(action) => (
            <Button variant="outline" size="sm" disabled={running()} onClick={() => void act(action)}>
              {action === "install" ? "Install" : "Remove"}
            </Button>
          )}
        </Show>
      }
    />
  );
}
