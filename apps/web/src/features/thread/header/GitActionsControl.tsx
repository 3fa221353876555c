// The git control at the right end of the thread header: outside a repository one "Initialize Git" button; inside
// one the quick action beside a menu of the single actions, the commit dialog and the question before a push to
// the default branch. The repository status is refreshed when the window comes back.
import ChevronDownIcon from "lucide-solid/icons/chevron-down";
import CloudUploadIcon from "lucide-solid/icons/cloud-upload";
import GitCommitIcon from "lucide-solid/icons/git-commit-horizontal";
import InfoIcon from "lucide-solid/icons/info";
import type { EditorId, ScopedThreadRef } from "@kavri/contracts";
import { createMemo, createEffect, Index, Match, onCleanup, Show, Switch, untrack, type JSX } from "solid-js";
import { randomUUID } from "../../../lib/random.ts";
import { Button } from "../../../ui/controls/button.tsx";
import { Group, GroupSeparator } from "../../../ui/controls/group.tsx";
import { AlertDialog, AlertDialogDescription, AlertDialogFooter, AlertDialogHeader, AlertDialogPopup, AlertDialogTitle } from "../../../ui/popups/dialog.tsx";
import { Menu, MenuItem, MenuPopup, MenuTrigger } from "../../../ui/popups/menu.tsx";
import { Popover, PopoverPopup, PopoverTrigger } from "../../../ui/popups/popover.tsx";
import { commandOutcome } from "./commandOutcome.ts";
import { createGitActionRunner, type GitToasts } from "./createGitActionRunner.ts";
import { createCommitDialogState, GitCommitDialog } from "./GitCommitDialog.tsx";
import {
  buildMenuItems,
  getMenuActionDisabledReason,
  resolveDefaultBranchActionDialogCopy,
  resolveQuickAction,
  resolveDraftBranchFollow,
  resolveQuickActionIconName,
} from "./gitActions.logic.ts";
import {
  createDraftThread,
  createSourceControlActionRunning,
  createSourceControlActions,
  createVcsStatusState,
  sameScope,
  type SourceControlScope,
} from "./headerState.ts";
import { createDebouncedRefresh } from "./statusRefresh.ts";

export interface GitActionsControlProps {
  readonly environmentId: string;
  readonly gitCwd: string | null;
  /** The shown thread, a server thread or a draft. */
  readonly activeThreadRef: ScopedThreadRef | null;
  /** Set while the route shows a draft. */
  readonly draftId?: string | null | undefined;
  /** False for a draft: only a draft follows the checkout's branch as it moves. */
  readonly isServerThread: boolean;
  /** Shows the labels beside the icons. */
  readonly wide: boolean;
  readonly toasts: GitToasts;
  readonly persistThreadBranch: (branch: string) => void;
  /** Opens a changed file of the commit dialog; answers the failure text, or null. */
  readonly openFile: (path: string) => Promise<{ readonly message: string } | null>;
  readonly errorToast: (title: string, description: string) => void;
  readonly availableEditors?: ReadonlyArray<EditorId>;
}

const STACKED_KINDS = ["run_change_request", "pull"] as const;

function ActionIcon(props: { readonly name: "commit" | "push" | "info" }): JSX.Element {
  return (
    <Switch fallback={<InfoIcon />}>
      <Match when={props.name === "commit"}>
        <GitCommitIcon />
      </Match>
      <Match when={props.name === "push"}>
        <CloudUploadIcon />
      </Match>
    </Switch>
  );
}

/** A disabled control explains itself on hover: a look-alike trigger, marked disabled for assistive technology. */
function WithReason(props: { readonly reason: string; readonly children: JSX.Element; readonly class?: string }) {
  return (
    <Popover>
      <PopoverTrigger openOnHover delay={150} aria-disabled="true" class={props.class ?? ""} onClick={(event) => event.preventDefault()}>
        {props.children}
      </PopoverTrigger>
      <PopoverPopup side="bottom" tooltipStyle class="max-w-64 text-xs">
        {props.reason}
      </PopoverPopup>
    </Popover>
  );
}

export function GitActionsControl(props: GitActionsControlProps) {
  const scope = createMemo<SourceControlScope>(() => ({ environmentId: props.environmentId, cwd: props.gitCwd }), { environmentId: null, cwd: null }, {
    equals: sameScope,
  });
  const statusState = createVcsStatusState(scope);
  const status = statusState.status;
  const actions = createSourceControlActions(scope);
  const busy = createSourceControlActionRunning(scope, STACKED_KINDS);
  // A draft follows the checkout's branch while no action runs, unless it is choosing the base of a new worktree.
  const draft = createDraftThread(
    () => props.draftId ?? null,
    () => props.activeThreadRef,
  );
  createEffect(() => {
    const branch = resolveDraftBranchFollow({ isServerThread: props.isServerThread, draft: draft(), actionRunning: busy(), gitStatus: status() });
    if (branch !== null) untrack(() => props.persistThreadBranch(branch));
  });
  // While the first status loads the directory counts as a repository, so the init button does not flash.
  const isRepo = () => status()?.isRepo ?? true;
  const hasPrimaryRemote = () => status()?.hasPrimaryRemote ?? false;
  const isDefaultRef = () => status()?.isDefaultRef ?? false;
  const quick = createMemo(() => resolveQuickAction(status(), busy(), isDefaultRef(), hasPrimaryRemote()));
  const items = createMemo(() => buildMenuItems(status(), busy(), hasPrimaryRemote()));

  const runner = createGitActionRunner({
    gitCwd: () => props.gitCwd,
    status,
    actions,
    toasts: props.toasts,
    persistThreadBranch: (branch) => props.persistThreadBranch(branch),
    newActionId: randomUUID,
    now: () => Date.now(),
  });
  const commitDialog = createCommitDialogState();

  const debounced = createDebouncedRefresh(() => actions.refreshStatus(), {
    setTimeout: (callback, ms) => setTimeout(callback, ms),
    clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
  });
  const onFocus = () => {
    if (untrack(() => props.gitCwd)) debounced.trigger();
  };
  const onVisibility = () => {
    if (document.visibilityState === "visible") onFocus();
  };
  window.addEventListener("focus", onFocus);
  document.addEventListener("visibilitychange", onVisibility);
  onCleanup(() => {
    window.removeEventListener("focus", onFocus);
    document.removeEventListener("visibilitychange", onVisibility);
    debounced.cancel();
  });

  const initialize = async () => {
    const outcome = commandOutcome(await actions.init.run());
    if (outcome.kind !== "failed") return;
    actions.init.resetError();
    props.errorToast("Git initialization failed", outcome.message);
  };

  const openFile = async (path: string) => {
    if (!props.gitCwd) return props.errorToast("Editor opening is unavailable.", "");
    const failure = await props.openFile(path);
    if (failure) props.errorToast("Unable to open file", failure.message);
  };

  const pendingCopy = createMemo(() => {
    const pending = runner.pending();
    return pending ? resolveDefaultBranchActionDialogCopy(pending) : null;
  });

  const quickButton = () => {
    const current = quick();
    const label = <span classList={{ "sr-only": !props.wide }}>{current.label}</span>;
    const icon = <ActionIcon name={resolveQuickActionIconName(current)} />;
    if (current.disabled || busy()) {
      return (
        <WithReason
          reason={current.kind === "show_hint" ? current.hint : "This action is currently unavailable."}
          class="inline-flex h-8 items-center sm:h-7 gap-1.5 rounded-s-md border border-input px-2.5 text-sm font-medium opacity-64 [&_svg]:size-4"
        >
          <span data-testid="git-quick-action" data-disabled="true" class="inline-flex items-center gap-1.5">
            {icon}
            {label}
          </span>
        </WithReason>
      );
    }
    return (
      <Button
        variant="outline"
        size="sm"
        data-testid="git-quick-action"
        aria-label={current.label}
        // a narrow header shows the icon alone; the pointer still learns what it does
        title={props.wide ? undefined : current.label}
        onClick={() => runner.runQuickAction(current)}
      >
        {icon}
        {label}
      </Button>
    );
  };

  return (
    <Show when={props.gitCwd}>
      <Show
        when={isRepo()}
        fallback={
          <Button variant="outline" size="sm" disabled={actions.init.isPending()} onClick={() => void initialize()} data-testid="git-init">
            {actions.init.isPending() ? "Initializing..." : "Initialize Git"}
          </Button>
        }
      >
        <Group aria-label="Git actions" data-testid="git-actions">
          {quickButton()}
          <GroupSeparator />
          <Menu onOpenChange={(open) => open && actions.refreshStatus()}>
            <MenuTrigger
              aria-label="Git action options"
              disabled={busy()}
              class="inline-flex h-8 items-center sm:h-7 rounded-e-md border border-input px-1.5 hover:bg-accent disabled:opacity-64"
              data-testid="git-action-options"
            >
              <ChevronDownIcon class="size-4" />
            </MenuTrigger>
            <MenuPopup align="end" class="min-w-56">
              {/* By position: a status update rebuilds the items, and the rows must stay put under the pointer. */}
              <Index each={items()}>
                {(item) => {
                  const reason = () => getMenuActionDisabledReason({ item: item(), gitStatus: status(), isBusy: busy(), hasPrimaryRemote: hasPrimaryRemote() });
                  const entry = (
                    <MenuItem
                      disabled={item().disabled}
                      data-testid={`git-menu-${item().id}`}
                      onClick={() => {
                        if (item().dialogAction === "push") void runner.run({ action: "push" });
                        else commitDialog.show();
                      }}
                    >
                      <ActionIcon name={item().icon} />
                      {item().label}
                    </MenuItem>
                  );
                  return (
                    <Show when={reason()} fallback={entry}>
                      {(text) => (
                        <Popover>
                          <PopoverTrigger openOnHover delay={150} render={(triggerProps) => <div {...triggerProps}>{entry}</div>} />
                          <PopoverPopup side="left" tooltipStyle class="max-w-64 text-xs">
                            {text()}
                          </PopoverPopup>
                        </Popover>
                      )}
                    </Show>
                  );
                }}
              </Index>
              <Show when={statusState.error()}>
                {(text) => (
                  <p class="px-2 py-1.5 text-xs text-destructive-foreground" data-testid="git-status-error">
                    {text()}
                  </p>
                )}
              </Show>
              <Show when={status()}>
                {(current) => (
                  <Switch>
                    <Match when={current().refName === null}>
                      <p class="px-2 py-1.5 text-xs text-warning-foreground">Detached HEAD: create and checkout a refName to enable push and pull actions.</p>
                    </Match>
                    <Match when={!current().hasWorkingTreeChanges && current().behindCount > 0 && current().aheadCount === 0}>
                      <p class="px-2 py-1.5 text-xs text-warning-foreground">Behind upstream. Pull/rebase first.</p>
                    </Match>
                  </Switch>
                )}
              </Show>
            </MenuPopup>
          </Menu>
        </Group>
        <GitCommitDialog
          state={commitDialog}
          status={status()}
          onOpenFile={(path) => void openFile(path)}
          onCommit={(request) =>
            void runner.run({
              action: "commit",
              commitMessage: request.commitMessage,
              ...(request.filePaths ? { filePaths: request.filePaths } : {}),
              ...(request.featureBranch ? { featureBranch: true, skipDefaultBranchPrompt: true } : {}),
            })
          }
        />
        <AlertDialog open={runner.pending() !== null} onOpenChange={(open) => !open && runner.dropPending()}>
          <AlertDialogPopup data-testid="git-default-branch-dialog">
            <AlertDialogHeader>
              <AlertDialogTitle>{pendingCopy()?.title ?? "Run action on default refName?"}</AlertDialogTitle>
              <AlertDialogDescription>{pendingCopy()?.description ?? ""}</AlertDialogDescription>
            </AlertDialogHeader>
            <AlertDialogFooter>
              <Button variant="outline" onClick={() => runner.dropPending()}>
                Abort
              </Button>
              <Button variant="outline" onClick={() => runner.continuePending({ featureBranch: false })}>
                {pendingCopy()?.continueLabel ?? "Continue"}
              </Button>
              <Button onClick={() => runner.continuePending({ featureBranch: true })}>Checkout feature branch &amp; continue</Button>
            </AlertDialogFooter>
          </AlertDialogPopup>
        </AlertDialog>
      </Show>
    </Show>
  );
}
