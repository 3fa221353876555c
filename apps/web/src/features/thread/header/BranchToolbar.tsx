// The strip under the composer that says where the next turn runs: the environment, the workspace (the project's
// checkout, a new worktree or the previous thread's worktree) and the ref. Its labels collapse to icons when the
// strip runs out of room, with a margin so they do not flicker at the edge.
import CloudIcon from "lucide-solid/icons/cloud";
import FolderIcon from "lucide-solid/icons/folder";
import FolderGitIcon from "lucide-solid/icons/folder-git-2";
import GitForkIcon from "lucide-solid/icons/git-fork";
import HistoryIcon from "lucide-solid/icons/rotate-ccw";
import MonitorIcon from "lucide-solid/icons/monitor";
import { createSignal, For, type JSX, Match, onCleanup, onMount, Show, Switch } from "solid-js";
import ChevronUpIcon from "lucide-solid/icons/chevron-up";
import { Menu, MenuGroup, MenuGroupLabel, MenuPopup, MenuRadioGroup, MenuRadioItem, MenuSeparator, MenuTrigger } from "../../../ui/popups/menu.tsx";
import { Select, SelectGroup, SelectGroupLabel, SelectItem, SelectPopup, SelectTrigger } from "../../../ui/popups/select.tsx";
import type { EnvMode } from "../chatSend.logic.ts";
import { COMPOSER_LABEL_CLASS, LOCKED_SELECTOR_CLASS } from "./branchToolbar.classes.ts";
import {
  type EnvironmentOption,
  PREVIOUS_WORKTREE_SELECT_VALUE,
  resolveCurrentWorkspaceLabel,
  resolveEnvModeLabel,
  resolveLockedWorkspaceLabel,
  resolveRunContextLabel,
  resolveStripCompact,
  shouldShowEnvironmentIndicator,
} from "./branchToolbar.logic.ts";
import { BranchToolbarBranchSelector, type BranchToolbarBranchSelectorProps } from "./BranchToolbarBranchSelector.tsx";
import { createIsMobile } from "./headerState.ts";

const SELECTOR_CLASS =
  "inline-flex h-7 min-w-0 items-center gap-1.5 rounded-md px-2 text-muted-foreground text-xs hover:bg-accent hover:text-foreground [&_svg]:size-3.5 [&_svg]:shrink-0";

const environmentIcon = (option: EnvironmentOption | null) => (option?.isPrimary ? <MonitorIcon /> : <CloudIcon />);
const MENU_ITEM_CONTENT_CLASS = "inline-flex items-center gap-2 [&_svg]:size-3.5";

export function CheckoutIcon(props: { readonly worktreePath: string | null }) {
  return (
    <Show when={props.worktreePath} fallback={<FolderIcon />}>
      <FolderGitIcon />
    </Show>
  );
}

function Label(props: { readonly compact: boolean; readonly children: JSX.Element }) {
  return (
    <span class={COMPOSER_LABEL_CLASS} data-composer-label data-compact={props.compact ? "true" : "false"}>
      {props.children}
    </span>
  );
}

export function BranchToolbarEnvironmentSelector(props: {
  readonly envLocked: boolean;
  readonly environmentId: string;
  readonly availableEnvironments: ReadonlyArray<EnvironmentOption>;
  readonly onEnvironmentChange?: (environmentId: string) => void;
  readonly compact: boolean;
}) {
  const active = () => props.availableEnvironments.find((option) => option.environmentId === props.environmentId) ?? null;
  return (
    <Show
      when={!props.envLocked && props.onEnvironmentChange}
      fallback={
        <span class={LOCKED_SELECTOR_CLASS} data-testid="branch-toolbar-environment">
          {environmentIcon(active())}
          <Label compact={props.compact}>{active()?.label ?? "Run on"}</Label>
        </span>
      }
    >
      <Select value={props.environmentId} onValueChange={(value) => value && props.onEnvironmentChange?.(value)}>
        <SelectTrigger variant="ghost" aria-label="Run on" class={SELECTOR_CLASS} data-testid="branch-toolbar-environment">
          {environmentIcon(active())}
          <Label compact={props.compact}>{active()?.label ?? "Run on"}</Label>
        </SelectTrigger>
        <SelectPopup side="top" alignItemWithTrigger={false}>
          <SelectGroup>
            <SelectGroupLabel>Run on</SelectGroupLabel>
            <For each={props.availableEnvironments}>
              {(option) => (
                <SelectItem value={option.environmentId} label={option.label}>
                  <span class="inline-flex items-center gap-2 [&_svg]:size-3.5">
                    {environmentIcon(option)}
                    {option.label}
                  </span>
                </SelectItem>
              )}
            </For>
          </SelectGroup>
        </SelectPopup>
      </Select>
    </Show>
  );
}

export function BranchToolbarEnvModeSelector(props: {
  readonly envLocked: boolean;
  readonly effectiveEnvMode: EnvMode;
  readonly activeWorktreePath: string | null;
  readonly onEnvModeChange: (mode: EnvMode) => void;
  readonly previousWorktreeLabel?: string;
  readonly onUsePreviousWorktree?: () => void;
  readonly compact: boolean;
}) {
  const triggerIcon = () => (props.effectiveEnvMode === "worktree" ? <GitForkIcon /> : <CheckoutIcon worktreePath={props.activeWorktreePath} />);
  const triggerLabel = () => (props.effectiveEnvMode === "worktree" ? resolveEnvModeLabel("worktree") : resolveCurrentWorkspaceLabel(props.activeWorktreePath));
  return (
    <Show
      when={!props.envLocked}
      fallback={
        <span class={LOCKED_SELECTOR_CLASS} data-testid="branch-toolbar-workspace">
          <CheckoutIcon worktreePath={props.activeWorktreePath} />
          <Label compact={props.compact}>{resolveLockedWorkspaceLabel(props.activeWorktreePath)}</Label>
        </span>
      }
    >
      <Select
        value={props.effectiveEnvMode}
        onValueChange={(value) => {
          if (value === PREVIOUS_WORKTREE_SELECT_VALUE) props.onUsePreviousWorktree?.();
          else if (value === "local" || value === "worktree") props.onEnvModeChange(value);
        }}
      >
        <SelectTrigger variant="ghost" aria-label="Workspace" class={SELECTOR_CLASS} data-testid="branch-toolbar-workspace">
          {triggerIcon()}
          <Label compact={props.compact}>{triggerLabel()}</Label>
        </SelectTrigger>
        <SelectPopup side="top" alignItemWithTrigger={false}>
          <SelectGroup>
            <SelectGroupLabel>Workspace</SelectGroupLabel>
            <SelectItem value="local" label={resolveCurrentWorkspaceLabel(props.activeWorktreePath)}>
              <span class="inline-flex items-center gap-2 [&_svg]:size-3.5">
                <CheckoutIcon worktreePath={props.activeWorktreePath} />
                {resolveCurrentWorkspaceLabel(props.activeWorktreePath)}
              </span>
            </SelectItem>
            <SelectItem value="worktree" label={resolveEnvModeLabel("worktree")}>
              <span class="inline-flex items-center gap-2 [&_svg]:size-3.5">
                <GitForkIcon />
                {resolveEnvModeLabel("worktree")}
              </span>
            </SelectItem>
            <Show when={props.previousWorktreeLabel && props.onUsePreviousWorktree}>
              <SelectItem value={PREVIOUS_WORKTREE_SELECT_VALUE} label={props.previousWorktreeLabel!}>
                <span class="inline-flex items-center gap-2 [&_svg]:size-3.5">
                  <HistoryIcon />
                  {props.previousWorktreeLabel}
                </span>
              </SelectItem>
            </Show>
          </SelectGroup>
        </SelectPopup>
      </Select>
    </Show>
  );
}

/** On a phone: the environment and workspace choices folded into one menu that opens upwards. */
export function BranchToolbarRunContextMenu(props: {
  readonly environmentId: string;
  readonly availableEnvironments: ReadonlyArray<EnvironmentOption>;
  readonly showEnvironment: boolean;
  readonly onEnvironmentChange?: ((environmentId: string) => void) | undefined;
  readonly envLocked: boolean;
  readonly workspaceLocked: boolean;
  readonly effectiveEnvMode: EnvMode;
  readonly activeWorktreePath: string | null;
  readonly onEnvModeChange: (mode: EnvMode) => void;
  readonly previousWorktreeLabel?: string | undefined;
  readonly onUsePreviousWorktree?: (() => void) | undefined;
  readonly compact: boolean;
}) {
  const active = () => props.availableEnvironments.find((option) => option.environmentId === props.environmentId) ?? null;
  const workspaceIcon = () =>
    props.effectiveEnvMode === "worktree" && !props.workspaceLocked ? <GitForkIcon /> : <CheckoutIcon worktreePath={props.activeWorktreePath} />;
  const content = () => (
    <>
      <Show when={props.showEnvironment}>{environmentIcon(active())}</Show>
      {workspaceIcon()}
      <Label compact={props.compact}>
        {resolveRunContextLabel({
          showEnvironmentIndicator: props.showEnvironment,
          activeEnvironment: active(),
          workspaceLocked: props.workspaceLocked,
          effectiveEnvMode: props.effectiveEnvMode,
          activeWorktreePath: props.activeWorktreePath,
        })}
      </Label>
    </>
  );
  const canPickEnvironment = () => props.availableEnvironments.length > 1 && props.onEnvironmentChange !== undefined;
  return (
    <Show
      when={!props.envLocked && !props.workspaceLocked}
      fallback={
        <span class={LOCKED_SELECTOR_CLASS} data-testid="branch-toolbar-run-context">
          {content()}
        </span>
      }
    >
      <Menu>
        <MenuTrigger aria-label="Run context" class={SELECTOR_CLASS} data-testid="branch-toolbar-run-context">
          {content()}
          <ChevronUpIcon class="opacity-60" aria-hidden="true" />
        </MenuTrigger>
        <MenuPopup side="top" align="start">
          <Show when={canPickEnvironment()}>
            <MenuGroup>
              <MenuGroupLabel>Run on</MenuGroupLabel>
              <MenuRadioGroup value={props.environmentId} onValueChange={(value) => props.onEnvironmentChange?.(value as string)}>
                <For each={props.availableEnvironments}>
                  {(option) => (
                    <MenuRadioItem value={option.environmentId} disabled={props.envLocked} closeOnClick>
                      <span class={MENU_ITEM_CONTENT_CLASS}>
                        {environmentIcon(option)}
                        {option.label}
                      </span>
                    </MenuRadioItem>
                  )}
                </For>
              </MenuRadioGroup>
            </MenuGroup>
            <MenuSeparator />
          </Show>
          <MenuGroup>
            <MenuGroupLabel>Workspace</MenuGroupLabel>
            <MenuRadioGroup
              value={props.effectiveEnvMode}
              onValueChange={(value) => {
                if (value === PREVIOUS_WORKTREE_SELECT_VALUE) props.onUsePreviousWorktree?.();
                else if (value === "local" || value === "worktree") props.onEnvModeChange(value);
              }}
            >
              <MenuRadioItem value="local" disabled={props.workspaceLocked} closeOnClick>
                <span class={MENU_ITEM_CONTENT_CLASS}>
                  <CheckoutIcon worktreePath={props.activeWorktreePath} />
                  {resolveCurrentWorkspaceLabel(props.activeWorktreePath)}
                </span>
              </MenuRadioItem>
              <MenuRadioItem value="worktree" disabled={props.workspaceLocked} closeOnClick>
                <span class={MENU_ITEM_CONTENT_CLASS}>
                  <GitForkIcon />
                  {resolveEnvModeLabel("worktree")}
                </span>
              </MenuRadioItem>
              <Show when={props.previousWorktreeLabel && props.onUsePreviousWorktree}>
                <MenuRadioItem value={PREVIOUS_WORKTREE_SELECT_VALUE} disabled={props.workspaceLocked} closeOnClick>
                  <span class={MENU_ITEM_CONTENT_CLASS}>
                    <HistoryIcon />
                    {props.previousWorktreeLabel}
                  </span>
                </MenuRadioItem>
              </Show>
            </MenuRadioGroup>
          </MenuGroup>
        </MenuPopup>
      </Menu>
    </Show>
  );
}

export interface BranchToolbarProps extends Omit<BranchToolbarBranchSelectorProps, "compact" | "class"> {
  readonly showGitControls: boolean;
  /** A server thread that already has a worktree keeps it. */
  readonly envModeLocked: boolean;
  readonly onEnvModeChange: (mode: EnvMode) => void;
  readonly availableEnvironments?: ReadonlyArray<EnvironmentOption>;
  readonly onEnvironmentChange?: (environmentId: string) => void;
  readonly previousWorktreeLabel?: string;
  readonly onUsePreviousWorktree?: () => void;
}

/** The width the strip's content needs: its groups' visible children and gaps, plus the labels' hidden text. */
const neededWidth = (strip: HTMLElement, compact: boolean): number => {
  const gap = (element: Element) => Number.parseFloat(getComputedStyle(element).columnGap) || 0;
  let total = 0;
  let groups = 0;
  for (const group of Array.from(strip.children) as HTMLElement[]) {
    if (group.offsetWidth <= 1) continue;
    let width = 0;
    let counted = 0;
    for (const child of Array.from(group.children) as HTMLElement[]) {
      const position = getComputedStyle(child).position;
      if (child.offsetWidth <= 1 || position === "absolute" || position === "fixed") continue;
      width += child.offsetWidth;
      counted += 1;
    }
    total += width + Math.max(0, counted - 1) * gap(group);
    groups += 1;
  }
  total += Math.max(0, groups - 1) * gap(strip);
  for (const label of Array.from(strip.querySelectorAll<HTMLElement>("[data-composer-label]"))) {
    let text = label.scrollWidth;
    for (const inner of Array.from(label.querySelectorAll<HTMLElement>("*"))) text = Math.max(text, inner.scrollWidth);
    total += compact ? text : Math.max(0, text - label.clientWidth);
  }
  return total;
};

export function BranchToolbar(props: BranchToolbarProps) {
  const [compact, setCompact] = createSignal(false);
  let strip: HTMLDivElement | undefined;
  const environments = () => props.availableEnvironments ?? [];
  const activeEnvironment = () => environments().find((option) => option.environmentId === props.environmentId) ?? null;
  const canPickEnvironment = () => environments().length > 1 && props.onEnvironmentChange !== undefined;
  const showEnvironment = () => environments().length > 0 && shouldShowEnvironmentIndicator({ activeEnvironment: activeEnvironment(), canPickEnvironment: canPickEnvironment() });

  const isMobile = createIsMobile();
  // On a phone with git controls the environment and workspace fold into one menu.
  const phoneMenu = () => isMobile() && props.showGitControls;

  const measure = () => {
    if (!strip) return;
    const available = strip.clientWidth;
    setCompact((current) => resolveStripCompact({ compact: current, neededWidth: neededWidth(strip!, current), availableWidth: available }));
  };
  onMount(() => {
    if (!strip) return;
    const resize = new ResizeObserver(measure);
    resize.observe(strip);
    const mutations = new MutationObserver(measure);
    mutations.observe(strip, { childList: true, subtree: true, characterData: true });
    void document.fonts?.ready.then(measure);
    onCleanup(() => {
      resize.disconnect();
      mutations.disconnect();
    });
  });

  return (
    <div ref={strip} class="flex min-w-0 items-center gap-1 px-1 pt-1" data-testid="branch-toolbar" data-compact={compact() ? "true" : "false"}>
      <div class="flex min-w-0 items-center gap-1">
        <Show when={phoneMenu()}>
          <BranchToolbarRunContextMenu
            environmentId={props.environmentId}
            availableEnvironments={environments()}
            showEnvironment={showEnvironment()}
            onEnvironmentChange={props.onEnvironmentChange}
            envLocked={props.envLocked}
            workspaceLocked={props.envLocked || props.envModeLocked}
            effectiveEnvMode={props.effectiveEnvMode}
            activeWorktreePath={props.activeWorktreePath}
            onEnvModeChange={props.onEnvModeChange}
            previousWorktreeLabel={props.previousWorktreeLabel}
            onUsePreviousWorktree={props.onUsePreviousWorktree}
            compact={compact()}
          />
        </Show>
        <Switch>
          <Match when={!phoneMenu() && showEnvironment()}>
            <BranchToolbarEnvironmentSelector
              envLocked={props.envLocked}
              environmentId={props.environmentId}
              availableEnvironments={environments()}
              {...(props.onEnvironmentChange ? { onEnvironmentChange: props.onEnvironmentChange } : {})}
              compact={compact()}
            />
            <Show when={props.showGitControls}>
              <span class="mx-0.5 h-4 w-px bg-border" aria-hidden="true" />
            </Show>
          </Match>
        </Switch>
        <Show when={!phoneMenu() && props.showGitControls}>
          <BranchToolbarEnvModeSelector
            envLocked={props.envLocked || props.envModeLocked}
            effectiveEnvMode={props.effectiveEnvMode}
            activeWorktreePath={props.activeWorktreePath}
            onEnvModeChange={props.onEnvModeChange}
            {...(props.previousWorktreeLabel ? { previousWorktreeLabel: props.previousWorktreeLabel } : {})}
            {...(props.onUsePreviousWorktree ? { onUsePreviousWorktree: props.onUsePreviousWorktree } : {})}
            compact={compact()}
          />
        </Show>
      </div>
      <Show when={props.showGitControls}>
        <div class="ms-auto flex min-w-0 items-center">
          <BranchToolbarBranchSelector {...props} compact={compact()} />
        </div>
      </Show>
    </div>
  );
}
