// The headline above a new draft's centred composer: "What should we build in <project>?" with a menu that opens a
// fresh draft in another project, or adds a new one.
import "./composerEffects.css";
import type { ScopedProjectRef } from "@kavri/client-runtime";
import { createMemo, For, Show, type JSX } from "solid-js";
import {
  deriveDraftHeroProjectState,
  draftHeroHeadlineParts,
  type DraftHeroProjectState,
} from "./draftHeroProjectState.ts";
import { HeroOrb } from "../../ui/effects/ThinkingOrb.tsx";
import FolderPlusIcon from "lucide-solid/icons/folder-plus";
import { Menu, MenuItem, MenuPopup, MenuRadioGroup, MenuRadioItem, MenuSeparator, MenuTrigger } from "../../ui/popups/menu.tsx";
import { openCommandPalette } from "../../state/commandPaletteState.logic.ts";
import { useAppAtoms } from "../../state/appAtomsContext.tsx";
import { createPrimaryEnvironmentId, createProjects } from "../../state/environmentAccessors.ts";
import { createAtomValue } from "../../lib/atomRegistry.tsx";
import { createClientSetting } from "../../state/settingsAccessors.ts";
import { cn } from "../../lib/cn.ts";

export interface DraftHeroHeadlineProps {
  readonly activeProjectRef: ScopedProjectRef | null;
  readonly activeProjectTitle: string | null;
  readonly startThread: (projectRef: ScopedProjectRef, options: { readonly replace: boolean }) => Promise<unknown>;
  readonly class?: string | undefined;
  /** Its part in the narrow-screen transition that docks the draft's composer (composerEffects.css names it then). */
  readonly transitionPart?: string | undefined;
}

const openAddProject = () => openCommandPalette({ open: "add-project" });

const SELECTOR_CLASS = "max-w-[16rem] truncate underline decoration-dotted decoration-2 underline-offset-[6px] align-bottom";

/** The headline over live app state: the sidebar's projects, grouping and order. */
export function DraftHeroHeadline(props: DraftHeroHeadlineProps): JSX.Element {
  const atoms = useAppAtoms();
  const projects = createProjects();
  const threads = createAtomValue(atoms.environmentThreadShells.threadShellsAtom);
  const primaryEnvironmentId = createPrimaryEnvironmentId();
  const groupingMode = createClientSetting((settings) => settings.sidebarProjectGroupingMode);
  const groupingOverrides = createClientSetting((settings) => settings.sidebarProjectGroupingOverrides);
  const sortOrder = createClientSetting((settings) => settings.sidebarProjectSortOrder);
  const state = createMemo(() =>
    deriveDraftHeroProjectState({
      projects: (projects() ?? []) as never,
      groupingSettings: { sidebarProjectGroupingMode: groupingMode(), sidebarProjectGroupingOverrides: groupingOverrides() },
      primaryEnvironmentId: primaryEnvironmentId() ?? null,
      resolveEnvironmentLabel: () => null,
      threads: (threads() ?? []) as never,
      sortOrder: sortOrder(),
      activeProjectRef: props.activeProjectRef,
      activeProjectTitle: props.activeProjectTitle,
    }),
  );
  return (
    <DraftHeroHeadlineView
      state={state()}
      activeProjectTitle={props.activeProjectTitle}
      startThread={props.startThread}
      class={props.class}
      transitionPart={props.transitionPart}
    />
  );
}

export function DraftHeroHeadlineView(props: {
  readonly state: DraftHeroProjectState;
  readonly activeProjectTitle: string | null;
  readonly startThread: DraftHeroHeadlineProps["startThread"];
  readonly class?: string | undefined;
  readonly transitionPart?: string | undefined;
}): JSX.Element {
  const choose = (key: unknown) => {
    if (typeof key !== "string" || key === props.state.activeProjectKey) return;
    const entry = props.state.projectEntryByKey.get(key);
    if (!entry) return;
    void props.startThread({ environmentId: entry.targetProject.environmentId, projectId: entry.targetProject.id } as ScopedProjectRef, {
      replace: true,
    });
  };
  const label = () => props.state.activeProjectDisplayName ?? "Choose a project";
  // Without projects to choose from, the selector leads straight to adding one.
  const selector = () => (
    <Show
      when={props.state.canChooseProject}
      fallback={
        <button
          type="button"
          class={cn(SELECTOR_CLASS, "inline-block cursor-pointer rounded-md text-muted-foreground outline-none focus-visible:ring-2 focus-visible:ring-ring")}
          data-testid="draft-hero-add-project"
          onClick={openAddProject}
        >
          {props.activeProjectTitle ?? "Add a project"}
        </button>
      }
    >
      <Menu>
        <MenuTrigger
          class={cn(SELECTOR_CLASS, "inline-block cursor-pointer rounded-md outline-none focus-visible:ring-2 focus-visible:ring-ring")}
          title={label()}
          aria-label={props.state.hasResolvedProject ? "Change project" : "Choose a project"}
          data-testid="draft-hero-project"
        >
          {label()}
        </MenuTrigger>
        <MenuPopup side="bottom" align="center" class="max-h-80 w-auto min-w-40 max-w-64 overflow-y-auto">
          <MenuRadioGroup value={props.state.activeProjectKey} onValueChange={choose}>
            <For each={props.state.projectPickerEntries}>
              {(entry) => (
                <MenuRadioItem value={entry.group.projectKey} label={entry.group.displayName} closeOnClick>
                  <span class="truncate" title={entry.group.displayName}>
                    {entry.group.displayName}
                  </span>
                </MenuRadioItem>
              )}
            </For>
          </MenuRadioGroup>
          <MenuSeparator />
          <MenuItem onClick={openAddProject} data-testid="draft-hero-new-project">
            <FolderPlusIcon class="size-4" />
            New project
          </MenuItem>
        </MenuPopup>
      </Menu>
    </Show>
  );
  return (
    <div class={cn("draft-hero mx-auto flex max-w-[64rem] flex-col items-center gap-5 text-center", props.class)} data-mobile-composer-part={props.transitionPart} data-testid="draft-headline">
      <HeroOrb state="breathing" />
      <h1 class="text-2xl font-medium tracking-tight text-foreground sm:text-3xl">
        <For each={draftHeroHeadlineParts(props.state)}>
          {(part) =>
            part === "selector" ? selector() : part === " " ? " " : props.state.hasResolvedProject ? <span class="metal-text">{part}</span> : part
          }
        </For>
      </h1>
    </div>
  );
}
