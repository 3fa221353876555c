// The launch prompt for agent program updates on the primary backend: offered once per page for each distinct set of
// updates, remembered as dismissed when the user closes it, and, after Update, the same toast follows the update
// to its outcome, through the commands' answers and through live provider state (an answer may be lost to a
// reconnect).
import type { ServerProvider } from "@kavri/contracts";
import { createEffect, on, onCleanup, untrack, type Accessor } from "solid-js";
import { stackedThreadToast, type ThreadToastData, type ToastManager, type ToastUpdateOptions } from "../../ui/toast/toast.logic.ts";
import { providerUpdateLeadingIcon } from "./ProviderUpdateIcon.tsx";
import {
  canOneClickUpdateProviderCandidate,
  collectProviderUpdateCandidates,
  collectUpdatedProviderSnapshots,
  firstFailedProviderUpdateMessage,
  getProviderUpdateInitialToastView,
  getProviderUpdateProgressToastView,
  getProviderUpdateRejectedToastView,
  getProviderUpdateRunningToastView,
  isTerminalProviderUpdatePhase,
  providerUpdateNotificationKey,
  type ProviderUpdateResult,
  type ProviderUpdateToastView,
} from "./providerUpdates.logic.ts";

/** Keys offered on this page; a page start offers a still-outdated set again unless it was dismissed. */
const shownKeys = new Set<string>();

export interface ProviderUpdatePromptInput {
  readonly providers: Accessor<ReadonlyArray<ServerProvider>>;
  readonly primaryEnvironmentId: Accessor<string | null>;
  readonly dismissedKeys: Accessor<ReadonlyArray<string>>;
  readonly dismiss: (key: string) => void;
  readonly updateProvider: (environmentId: string, input: { readonly provider: string; readonly instanceId: string }) => Promise<ProviderUpdateResult>;
  readonly openProviderSettings: () => void;
  readonly toasts: Pick<ToastManager<ThreadToastData>, "add" | "update" | "close">;
  /** Forgets the page's shown keys first (tests). */
  readonly freshPage?: boolean;
}

/** An update merges into the toast, so the Update button is cleared by an explicit empty value. */
const CLEARED_ACTION = { actionProps: undefined } as unknown as Pick<ToastUpdateOptions<ThreadToastData>, "actionProps">;

type Active =
  | { readonly kind: "prompt"; readonly key: string; readonly toastId: string }
  | { readonly kind: "update"; readonly key: string; readonly toastId: string; readonly instanceIds: ReadonlyArray<string>; readonly count: number };

/** Must run inside a reactive owner; the toast it owns closes with it. */
export function followProviderUpdatePrompt(input: ProviderUpdatePromptInput): void {
  if (input.freshPage) shownKeys.clear();
  let active: Active | null = null;
  const candidates = () => collectProviderUpdateCandidates(input.providers());
  const key = () => providerUpdateNotificationKey(input.providers());

  const openSettings = () => {
    const current = active;
    if (current) input.toasts.close(current.toastId);
    active = null;
    input.openProviderSettings();
  };
  const settingsButton = () => ({ children: "Settings", onClick: openSettings, "data-provider-update-action": "settings" });

  const showView = (toastId: string, view: ProviderUpdateToastView) => {
    // once an update has started, a close no longer records a dismissal: the data is replaced
    const options: ToastUpdateOptions<ThreadToastData> =
      view.type === "loading" || view.type === "success"
        ? {
            type: view.type,
            title: view.title,
            description: view.description,
            timeout: 0,
            ...CLEARED_ACTION,
            data: { hideCopyButton: true, ...(view.dismissAfterVisibleMs !== undefined ? { dismissAfterVisibleMs: view.dismissAfterVisibleMs } : {}) },
          }
        : {
            ...stackedThreadToast({
              type: view.type,
              title: view.title,
              description: view.description,
              timeout: 0,
              actionProps: settingsButton(),
              actionVariant: "outline",
              data: { hideCopyButton: true },
            }),
          };
    input.toasts.update(toastId, options);
  };

  const endUpdateWith = (view: ProviderUpdateToastView) => {
    const current = active;
    if (current?.kind !== "update") return;
    showView(current.toastId, view);
    if (isTerminalProviderUpdatePhase(view.phase)) active = null;
  };

  const update = async () => {
    const current = active;
    const environmentId = input.primaryEnvironmentId();
    const providers = input.providers();
    const oneClick = candidates().filter((candidate) => canOneClickUpdateProviderCandidate(candidate, providers));
    if (current?.kind !== "prompt" || oneClick.length === 0 || environmentId === null) return;
    const running: Active = { kind: "update", key: current.key, toastId: current.toastId, instanceIds: oneClick.map((c) => c.instanceId), count: oneClick.length };
    active = running;
    showView(running.toastId, getProviderUpdateRunningToastView(running.count));
    const results: ProviderUpdateResult[] = [];
    // one program after another, in candidate order
    for (const candidate of oneClick) results.push(await input.updateProvider(environmentId, { provider: candidate.driver, instanceId: candidate.instanceId }));
    if (active !== running) return;
    const failure = firstFailedProviderUpdateMessage(results);
    if (failure !== null) {
      showView(running.toastId, getProviderUpdateRejectedToastView(running.count, failure));
      active = null;
      return;
    }
    endUpdateWith(getProviderUpdateProgressToastView({ providers: collectUpdatedProviderSnapshots({ results, providerInstanceIds: running.instanceIds }), providerCount: running.count }));
  };

  const showPrompt = (promptKey: string) => {
    const list = candidates();
    const providers = input.providers();
    const oneClick = list.filter((candidate) => canOneClickUpdateProviderCandidate(candidate, providers));
    const view = getProviderUpdateInitialToastView(list, oneClick);
    const leadingIcon = providerUpdateLeadingIcon(list.map((candidate) => candidate.driver));
    const options = stackedThreadToast({
      type: "warning",
      title: view.title,
      description: view.description,
      timeout: 0,
      ...(oneClick.length > 0
        ? { actionProps: { children: "Update", onClick: () => void update(), "data-provider-update-action": "update" } }
        : { actionProps: settingsButton(), actionVariant: "outline" as const }),
      data: {
        hideCopyButton: true,
        ...(leadingIcon ? { leadingIcon } : {}),
        ...(oneClick.length > 0 ? { secondaryActionProps: settingsButton(), secondaryActionVariant: "outline" as const } : {}),
        onClose: () => {
          if (active?.kind === "prompt" && active.key === promptKey) active = null;
          input.dismiss(promptKey);
        },
      },
    });
    active = { kind: "prompt", key: promptKey, toastId: input.toasts.add(options) };
  };

  createEffect(
    on([key, input.dismissedKeys], ([current, dismissed]) => {
      const shown = active;
      if (shown?.kind === "prompt" && shown.key !== current) {
        input.toasts.close(shown.toastId);
        active = null;
      }
      if (current === null || dismissed.includes(current) || shownKeys.has(current) || active !== null) return;
      shownKeys.add(current);
      showPrompt(current);
    }),
  );
  // while an update runs, live provider state carries the toast to its outcome
  createEffect(
    on(input.providers, (providers) => {
      const current = active;
      if (current?.kind !== "update") return;
      const wanted = new Set(current.instanceIds);
      untrack(() =>
        endUpdateWith(getProviderUpdateProgressToastView({ providers: providers.filter((p) => wanted.has(p.instanceId)), providerCount: current.count })),
      );
    }, { defer: true }),
  );
  onCleanup(() => {
    if (active) input.toasts.close(active.toastId);
    active = null;
  });
}

/** The dismissed list with the key appended, or null when there is nothing to add. */
export function withDismissedProviderUpdateKey(keys: ReadonlyArray<string>, key: string): ReadonlyArray<string> | null {
  const trimmed = key.trim();
  if (trimmed === "" || keys.includes(trimmed)) return null;
  return [...keys, trimmed];
}
