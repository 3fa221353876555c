// The body of the per-backend update popover: one row per local backend with an update, each updating only its
// own backend. A row runs its programs' updates in parallel, keeps its spinner while they run (also through live
// server state), and gives up after six minutes with a Retry; a late answer still lands unless a newer attempt began.
import type { ServerProvider } from "@kavri/contracts";
import CheckIcon from "lucide-solid/icons/check";
import LoaderCircleIcon from "lucide-solid/icons/loader-circle";
import { createMemo, createSignal, For, Match, onCleanup, Show, Switch, type Accessor, type JSX } from "solid-js";
import { cn } from "../../lib/cn.ts";
import { Button } from "../../ui/controls/button.tsx";
import {
  collectProviderUpdateOutcomeSnapshots,
  firstRejectedProviderUpdateMessage,
  resolveEnvironmentUpdateRowStatus,
  type LocalEnvironmentUpdateGroup,
  type ProviderUpdateRowStatus,
  type SettledProviderUpdateOutcome,
} from "./environmentUpdates.logic.ts";
import {
  getProviderUpdateProgressToastView,
  getProviderUpdateSidebarPillView,
  isTerminalProviderUpdatePhase,
  type ProviderUpdateResult,
  type ProviderUpdateToastView,
} from "./providerUpdates.logic.ts";

/** Well past the server's own five-minute limit, so that a slow package install is never cut off. */
export const PROVIDER_UPDATE_PENDING_EXPIRY_MS = 360_000;
export const PROVIDER_UPDATE_TIMED_OUT = "Update timed out. Try again.";
const FALLBACK_FAILURE = "Provider update failed.";

export type UpdateProviderOn = (environmentId: string, input: { readonly provider: string; readonly instanceId: string }) => Promise<ProviderUpdateResult>;

export interface EnvironmentUpdateRow {
  readonly environmentId: string;
  readonly label: string;
  readonly status: ProviderUpdateRowStatus;
}

export interface EnvironmentUpdateRowsModel {
  readonly rows: Accessor<ReadonlyArray<EnvironmentUpdateRow>>;
  readonly update: (environmentId: string) => void;
}

// A superseded dispatch is neither a success nor a failure.
const isInterruption = (error: unknown): boolean => {
  const tagged = error as { readonly name?: unknown; readonly _tag?: unknown } | null;
  return tagged?.name === "AbortError" || tagged?._tag === "RpcInterruptedError";
};

const messageOf = (error: unknown): string => (error instanceof Error && error.message ? error.message : FALLBACK_FAILURE);

const withEntry = <V,>(map: ReadonlyMap<string, V>, key: string, value: V | undefined): ReadonlyMap<string, V> => {
  const next = new Map(map);
  if (value === undefined) next.delete(key);
  else next.set(key, value);
  return next;
};

/** The rows' state for one popover; must run inside a reactive owner, whose end cancels the pending expiries. */
export function createEnvironmentUpdateRows(input: {
  readonly groups: Accessor<ReadonlyArray<LocalEnvironmentUpdateGroup>>;
  readonly updateProvider: UpdateProviderOn;
  readonly onInteract: () => void;
  readonly now?: () => Date;
}): EnvironmentUpdateRowsModel {
  const openedAt = (input.now?.() ?? new Date()).toISOString();
  // synchronous guards: a double click, or a click after the expiry fired mid-request
  const inFlight = new Set<string>();
  const versions = new Map<string, number>();
  const expiries = new Map<string, ReturnType<typeof setTimeout>>();
  const targeted = new Map<string, ReadonlySet<string>>();
  const [pending, setPending] = createSignal<ReadonlySet<string>>(new Set());
  const [errors, setErrors] = createSignal<ReadonlyMap<string, string>>(new Map());
  const [results, setResults] = createSignal<ReadonlyMap<string, ProviderUpdateToastView>>(new Map());
  const [targets, setTargets] = createSignal(0);

  const setPendingFor = (id: string, on: boolean) => {
    const next = new Set(pending());
    if (on) next.add(id);
    else next.delete(id);
    setPending(next);
  };
  const setError = (id: string, text: string | undefined) => setErrors(withEntry(errors(), id, text));
  const setResult = (id: string, view: ProviderUpdateToastView | undefined) => setResults(withEntry(results(), id, view));

  const rows = createMemo((): EnvironmentUpdateRow[] => {
    targets();
    return input.groups().flatMap((group) => {
      // only this row's programs, and only outcomes that finished since the popover opened
      const drivers = new Set([...group.candidates.map((candidate) => candidate.driver), ...(targeted.get(group.environmentId) ?? [])]);
      const own: ServerProvider[] = group.providers.filter((provider) => drivers.has(provider.driver));
      const status = resolveEnvironmentUpdateRowStatus({
        group,
        error: errors().get(group.environmentId) ?? null,
        result: results().get(group.environmentId) ?? null,
        pill: getProviderUpdateSidebarPillView(own, { visibleAfterIso: openedAt }),
        isPending: pending().has(group.environmentId),
      });
      if (group.candidates.length === 0 && status.kind === "idle") return [];
      return [{ environmentId: group.environmentId, label: group.label, status }];
    });
  });

  const update = (environmentId: string) => {
    const group = input.groups().find((candidate) => candidate.environmentId === environmentId);
    if (!group || group.candidates.length === 0 || inFlight.has(environmentId)) return;
    inFlight.add(environmentId);
    const version = (versions.get(environmentId) ?? 0) + 1;
    versions.set(environmentId, version);
    const current = () => versions.get(environmentId) === version;
    input.onInteract();
    targeted.set(environmentId, new Set(group.candidates.map((candidate) => candidate.driver)));
    setTargets(targets() + 1);
    setPendingFor(environmentId, true);
    setError(environmentId, undefined);
    setResult(environmentId, undefined);
    clearTimeout(expiries.get(environmentId));
    const expiry = setTimeout(() => {
      if (!current()) return;
      inFlight.delete(environmentId);
      setPendingFor(environmentId, false);
      setError(environmentId, PROVIDER_UPDATE_TIMED_OUT);
    }, PROVIDER_UPDATE_PENDING_EXPIRY_MS);
    expiries.set(environmentId, expiry);

    const candidates = group.candidates;
    const settle = (candidate: ServerProvider): Promise<SettledProviderUpdateOutcome> =>
      input.updateProvider(environmentId, { provider: candidate.driver, instanceId: candidate.instanceId }).then((result): SettledProviderUpdateOutcome => {
        const base = { environmentId, isPrimary: group.isPrimary, driver: candidate.driver, instanceId: candidate.instanceId };
        if (result.ok) return { status: "fulfilled", value: { ...base, provider: result.providers.find((p) => p.instanceId === candidate.instanceId) ?? null } };
        if (isInterruption(result.error)) return { status: "fulfilled", value: { ...base, provider: null } };
        return { status: "rejected", reason: result.error instanceof Error ? result.error : new Error(messageOf(result.error)) };
      });
    void Promise.all(candidates.map(settle))
      .then((outcomes) => {
        if (!current()) return;
        // a late answer replaces the timeout's text with the real outcome
        setError(environmentId, undefined);
        const rejected = firstRejectedProviderUpdateMessage(outcomes);
        if (rejected !== null) {
          setError(environmentId, rejected);
          return;
        }
        const view = getProviderUpdateProgressToastView({ providers: collectProviderUpdateOutcomeSnapshots(outcomes), providerCount: candidates.length });
        if (isTerminalProviderUpdatePhase(view.phase)) setResult(environmentId, view);
      })
      .catch((error: unknown) => {
        if (current()) setError(environmentId, messageOf(error));
      })
      .finally(() => {
        if (expiries.get(environmentId) === expiry) {
          clearTimeout(expiry);
          expiries.delete(environmentId);
        }
        if (!current()) return;
        setPendingFor(environmentId, false);
        inFlight.delete(environmentId);
      });
  };

  onCleanup(() => {
    for (const expiry of expiries.values()) clearTimeout(expiry);
    expiries.clear();
  });
  return { rows, update };
}

const STATUS_CLASS: Readonly<Record<ProviderUpdateRowStatus["kind"], string>> = {
  failed: "text-destructive",
  unchanged: "text-warning",
  success: "text-success",
  loading: "text-muted-foreground",
  idle: "text-muted-foreground",
};

export function ProviderUpdateEnvironmentRows(props: { readonly model: EnvironmentUpdateRowsModel }): JSX.Element {
  return (
    <Show when={props.model.rows().length > 0}>
      <ul class="mt-1 flex flex-col gap-1.5" data-slot="provider-update-rows">
        <For each={props.model.rows().map((row) => row.environmentId)}>
          {(environmentId) => {
            // keyed by backend, so a status change updates the row in place rather than remaking its button
            const row = () => props.model.rows().find((candidate) => candidate.environmentId === environmentId);
            const kind = () => row()?.status.kind ?? "idle";
            return (
              <li class="flex items-center justify-between gap-3" data-slot="provider-update-row" data-environment-id={environmentId} data-status={kind()}>
                <div class="flex min-w-0 flex-col">
                  <span class="truncate font-medium text-foreground">{row()?.label}</span>
                  <span class={cn("truncate text-xs", STATUS_CLASS[kind()])} title={row()?.status.text}>
                    {row()?.status.text}
                  </span>
                </div>
                <Switch
                  fallback={
                    <Button size="xs" onClick={() => props.model.update(environmentId)}>
                      Update
                    </Button>
                  }
                >
                  <Match when={kind() === "loading"}>
                    <LoaderCircleIcon class="size-4 shrink-0 animate-spin text-muted-foreground" aria-label="Updating" />
                  </Match>
                  <Match when={kind() === "success"}>
                    <CheckIcon class="size-4 shrink-0 text-success" aria-label="Updated" />
                  </Match>
                  <Match when={kind() === "failed" || kind() === "unchanged"}>
                    <Button size="xs" variant="outline" onClick={() => props.model.update(environmentId)}>
                      Retry
                    </Button>
                  </Match>
                </Switch>
              </li>
            );
          }}
        </For>
      </ul>
    </Show>
  );
}
