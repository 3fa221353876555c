// The project settings dialog of a project group (names, grouping rules, removal) and the removal flow behind it.
// Commands go through the app's project command atoms with their own failure reporting off, so every failure is
// worded here.
import { threadRouteTargetOfPath } from "../../lib/threadRouteResolution.ts";
import { Exit } from "effect";
import CopyIcon from "lucide-solid/icons/copy";
import TrashIcon from "lucide-solid/icons/trash";
import {
  deriveProjectGroupingOverrideKey,
  isAtomCommandInterrupted,
  runAtomCommand,
  scopeProjectRef,
  type AtomCommand,
  type EnvironmentProject,
  type EnvironmentThreadShell,
  type ScopedProjectRef,
} from "@kavri/client-runtime";
import { For, Show, type JSX } from "solid-js";
import { useAppAtoms } from "../../state/appAtomsContext.tsx";
import { useAtomRegistry } from "../../lib/atomRegistry.tsx";
import { readConfirmDialog } from "../../ui/popups/pageActionDialogs.tsx";
import { createClientSetting, updateClientSettings } from "../../state/settingsAccessors.ts";
import { openCommandPalette } from "../../state/commandPaletteState.logic.ts";
import { shouldNavigateAfterProjectRemoval } from "./Sidebar.logic.ts";
import {
  applyGroupingRule,
  GROUPING_RULE_OPTIONS,
  groupingRuleLabel,
  projectRemovalConfirmMessage,
  removeProjectMembers,
  type GroupingRuleChoice,
  type MemberRemovalOutcome,
} from "./projectActions.logic.ts";
import type { SidebarProjectMember, SidebarProjectSnapshot } from "../projects/index.ts";
import { Button } from "../../ui/controls/button.tsx";
import { Dialog, DialogDescription, DialogFooter, DialogHeader, DialogPanel, DialogPopup, DialogTitle } from "../../ui/popups/dialog.tsx";
import { Input } from "../../ui/controls/input.tsx";
import { Select, SelectItem, SelectPopup, SelectTrigger, SelectValue } from "../../ui/popups/select.tsx";
import { toastManager } from "../../ui/toast/toast.ts";
import { stackedThreadToast } from "../../ui/toast/toast.logic.ts";
import { writeTextToClipboard } from "../../lib/clipboard.ts";
import { createCopyActions } from "../thread/index.ts";
import { composerDraftStore } from "../composer/index.ts";

type Member = SidebarProjectMember<EnvironmentProject>;
export type ProjectGroup = SidebarProjectSnapshot<EnvironmentProject>;


// Adding a project is the command palette's job: this opens it in its add-project mode.
export const openAddProject = (): void => openCommandPalette({ open: "add-project" });

export interface ProjectActionsDeps {
  readonly threads: () => ReadonlyArray<EnvironmentThreadShell>;
  readonly pathname: () => string;
  readonly navigateHome: () => void;
  readonly reportFailure: (title: string, error: unknown) => void;
}

const outcomeOf = (result: Exit.Exit<unknown, unknown>): MemberRemovalOutcome =>
  Exit.isSuccess(result)
    ? { ok: true }
    : { ok: false, interrupted: isAtomCommandInterrupted(result as never), error: (result.cause as { error?: unknown }).error ?? result.cause };

/** Renames and removals of project entries. */
export function createProjectActions(deps: ProjectActionsDeps) {
  const atoms = useAppAtoms();
  const registry = useAtomRegistry();
  const run = (command: AtomCommand<never, unknown>, environmentId: string, input: Record<string, unknown>) =>
    runAtomCommand(registry, command, { environmentId, input } as never, { reportFailure: false });
  const threadsOf = (member: Member) =>
    deps.threads().filter((thread) => thread.environmentId === member.environmentId && thread.projectId === member.id);

  const renameProject = async (member: Member, text: string) => {
    const title = text.trim();
    if (title === "") return void toastManager.add(stackedThreadToast({ type: "warning", title: "Project title cannot be empty" }));
    if (title === member.title) return;
    const result = await run(atoms.projectEnvironment.update as AtomCommand<never, unknown>, member.environmentId, { projectId: member.id, title });
    const outcome = outcomeOf(result);
    if (!outcome.ok && !outcome.interrupted) deps.reportFailure("Failed to rename project", outcome.error);
  };

  const removeProjects = async (group: ProjectGroup, members: ReadonlyArray<Member>) => {
    const confirm = readConfirmDialog();
    if (members.length === 0) return;
    const label = members.length === 1 ? members[0]!.title : group.displayName;
    const threadCount = members.reduce((count, member) => count + threadsOf(member).length, 0);
    const message = projectRemovalConfirmMessage({
      label,
      members: members.map((member) => ({ title: member.title, workspaceRoot: member.workspaceRoot, environmentLabel: member.environmentLabel })),
      threadCount,
      wholeGroup: members.length === group.memberProjects.length,
    });
    try {
      if (!(await confirm(message))) return;
    } catch {
      return;
    }
    const routeTarget = threadRouteTargetOfPath(deps.pathname());
    const refOf = (member: Member) => scopeProjectRef(member.environmentId, member.id) as ScopedProjectRef;
    const outcome = await removeProjectMembers({
      members,
      routeLeaves: (member) =>
        shouldNavigateAfterProjectRemoval({
          routeTarget,
          projectThreads: threadsOf(member),
          projectDraftId: composerDraftStore.getDraftThreadByProjectRef(refOf(member))?.draftId ?? null,
        }),
      remove: async (member) =>
        outcomeOf(
          await run(atoms.projectEnvironment.delete as AtomCommand<never, unknown>, member.environmentId, {
            projectId: member.id,
            ...(threadsOf(member).length > 0 ? { force: true } : {}),
          }),
        ),
      removed: (member) => {
        const draft = composerDraftStore.getDraftThreadByProjectRef(refOf(member));
        if (draft) composerDraftStore.clearDraftThread(draft.draftId);
        composerDraftStore.clearProjectDraftThreadId(refOf(member));
      },
    });
    if (outcome.failure && !outcome.failure.ok && !outcome.failure.interrupted) {
      deps.reportFailure(`Failed to remove "${(outcome.failedMember as Member).title}"`, outcome.failure.error);
    }
    if (outcome.navigateHome) deps.navigateHome();
  };

  return { renameProject, removeProjects };
}

const environmentName = (member: Member) => member.environmentLabel ?? "current environment";

export function ProjectSettingsDialog(props: {
  readonly group: ProjectGroup | null;
  readonly onClose: () => void;
  readonly actions: ReturnType<typeof createProjectActions>;
}) {
  const globalMode = createClientSetting((settings) => settings.sidebarProjectGroupingMode);
  const overrides = createClientSetting((settings) => settings.sidebarProjectGroupingOverrides);
  const copy = createCopyActions(
    writeTextToClipboard,
    (title, error) => toastManager.add(stackedThreadToast({ type: "error", title, description: (error as Error)?.message || "An error occurred." })),
    (options) => void toastManager.add(options),
  );
  const ruleOf = (member: Member): GroupingRuleChoice => overrides()[deriveProjectGroupingOverrideKey(member)] ?? "inherit";
  const setRule = (member: Member, choice: GroupingRuleChoice) =>
    updateClientSettings({ sidebarProjectGroupingOverrides: applyGroupingRule(overrides(), deriveProjectGroupingOverrideKey(member), choice) });
  // Every remove button closes the dialog first.
  const remove = (group: ProjectGroup, members: ReadonlyArray<Member>) => {
    props.onClose();
    void props.actions.removeProjects(group, members);
  };
  return (
    <Dialog open={props.group !== null} onOpenChange={(open) => !open && props.onClose()}>
      <Show when={props.group}>
        {(group) => (
          <DialogPopup data-testid="project-settings-dialog" class="max-w-xl">
            <DialogHeader>
              <DialogTitle>Project settings</DialogTitle>
              <DialogDescription class="sr-only">Manage project names, grouping rules, and environments.</DialogDescription>
              <ul class="flex flex-col gap-1">
                <For each={group().memberProjects}>
                  {(member) => (
                    <li class="flex min-w-0 items-center gap-2 text-xs text-muted-foreground">
                      <code class="truncate font-mono">{member.workspaceRoot}</code>
                      <Button variant="ghost" size="icon-xs" aria-label="Copy project path" onClick={() => void copy.copyPath(member.workspaceRoot)}>
                        <CopyIcon />
                      </Button>
                      <span class="shrink-0">{member.environmentLabel ?? "Current environment"}</span>
                    </li>
                  )}
                </For>
              </ul>
            </DialogHeader>
            <DialogPanel class="flex flex-col gap-5">
              <For each={group().memberProjects}>
                {(member) => (
                  <section class="flex flex-col gap-3" data-project-member={`${member.environmentId}:${member.id}`}>
                    <label class="flex flex-col gap-1.5 text-sm font-medium">
                      Project name
                      <Input
                        aria-label={`Project name in ${environmentName(member)}`}
                        value={member.title}
                        onKeyDown={(event) => {
                          if (event.key !== "Enter") return;
                          // Enter leaves the field for its dialog, where the focus stays while the dialog is open.
                          const field = event.currentTarget as HTMLInputElement;
                          field.closest<HTMLElement>('[role="dialog"]')?.focus();
                          if (document.activeElement === field) field.blur();
                        }}
                        onBlur={(event) => {
                          const field = event.currentTarget;
                          const text = field.value;
                          // A blank name is refused (with a warning): the field shows the name the project keeps.
                          if (text.trim() === "") field.value = member.title;
                          void props.actions.renameProject(member, text);
                        }}
                      />
                    </label>
                    <div class="flex flex-col gap-1.5 text-sm font-medium">
                      Grouping rule
                      <Select
                        value={ruleOf(member)}
                        items={GROUPING_RULE_OPTIONS.map((option) => [option.value, groupingRuleLabel(option.value, globalMode())] as const)}
                        onValueChange={(value) => value && setRule(member, value as GroupingRuleChoice)}
                      >
                        <SelectTrigger aria-label={`Grouping rule for ${environmentName(member)}`}>
                          <SelectValue />
                        </SelectTrigger>
                        <SelectPopup>
                          <For each={GROUPING_RULE_OPTIONS}>
                            {(option) => (
                              <SelectItem value={option.value} label={groupingRuleLabel(option.value, globalMode())}>
                                {option.label}
                              </SelectItem>
                            )}
                          </For>
                        </SelectPopup>
                      </Select>
                    </div>
                    <Show when={group().memberProjects.length > 1}>
                      <RemoveButton onClick={() => remove(group(), [member])} />
                    </Show>
                  </section>
                )}
              </For>
              <Show when={group().memberProjects.length > 1}>
                <section class="flex flex-col gap-2 rounded-lg border border-destructive/30 p-3">
                  <p class="text-sm font-medium">Remove this project everywhere</p>
                  <p class="text-xs text-muted-foreground">Deletes all grouped entries and their conversation history.</p>
                  <Button variant="destructive-outline" size="sm" class="self-start" onClick={() => remove(group(), group().memberProjects)}>
                    Remove all entries
                  </Button>
                </section>
              </Show>
            </DialogPanel>
            <DialogFooter>
              <Show when={group().memberProjects.length === 1}>
                <RemoveButton onClick={() => remove(group(), group().memberProjects)} class="sm:mr-auto" />
              </Show>
              <Button variant="outline" onClick={() => props.onClose()}>
                Close
              </Button>
            </DialogFooter>
          </DialogPopup>
        )}
      </Show>
    </Dialog>
  );
}

function RemoveButton(props: { readonly onClick: () => void; readonly class?: string }): JSX.Element {
  return (
    <Button variant="destructive-outline" size="sm" class={props.class ?? "self-start"} onClick={() => props.onClick()}>
      <TrashIcon />
      Remove project
    </Button>
  );
}
