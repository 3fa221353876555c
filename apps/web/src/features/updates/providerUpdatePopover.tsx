// The launch offer when the desktop runs more than one local backend: one popover with a row per backend, each
// updating only its own. It waits (30 s at most) for backends that are still connecting so that it shows them all,
// is offered once per page for each set of updates, and a close remembers the set on screen at that moment.
import DownloadIcon from "lucide-solid/icons/download";
import { createEffect, createRoot, createSignal, getOwner, on, onCleanup, runWithOwner, untrack, type Accessor, type JSX } from "solid-js";
import { stackedThreadToast, type ThreadToastData, type ToastManager } from "../../ui/toast/toast.logic.ts";
import { environmentGroupsWithUpdates, localEnvironmentUpdateNotificationKey, type LocalEnvironmentUpdateGroup } from "./environmentUpdates.logic.ts";
import { createEnvironmentUpdateRows, ProviderUpdateEnvironmentRows, type UpdateProviderOn } from "./ProviderUpdateEnvironmentRows.tsx";
import { collectProviderUpdateCandidates, getProviderUpdateInitialToastView } from "./providerUpdates.logic.ts";

/** How long the popover waits for a backend that is still connecting. */
export const PROVIDER_UPDATE_SETTLING_GRACE_MS = 30_000;

/** Keys offered on this page by the popover. */
const shownKeys = new Set<string>();

export interface ProviderUpdatePopoverInput {
  readonly environments: Accessor<{ readonly groups: ReadonlyArray<LocalEnvironmentUpdateGroup>; readonly isAnySettling: boolean }>;
  readonly dismissedKeys: Accessor<ReadonlyArray<string>>;
  readonly dismiss: (key: string) => void;
  readonly updateProvider: UpdateProviderOn;
  readonly openProviderSettings: () => void;
  readonly toasts: Pick<ToastManager<ThreadToastData>, "add" | "close">;
  /** Forgets the page's shown keys first (tests). */
  readonly freshPage?: boolean;
}

interface Open {
  readonly toastId: string;
  readonly key: string;
  readonly dispose: () => void;
}

/** Must run inside a reactive owner; the popover it owns closes with it. */
export function followProviderUpdatePopover(input: ProviderUpdatePopoverInput): void {
  if (input.freshPage) shownKeys.clear();
  const owner = getOwner();
  let open: Open | null = null;
  let interacted = false;
  const [graceElapsed, setGraceElapsed] = createSignal(false);
  let graceTimer: ReturnType<typeof setTimeout> | undefined;

  const groups = () => input.environments().groups;
  const key = () => localEnvironmentUpdateNotificationKey(groups());
  const gateOpen = () => !input.environments().isAnySettling || graceElapsed();

  const forget = () => {
    open?.dispose();
    open = null;
  };
  const close = () => {
    if (open) input.toasts.close(open.toastId);
    forget();
  };
  const openSettings = () => {
    close();
    input.openProviderSettings();
  };

  const show = (shownKey: string) => {
    const union = collectProviderUpdateCandidates(environmentGroupsWithUpdates(untrack(groups)).flatMap((group) => group.candidates));
    const title = getProviderUpdateInitialToastView(union, union).title;
    // The rows live in their own root for as long as the popover is open; the toast shows the same element.
    const { body, dispose } = runWithOwner(owner, () =>
      createRoot((dispose) => {
        const model = createEnvironmentUpdateRows({ groups, updateProvider: input.updateProvider, onInteract: () => void (interacted = true) });
        return { body: (<ProviderUpdateEnvironmentRows model={model} />) as JSX.Element, dispose };
      }),
    )!;
    const toastId = input.toasts.add(
      stackedThreadToast({
        type: "warning",
        title,
        description: () => body,
        timeout: 0,
        actionProps: { children: "Settings", onClick: openSettings, "data-provider-update-action": "settings" },
        actionVariant: "outline",
        data: {
          hideCopyButton: true,
          leadingIcon: () => <DownloadIcon class="size-4" />,
          onClose: () => {
            // what was declined is what is offered now, not what the popover opened with
            const current = untrack(key);
            if (current !== null) input.dismiss(current);
            forget();
          },
        },
      }) as never,
    );
    open = { toastId, key: shownKey, dispose };
  };

  // Each recomputation while a backend settles restarts the grace; with nothing settling it is forgotten.
  createEffect(
    on(input.environments, (environments) => {
      clearTimeout(graceTimer);
      if (!environments.isAnySettling) {
        setGraceElapsed(false);
        return;
      }
      graceTimer = setTimeout(() => setGraceElapsed(true), PROVIDER_UPDATE_SETTLING_GRACE_MS);
    }),
  );

  createEffect(
    on([key, gateOpen, input.dismissedKeys], ([current, gate, dismissed]) => {
      // an offer replaced by a fresh set closes, unless the user started an update from it (its rows keep running)
      if (open && open.key !== current && !interacted && (current === null || gate)) close();
      if (current === null || !gate || dismissed.includes(current) || shownKeys.has(current) || open) return;
      shownKeys.add(current);
      interacted = false;
      show(current);
    }),
  );

  onCleanup(() => {
    clearTimeout(graceTimer);
    close();
  });
}
