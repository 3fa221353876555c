// The command palette: root actions, recent threads and the search over actions, projects, threads and thread
// messages; pages on a stack (Backspace on an empty query goes back); and the add-project flow, whose input turns
// into a path browser with live directory completion, or takes a Git URL to clone.
import CloudIcon from "lucide-solid/icons/cloud";
import CornerLeftUpIcon from "lucide-solid/icons/corner-left-up";
import FileSearchIcon from "lucide-solid/icons/file-search";
import FolderIcon from "lucide-solid/icons/folder";
import FolderOpenIcon from "lucide-solid/icons/folder-open";
import FolderPlusIcon from "lucide-solid/icons/folder-plus";
import LinkIcon from "lucide-solid/icons/link";
import MessageSquareIcon from "lucide-solid/icons/message-square";
import MonitorIcon from "lucide-solid/icons/monitor";
import SettingsIcon from "lucide-solid/icons/settings";
import SquarePenIcon from "lucide-solid/icons/square-pen";
import TerminalIcon from "lucide-solid/icons/terminal";
import TextSearchIcon from "lucide-solid/icons/text-search";
import { Atom, Result } from "@effect-atom/atom";
import { Exit } from "effect";
import {
  buildProjectCreateCommand,
  createBrowseNavigationCoordinator,
  executeAtomQuery,
  findExistingAddProject,
  getAddProjectInitialQuery,
  resolveAddProjectPath,
  filterFilesystemBrowseEntries,
  getFilesystemBrowsePath,
  getLatestThreadForProject,
  getProjectOrderKey,
  isAtomCommandInterrupted,
  makeThreadSearchKey,
  runAtomCommand,
  scopedThreadKey,
  scopeProjectRef,
  selectProjectGroupingSettings,
  sortThreads,
  threadSearchMatchKey,
  type AtomCommand,
  type EnvironmentProject,
  type ScopedProjectRef,
  type ScopedThreadRef,
  type ThreadSearchResults,
} from "@kavri/client-runtime";
import type { FilesystemBrowseResult } from "@kavri/contracts";
import { appendBrowsePathSegment } from "@kavri/shared";
import { resolveShortcutCommand } from "@kavri/shared/keybindings";
import { batch, createEffect, createMemo, createSignal, on, onCleanup, Show, untrack, type JSX } from "solid-js";
import { useAppAtoms } from "../../state/appAtomsContext.tsx";
import { createPrimaryEnvironmentId, createProjects } from "../../state/environmentAccessors.ts";
import { createAtomValue, useAtomRegistry } from "../../lib/atomRegistry.tsx";
import { createClientSetting } from "../../state/settingsAccessors.ts";
import { legacyProjectCwdPreferenceKey, uiStateStore } from "../../state/uiStateStore.ts";
import { type NewThreadHandler, resolveThreadActionProjectRef, startNewThreadFromContext, type ThreadActionProjectSource } from "../thread/index.ts";
import { newProjectId, randomUUID } from "../../lib/random.ts";
import { readLocalApi } from "../../platform/localApi.ts";
import { resolveProjectPickerTarget } from "../../platform/desktopBridgeGlue.ts";
import {
  buildSidebarProjectPickerEntries,
  buildSidebarProjectSnapshots,
  orderItemsByPreferredIds,
  type SidebarProjectSnapshot,
  sortLogicalProjectsForSidebar,
} from "../projects/index.ts";
import { resolveThreadStatusPill } from "../sidebar/index.ts";
import { ProjectFavicon } from "../../ui/controls/brand-icons.tsx";
import { toastManager } from "../../ui/toast/toast.ts";
import { stackedThreadToast } from "../../ui/toast/toast.logic.ts";
import { CommandPaletteContent, CommandPaletteResults, PaletteInputButton, type ActiveProjectTarget } from "./CommandPaletteChrome.tsx";
import {
  browsePathWillBeCreated,
  browsePlatformOf,
  browseSubmitKeyHint,
  browseSubmitLabel,
  browseSubmitPath,
  canSubmitBrowsePath,
  defaultAddProjectEnvironment,
  environmentOptionDescription,
  environmentUnavailableText,
  NO_ENVIRONMENT_TEXT,
  browseEnvironmentMissingText,
  errorMessageOr,
  nativePickerLabel,
  needsEnvironmentPage,
  pickerInitialPath,
  relativePathBlocked,
  resolveDefaultProviderModelSelection,
  sortEnvironmentOptions,
} from "./addProject.logic.ts";
import {
  buildBrowseGroups,
  buildProjectActionItems,
  buildRootGroups,
  buildThreadActionItems,
  enumerateCommandPaletteItems,
  filterCommandPaletteGroups,
  getCommandPaletteInputPlaceholder,
  getCommandPaletteMode,
  isActionsFilterQuery,
  messageMatchesByThread,
  RECENT_THREAD_LIMIT,
  type CommandPaletteActionItem,
  type CommandPaletteGroup,
  type CommandPaletteItem,
  type CommandPaletteView,
} from "./CommandPalette.logic.ts";
import { paletteSourcesFor, runningTerminalThreadKey, type PaletteEnvironment } from "./paletteSources.ts";
import type { CommandPaletteOpenIntent, SearchOverlayMode } from "../../state/commandPaletteState.logic.ts";

export interface PaletteNewThreadContext {
  readonly activeDraftThread: ThreadActionProjectSource | null;
  readonly activeThread: ThreadActionProjectSource | undefined;
  readonly defaultProjectRef: ScopedProjectRef | null;
  readonly handleNewThread: NewThreadHandler;
}

export interface CommandPaletteProps {
  readonly openIntent: CommandPaletteOpenIntent | null;
  readonly setOpen: (open: boolean) => void;
  readonly openOverlayMode: (mode: SearchOverlayMode) => void;
  readonly clearOpenIntent: () => void;
  readonly newThread: PaletteNewThreadContext;
  readonly activeProjectTarget: ActiveProjectTarget | null;
  readonly navigateToThread: (environmentId: string, threadId: string) => void;
  readonly navigateToSettings: () => void;
}

type CloneFlow =
  | { readonly step: "repository"; readonly environmentId: string }
  | { readonly step: "confirm"; readonly environmentId: string; readonly repository: string; readonly remoteUrl: string };

type PickerProject = EnvironmentProject & { readonly group: SidebarProjectSnapshot<EnvironmentProject> | null };

const NOTHING = Atom.make(null);
const MESSAGE_SEARCH_DEBOUNCE_MS = 200;
const MESSAGE_SEARCH_MIN_LENGTH = 2;
const NEW_PROJECT_VISIBLE_TIMEOUT_MS = 5_000;

/** A value that follows `source` once it stayed unchanged for `delayMs`. */
function createDebounced<A>(source: () => A, delayMs: number): () => A {
  const [value, setValue] = createSignal<A>(source());
  createEffect(
    on(source, (next) => {
      const timer = setTimeout(() => setValue(() => next), delayMs);
      onCleanup(() => clearTimeout(timer));
    }),
  );
  return value;
}

const errorToast = (title: string, description?: string) => void toastManager.add(stackedThreadToast({ type: "error", title, ...(description ? { description } : {}) }));

const failureOf = (result: Exit.Exit<unknown, unknown>): unknown => (Exit.isFailure(result) ? ((result.cause as { error?: unknown }).error ?? result.cause) : undefined);

const clientPlatform = () => (typeof navigator === "undefined" ? "" : navigator.platform);

const icon = (Glyph: (props: { class?: string }) => JSX.Element) => () => <Glyph class="size-4" />;

export function CommandPalette(props: CommandPaletteProps) {
  const atoms = useAppAtoms();
  const registry = useAtomRegistry();
  const sources = paletteSourcesFor(atoms);
  const ui = uiStateStore();

  const projects = createProjects();
  const threads = createAtomValue(atoms.environmentThreadShells.threadShellsAtom);
  const environments = createAtomValue(sources.environmentsAtom);
  const runningTerminals = createAtomValue(sources.runningTerminalThreadsAtom);
  const primaryId = createPrimaryEnvironmentId();
  const keybindings = createAtomValue(atoms.primaryServerKeybindingsAtom);
  const primaryProviders = createAtomValue(atoms.primaryServerProvidersAtom);
  const threadSortOrder = createClientSetting((settings) => settings.sidebarThreadSortOrder);
  const projectSortOrder = createClientSetting((settings) => settings.sidebarProjectSortOrder);
  const groupingSettings = createClientSetting(selectProjectGroupingSettings, (a, b) => JSON.stringify(a) === JSON.stringify(b));

  // The palette's own state, fresh at every opening.
  const [query, setQuery] = createSignal("");
  const [highlighted, setHighlighted] = createSignal<string | null>(null);
  const [pages, setPages] = createSignal<ReadonlyArray<CommandPaletteView>>([]);
  const [browseGeneration, setBrowseGeneration] = createSignal(0);
  const [addProjectEnvironmentId, setAddProjectEnvironmentId] = createSignal<string | null>(null);
  const [picking, setPicking] = createSignal(false);
  const [cloneFlow, setCloneFlow] = createSignal<CloneFlow | null>(null);
  const [cloning, setCloning] = createSignal(false);
  const navigation = createBrowseNavigationCoordinator();

  // Environments ---------------------------------------------------------------------------------------------
  const environmentOptions = createMemo(() => sortEnvironmentOptions(environments()));
  const environmentById = (id: string | null) => environments().find((environment) => environment.environmentId === id) ?? null;
  const defaultEnvironment = () => defaultAddProjectEnvironment(environmentOptions());
  const browseEnvironment = () => environmentById(addProjectEnvironmentId()) ?? defaultEnvironment();
  const browsePlatform = () => browsePlatformOf(browseEnvironment()?.config?.environment.platform.os, clientPlatform());
  const baseDirectoryOf = (environment: PaletteEnvironment | null) => environment?.config?.settings.addProjectBaseDirectory ?? "";

  // Projects -------------------------------------------------------------------------------------------------
  const contextualProjectRef = () =>
    resolveThreadActionProjectRef({
      activeThread: props.newThread.activeThread,
      activeDraftThread: props.newThread.activeDraftThread,
      defaultProjectRef: props.newThread.defaultProjectRef,
    });
  const projectGroups = createMemo(() => {
    const order = projectSortOrder();
    const ordered = orderItemsByPreferredIds({
      items: projects(),
      preferredIds: ui.state().projectOrder,
      getId: (project) => getProjectOrderKey(project),
      getPreferenceIds: (project) => [getProjectOrderKey(project), legacyProjectCwdPreferenceKey(project.workspaceRoot)],
    });
    const labels = new Map(environments().map((environment) => [environment.environmentId, environment.label]));
    const groups = buildSidebarProjectSnapshots({
      projects: order === "manual" ? ordered : projects(),
      settings: groupingSettings(),
      primaryEnvironmentId: primaryId(),
      resolveEnvironmentLabel: (id) => labels.get(id) ?? null,
    });
    return sortLogicalProjectsForSidebar(groups, threads(), order);
  });
  const pickerProjects = createMemo((): ReadonlyArray<PickerProject> =>
    buildSidebarProjectPickerEntries({ groups: projectGroups(), preferredProjectRef: contextualProjectRef() }).map((entry) => ({
      ...entry.targetProject,
      title: entry.group.displayName,
      group: entry.group,
    })),
  );
  const activeProjectTitle = () => {
    const ref = contextualProjectRef();
    if (!ref) return null;
    const entry = pickerProjects().find((project) => project.group?.memberProjectRefs.some((member) => member.environmentId === ref.environmentId && member.projectId === ref.projectId));
    if (entry) return entry.title;
    return projects().find((project) => project.environmentId === ref.environmentId && project.id === ref.projectId)?.title ?? null;
  };
  const projectIcon = (project: { environmentId: string; workspaceRoot: string }) => () => (
    <ProjectFavicon environmentId={project.environmentId} cwd={project.workspaceRoot} class="size-4" />
  );
  const groupSearchTerms = (project: PickerProject) => (project.group?.memberProjects ?? []).flatMap((member) => [member.title, member.workspaceRoot]);

  const startThread = async (ref: ScopedProjectRef) => props.newThread.handleNewThread(ref);
  const openLatestOrNew = async (project: PickerProject) => {
    const members = project.group?.memberProjectRefs ?? [{ environmentId: project.environmentId, projectId: project.id }];
    const memberThreads = threads().filter((thread) => members.some((ref) => ref.environmentId === thread.environmentId && ref.projectId === thread.projectId));
    const latest = sortThreads(memberThreads, threadSortOrder())[0];
    if (latest) props.navigateToThread(latest.environmentId, latest.id);
    else await startThread(scopeProjectRef(project.environmentId, project.id) as ScopedProjectRef);
  };
  const projectSearchItems = createMemo(() =>
    buildProjectActionItems({ projects: pickerProjects(), valuePrefix: "project", icon: projectIcon, run: openLatestOrNew, extraSearchTerms: groupSearchTerms }),
  );
  const newThreadItems = createMemo(() =>
    enumerateCommandPaletteItems(
      buildProjectActionItems({
        projects: pickerProjects(),
        valuePrefix: "new-thread-in",
        icon: projectIcon,
        extraSearchTerms: groupSearchTerms,
        run: async (project) => {
          const contextual = contextualProjectRef();
          const inGroup =
            contextual !== null &&
            (project.group?.memberProjectRefs.some((ref) => ref.environmentId === contextual.environmentId && ref.projectId === contextual.projectId) ?? false);
          await startThread((inGroup ? contextual : scopeProjectRef(project.environmentId, project.id)) as ScopedProjectRef);
        },
      }),
    ),
  );

  // Threads and message search -------------------------------------------------------------------------------
  const searchText = () => (pages().length === 0 && !isActionsFilterQuery(query()) ? query().trim() : "");
  const settledSearchText = createDebounced(searchText, MESSAGE_SEARCH_DEBOUNCE_MS);
  const connectedIds = createMemo(() => environments().filter((environment) => environment.isConnected).map((environment) => environment.environmentId), [], {
    equals: (a, b) => a.length === b.length && a.every((id, index) => id === b[index]),
  });
  const searchKey = () => {
    const text = settledSearchText();
    if (text !== searchText() || text.length < MESSAGE_SEARCH_MIN_LENGTH || connectedIds().length === 0) return null;
    return makeThreadSearchKey(connectedIds(), text);
  };
  const NO_SEARCH: ThreadSearchResults = { matches: [], isLoading: false };
  const searchResults = createAtomValue((): Atom.Atom<ThreadSearchResults | null> => {
    const key = searchKey();
    return key === null ? NOTHING : sources.threadSearchResults(key);
  });
  const messageSearchPending = () =>
    searchText().length >= MESSAGE_SEARCH_MIN_LENGTH && connectedIds().length > 0 && (searchText() !== settledSearchText() || (searchResults() ?? NO_SEARCH).isLoading);
  const matchByThread = createMemo(() => messageMatchesByThread(searchKey() === null ? [] : (searchResults() ?? NO_SEARCH).matches));

  const activeThreadId = () => props.activeProjectTarget?.threadRef.threadId ?? null;
  const projectTitleById = createMemo(() => new Map(projects().map((project) => [project.id, project.title])));
  const threadItems = createMemo(() => {
    const lastVisited = ui.state().threadLastVisitedAtById;
    const primary = primaryId();
    const labels = new Map(environments().map((environment) => [environment.environmentId, environment.label]));
    return buildThreadActionItems({
      threads: threads(),
      activeThreadId: activeThreadId(),
      projectTitleById: projectTitleById(),
      sortOrder: threadSortOrder(),
      icon: icon(MessageSquareIcon),
      leadingContent: (thread) => {
        const pill = resolveThreadStatusPill({
          thread: { ...thread, lastVisitedAt: lastVisited[scopedThreadKey({ environmentId: thread.environmentId, threadId: thread.id } as ScopedThreadRef)] ?? null },
        });
        if (!pill) return null;
        return () => (
          <span class={`inline-flex shrink-0 items-center gap-1 text-xs ${pill.colorClass}`} title={pill.label}>
            <span class={`size-1.5 rounded-full ${pill.dotClass} ${pill.pulse ? "animate-pulse" : ""}`} />
            <span class="max-sm:hidden">{pill.label}</span>
          </span>
        );
      },
      trailingContent: (thread) => {
        const terminal = runningTerminals().has(runningTerminalThreadKey(thread.environmentId, thread.id));
        const remote = primary !== null && thread.environmentId !== primary;
        if (!terminal && !remote) return null;
        return () => (
          <span class="flex shrink-0 items-center gap-1 text-muted-foreground">
            <Show when={terminal}>
              <span title="Terminal process running" class="animate-pulse text-teal-600 dark:text-teal-300/90" data-testid="palette-running-terminal">
                <TerminalIcon class="size-3.5" />
              </span>
            </Show>
            <Show when={remote}>
              <span title={labels.get(thread.environmentId) || "Remote"}>
                <CloudIcon class="size-3.5" />
              </span>
            </Show>
          </span>
        );
      },
      contentMatch: (thread) => {
        const match = matchByThread().get(threadSearchMatchKey({ environmentId: thread.environmentId, threadId: thread.id }));
        return match ? { ...match, query: settledSearchText() } : undefined;
      },
      run: async (thread) => props.navigateToThread(thread.environmentId, thread.id),
    });
  });

  // Root actions ---------------------------------------------------------------------------------------------
  const rootActions = createMemo((): Array<CommandPaletteItem> => {
    const items: Array<CommandPaletteItem> = [];
    const hasProjects = projects().length > 0;
    const title = activeProjectTitle();
    if (hasProjects && title) {
      items.push({
        kind: "action",
        value: "action:new-thread",
        searchTerms: ["new thread", "chat", "create", "draft"],
        title: () => (
          <>
            New thread in <strong class="font-semibold">{title}</strong>
          </>
        ),
        icon: icon(SquarePenIcon),
        shortcutCommand: "chat.new",
        run: async () => {
          await startNewThreadFromContext({ ...props.newThread, handleNewThread: (ref) => props.newThread.handleNewThread(ref) });
        },
      });
    }
    if (hasProjects) {
      items.push({
        kind: "submenu",
        value: "action:new-thread-in",
        searchTerms: ["new thread", "project", "pick", "choose", "select"],
        title: "New thread in...",
        icon: icon(SquarePenIcon),
        addonIcon: icon(SquarePenIcon),
        groups: [{ value: "projects", label: "Projects", items: newThreadItems() }],
      });
    }
    items.push(
      {
        kind: "action",
        value: "action:open-file-picker",
        searchTerms: ["go to file", "open file", "file picker", "find file", "quick open"],
        title: "Go to file",
        icon: icon(FileSearchIcon),
        keepOpen: true,
        shortcutCommand: "filePicker.toggle",
        run: async () => props.openOverlayMode("files"),
      },
      {
        kind: "action",
        value: "action:search-project-contents",
        searchTerms: ["search project", "find in files", "grep", "content search", "text search"],
        title: "Search project contents",
        icon: icon(TextSearchIcon),
        keepOpen: true,
        shortcutCommand: "projectSearch.toggle",
        run: async () => props.openOverlayMode("content"),
      },
      {
        kind: "action",
        value: "action:add-project",
        searchTerms: ["add project", "folder", "directory", "browse", "clone", "remote", "repository", "repo", "git", "url", "environment"],
        title: "Add project",
        icon: icon(FolderPlusIcon),
        keepOpen: true,
        disabled: environmentOptions().length === 0,
        run: async () => startAddProject(),
      },
      {
        kind: "action",
        value: "action:settings",
        searchTerms: ["settings", "preferences", "configuration", "keybindings"],
        title: "Open settings",
        icon: icon(SettingsIcon),
        run: async () => props.navigateToSettings(),
      },
    );
    return items;
  });
  const rootGroups = createMemo(() => buildRootGroups({ actionItems: rootActions(), recentThreadItems: threadItems().slice(0, RECENT_THREAD_LIMIT) }));

  // Pages ----------------------------------------------------------------------------------------------------
  const openPage = (view: CommandPaletteView) => {
    navigation.invalidate();
    batch(() => {
      setPages((stack) => [...stack, view]);
      setHighlighted(null);
      setQuery(view.initialQuery ?? "");
    });
  };
  const goBack = () => {
    navigation.invalidate();
    batch(() => {
      setCloneFlow(null);
      if (pages().length <= 1) setAddProjectEnvironmentId(null);
      setPages((stack) => stack.slice(0, -1));
      setHighlighted(null);
      setQuery("");
    });
  };
  const onQueryChange = (next: string) => {
    navigation.invalidate();
    const page = pages().at(-1);
    batch(() => {
      setHighlighted(null);
      setQuery(next);
    });
    if (next === "" && page?.initialQuery) goBack();
  };

  // Add-project flow -----------------------------------------------------------------------------------------
  const requireConnected = (environment: PaletteEnvironment | null): environment is PaletteEnvironment => {
    if (environment?.isConnected) return true;
    errorToast("Environment unavailable", environmentUnavailableText(environment?.label));
    return false;
  };
  // Built anew from the live connection states, so an environment that connects while the page shows turns usable.
  const environmentGroups = (): ReadonlyArray<CommandPaletteGroup> => environmentOptions().length === 0 ? [] : [
    {
      value: "environments",
      label: "Environments",
      items: environmentOptions().map(
        (option): CommandPaletteActionItem => ({
          kind: "action",
          value: `action:add-project:environment:${option.environmentId}`,
          searchTerms: [option.label, option.environmentId, ...(option.isPrimary ? ["this device"] : [])],
          title: option.label,
          description: environmentOptionDescription(option),
          icon: icon(option.isPrimary ? MonitorIcon : CloudIcon),
          disabled: !option.isConnected,
          keepOpen: true,
          run: async () => openSourcesPage(option.environmentId),
        }),
      ),
    },
  ];
  function startAddProject() {
    if (needsEnvironmentPage(environmentOptions())) {
      openPage({
        addonIcon: icon(FolderPlusIcon),
        get groups() {
          return environmentGroups();
        },
        get emptyMessage() {
          return environmentOptions().length === 0 ? NO_ENVIRONMENT_TEXT : null;
        },
      });
    } else {
      const environment = defaultEnvironment();
      if (environment) openSourcesPage(environment.environmentId);
    }
  }
  function openSourcesPage(environmentId: string) {
    const environment = environmentById(environmentId);
    if (!requireConnected(environment)) return;
    batch(() => {
      setAddProjectEnvironmentId(environmentId);
      setCloneFlow(null);
      openPage({
        addonIcon: icon(FolderPlusIcon),
        groups: [
          {
            value: `sources:${environmentId}`,
            label: "Sources",
            items: [
              {
                kind: "action",
                value: `action:add-project:${environmentId}:local`,
                searchTerms: ["local", "folder", "directory", "browse"],
                title: "Local folder",
                description: "Browse a folder on disk",
                icon: icon(FolderIcon),
                keepOpen: true,
                run: async () => openFolderBrowser(environmentId),
              },
              {
                kind: "action",
                value: `action:add-project:${environmentId}:url`,
                searchTerms: ["clone", "remote", "repository", "repo", "git", "url"],
                title: "Git URL",
                description: "Clone from any Git remote URL",
                icon: icon(LinkIcon),
                keepOpen: true,
                run: async () => startClone(environmentId),
              },
            ],
          },
        ],
      });
    });
  }
  function openFolderBrowser(environmentId: string) {
    batch(() => {
      setAddProjectEnvironmentId(environmentId);
      setCloneFlow(null);
      openPage({ addonIcon: icon(FolderIcon), groups: [], initialQuery: getAddProjectInitialQuery(baseDirectoryOf(environmentById(environmentId))) });
    });
  }
  function startClone(environmentId: string) {
    batch(() => {
      setAddProjectEnvironmentId(environmentId);
      openPage({ addonIcon: icon(LinkIcon), groups: [] });
      setCloneFlow({ step: "repository", environmentId });
    });
  }

  // Browsing -------------------------------------------------------------------------------------------------
  const currentProjectDirectory = () => {
    const ref = contextualProjectRef();
    const environment = browseEnvironment();
    if (!ref || !environment || ref.environmentId !== environment.environmentId || (!props.newThread.activeThread && !props.newThread.activeDraftThread)) return null;
    return projects().find((project) => project.environmentId === ref.environmentId && project.id === ref.projectId)?.workspaceRoot ?? null;
  };
  const browsePath = createMemo(() => getFilesystemBrowsePath(query(), browsePlatform(), cloneFlow()?.step !== "repository"));
  const isBrowsing = () => browsePath().isBrowsing;
  const relativeBlocked = () => isBrowsing() && relativePathBlocked(query(), currentProjectDirectory());
  const fs = () => atoms.filesystemEnvironment;
  // The typed leaf goes to the server too, which filters by it before capping the listing: a folder of a large
  // directory is then still found. A lone "." or ".." names a directory, so only the directory part is sent.
  const browseRequestPath = (path: { readonly directoryPath: string; readonly filterText: string }) =>
    path.filterText === "." || path.filterText === ".." ? path.directoryPath : path.directoryPath + path.filterText;
  const browseTarget = (partialPath: string) => {
    const environment = browseEnvironment();
    const cwd = currentProjectDirectory();
    return environment ? { environmentId: environment.environmentId, input: { partialPath, ...(cwd ? { cwd } : {}) } } : null;
  };
  const directoryResult = createAtomValue((): Atom.Atom<Result.Result<FilesystemBrowseResult, unknown> | null> => {
    const family = fs();
    const environment = browseEnvironment();
    if (!family || !isBrowsing() || relativeBlocked() || !environment?.isConnected) return NOTHING;
    const target = browseTarget(browseRequestPath(browsePath()));
    return target ? family.browse(target) : NOTHING;
  });
  const directoryLoading = () => {
    const result = directoryResult();
    return isBrowsing() && !relativeBlocked() && result !== null && (Result.isInitial(result) || result.waiting);
  };
  const directory = (): FilesystemBrowseResult | null => {
    const result = directoryResult();
    return result !== null && Result.isSuccess(result) ? result.value : null;
  };
  const directoryFailed = () => {
    const result = directoryResult();
    return result !== null && Result.isFailure(result);
  };
  const visibleEntries = createMemo(() => filterFilesystemBrowseEntries(directory()?.entries ?? [], browsePath().filterText));
  const navigateBrowse = async (path: string) => {
    const family = fs();
    const target = browseTarget(path);
    if (!family || !target) return;
    await navigation.run(
      () => executeAtomQuery(registry, family.browse(target)),
      () =>
        batch(() => {
          setQuery(path);
          setHighlighted(null);
          setBrowseGeneration((n) => n + 1);
        }),
    );
  };
  const browseEnvironmentMissing = () => browseEnvironmentMissingText(browseEnvironment(), environmentOptions().length);
  const browseGroups = createMemo(() => {
    // without a connected environment there is no folder to list, ".." included
    if (relativeBlocked() || browseEnvironmentMissing() !== null) return [];
    const path = browsePath();
    return buildBrowseGroups({
      entries: visibleEntries().visible,
      browseQuery: query(),
      canBrowseUp: path.canNavigateUp && path.parentPath !== null,
      upIcon: icon(CornerLeftUpIcon),
      directoryIcon: icon(FolderIcon),
      browseUp: () => navigateBrowse(path.parentPath ?? path.directoryPath),
      browseTo: (name) => navigateBrowse(appendBrowsePathSegment(path.directoryPath, name)),
    }).filter((group) => group.items.length > 0);
  });

  const directoryRowHighlighted = () => (highlighted() ?? "").startsWith("browse:");
  const submitInput = () => ({
    isBrowsing: isBrowsing(),
    query: query(),
    currentProjectDirectory: currentProjectDirectory(),
    environmentConnected: browseEnvironment()?.isConnected ?? false,
    directoryLoading: directoryLoading(),
    directoryFailed: directoryFailed(),
    resolvedDirectory: directory()?.parentPath ?? null,
    exactEntryPath: visibleEntries().exact?.fullPath ?? null,
    directoryRowHighlighted: directoryRowHighlighted(),
  });
  const canSubmit = () => canSubmitBrowsePath(submitInput());
  const willCreate = () => browsePathWillBeCreated(submitInput());
  const cloneConfirm = () => {
    const flow = cloneFlow();
    return flow?.step === "confirm" ? flow : null;
  };

  // Adding ---------------------------------------------------------------------------------------------------
  const waitForProject = (environmentId: string, projectId: string) =>
    new Promise<void>((resolve) => {
      const present = () => registry.get(atoms.environmentProjects.projectsAtom).some((project) => project.environmentId === environmentId && project.id === projectId);
      if (present()) return resolve();
      let stop = () => undefined as void;
      const timer = setTimeout(() => {
        stop();
        resolve();
      }, NEW_PROJECT_VISIBLE_TIMEOUT_MS);
      stop = registry.subscribe(atoms.environmentProjects.projectsAtom, () => {
        if (!present()) return;
        clearTimeout(timer);
        stop();
        resolve();
      });
    });

  const addProjectAt = async (input: { readonly environment: PaletteEnvironment | null; readonly rawPath: string; readonly platform: string; readonly cwd: string | null }) => {
    if (!requireConnected(input.environment)) return;
    const environment = input.environment;
    const checked = resolveAddProjectPath(input.rawPath, input.cwd, input.platform);
    if (checked._tag === "error") {
      errorToast("Failed to add project", checked.message);
      return;
    }
    const existing = findExistingAddProject(projects(), environment.environmentId, checked.path);
    if (existing) {
      try {
        const latest = getLatestThreadForProject(
          threads().filter((thread) => thread.environmentId === environment.environmentId),
          existing.id,
          threadSortOrder(),
        );
        if (latest) props.navigateToThread(latest.environmentId, latest.id);
        else await startThread(scopeProjectRef(environment.environmentId, existing.id) as ScopedProjectRef);
      } catch (error) {
        errorToast("Failed to open project", errorMessageOr(error, "An error occurred."));
        return;
      }
      props.setOpen(false);
      return;
    }
    const projectId = newProjectId();
    const providers = environment.config?.providers ?? (environment.isPrimary ? primaryProviders() : null);
    const { type: _type, ...command } = buildProjectCreateCommand({
      commandId: randomUUID(),
      projectId,
      workspaceRoot: checked.path,
      createdAt: new Date().toISOString(),
      defaultModelSelection: resolveDefaultProviderModelSelection(providers),
    });
    const result = await runAtomCommand(
      registry,
      atoms.projectEnvironment.create as AtomCommand<never, unknown>,
      { environmentId: environment.environmentId, input: command } as never,
      { reportFailure: false },
    );
    if (Exit.isFailure(result)) {
      if (!isAtomCommandInterrupted(result as never)) errorToast("Failed to add project", errorMessageOr(failureOf(result), "An error occurred."));
      return;
    }
    // The new-thread handler reads the project from the shell, which the server's event reaches a moment later.
    await waitForProject(environment.environmentId, projectId);
    try {
      await startThread(scopeProjectRef(environment.environmentId, projectId) as ScopedProjectRef);
    } catch (error) {
      errorToast("Failed to add project", errorMessageOr(error, "An error occurred."));
      return;
    }
    props.setOpen(false);
  };

  const submitBrowse = async () => {
    const environment = browseEnvironment();
    const path = browseSubmitPath(submitInput());
    const flow = cloneConfirm();
    if (!flow) return addProjectAt({ environment, rawPath: path, platform: browsePlatform(), cwd: currentProjectDirectory() });
    if (!requireConnected(environment)) return;
    if (path.trim() === "" || cloning()) return;
    const checked = resolveAddProjectPath(path, currentProjectDirectory(), browsePlatform());
    if (checked._tag === "error") {
      errorToast("Clone failed", checked.message);
      return;
    }
    setCloning(true);
    const result = await runAtomCommand(
      registry,
      atoms.vcsEnvironment.cloneRepository as AtomCommand<never, unknown>,
      { environmentId: environment.environmentId, input: { remoteUrl: flow.remoteUrl, destinationPath: checked.path } } as never,
      { reportFailure: false },
    );
    setCloning(false);
    if (Exit.isFailure(result)) {
      if (!isAtomCommandInterrupted(result as never)) errorToast("Clone failed", errorMessageOr(failureOf(result), "An error occurred."));
      return;
    }
    const cwd = (result.value as { cwd?: string }).cwd ?? checked.path;
    await addProjectAt({ environment, rawPath: cwd, platform: browsePlatform(), cwd: currentProjectDirectory() });
  };

  const submitCloneRepository = () => {
    const flow = cloneFlow();
    const repository = query().trim();
    if (flow?.step !== "repository" || repository === "" || cloning()) return;
    if (!requireConnected(environmentById(flow.environmentId))) return;
    batch(() => {
      setCloneFlow({ step: "confirm", environmentId: flow.environmentId, repository, remoteUrl: repository });
      setHighlighted(null);
      setQuery(getAddProjectInitialQuery(baseDirectoryOf(environmentById(flow.environmentId))));
      setBrowseGeneration((n) => n + 1);
    });
  };

  const pickFolder = async () => {
    const api = readLocalApi();
    const environment = browseEnvironment();
    if (!api || !environment) return;
    setPicking(true);
    const initialPath = pickerInitialPath({
      query: query(),
      resolvedDirectory: directory()?.parentPath ?? null,
      directoryPart: browsePath().directoryPath,
      currentProjectDirectory: currentProjectDirectory(),
    });
    // WSL backends are a Windows host's: here the target is the backend the shell runs, or none.
    const target = resolveProjectPickerTarget(environment.environmentId, primaryId(), environment.desktopInstanceId, null);
    const options = { ...(initialPath !== null ? { initialPath } : {}), ...(target !== null ? { targetEnvironmentId: target } : {}) };
    let picked: string | null;
    try {
      picked = await (Object.keys(options).length === 0 ? api.dialogs.pickFolder() : api.dialogs.pickFolder(options));
    } catch {
      setPicking(false);
      return;
    }
    setPicking(false);
    if (!picked) return;
    if (/^\\\\wsl(\.localhost|\$)\\/i.test(picked)) {
      errorToast("Could not add WSL project", "Start the matching WSL backend, then choose the folder again.");
      return;
    }
    await addProjectAt({ environment, rawPath: picked, platform: browsePlatform(), cwd: currentProjectDirectory() });
  };

  // Running items and keys -----------------------------------------------------------------------------------
  const execute = (item: CommandPaletteItem) => {
    if (item.disabled) return;
    if (item.kind === "submenu") {
      openPage({ addonIcon: item.addonIcon, groups: item.groups, ...(item.initialQuery === undefined ? {} : { initialQuery: item.initialQuery }) });
      return;
    }
    if (!item.keepOpen) props.setOpen(false);
    item.run().catch((error: unknown) => errorToast("Unable to run command", errorMessageOr(error, "An unexpected error occurred.")));
  };

  const shownGroups = createMemo((): ReadonlyArray<CommandPaletteGroup> => {
    if (cloneFlow()?.step === "repository") return [];
    if (isBrowsing()) return browseGroups();
    const page = pages().at(-1);
    return filterCommandPaletteGroups({
      activeGroups: page ? page.groups : rootGroups(),
      query: query(),
      isInSubmenu: page !== undefined,
      projectSearchItems: projectSearchItems(),
      threadSearchItems: threadItems(),
    });
  });

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.isComposing) return;
    const command = resolveShortcutCommand(event, keybindings() ?? [], {
      platform: clientPlatform(),
      context: { terminalFocus: false, terminalOpen: false, modelPickerOpen: false },
    });
    if (command?.startsWith("thread.jump.")) {
      const item = shownGroups()
        .flatMap((group) => group.items)
        .find((candidate) => candidate.shortcutCommand === command && !candidate.disabled);
      if (item) {
        event.preventDefault();
        event.stopPropagation();
        execute(item);
        return;
      }
    }
    if (event.key === "Enter" && cloneFlow()?.step === "repository") {
      event.preventDefault();
      event.stopPropagation();
      submitCloneRepository();
      return;
    }
    if (event.key === "Enter" && canSubmit()) {
      const apple = /^mac/i.test(clientPlatform());
      const mod = apple ? event.metaKey && !event.ctrlKey : event.ctrlKey && !event.metaKey;
      if ((!directoryRowHighlighted() && !event.metaKey && !event.ctrlKey) || (directoryRowHighlighted() && mod)) {
        event.preventDefault();
        event.stopPropagation();
        void submitBrowse();
        return;
      }
    }
    if (event.key === "Backspace" && query() === "" && pages().length > 0) {
      event.preventDefault();
      event.stopPropagation();
      goBack();
    }
  };

  // Open intents ---------------------------------------------------------------------------------------------
  createEffect(() => {
    const intent = props.openIntent;
    if (intent?.kind === "add-project") {
      untrack(() => {
        props.clearOpenIntent();
        startAddProject();
      });
    } else if (intent?.kind === "new-thread-in" && newThreadItems().length > 0) untrack(() => {
      const current = props.newThread.activeThread ?? props.newThread.activeDraftThread;
      const frontValue = current ? `new-thread-in:${current.environmentId}:${current.projectId}` : null;
      const items = [...newThreadItems()];
      const at = frontValue === null ? -1 : items.findIndex((item) => item.value === frontValue);
      if (at > 0) items.unshift(...items.splice(at, 1));
      props.clearOpenIntent();
      batch(() => {
        setCloneFlow(null);
        setPages([]);
        setQuery("");
        openPage({ addonIcon: icon(SquarePenIcon), groups: [{ value: "projects", label: "Projects", items: enumerateCommandPaletteItems(items as CommandPaletteActionItem[]) }] });
      });
    });
  });

  // View -----------------------------------------------------------------------------------------------------
  const mode = () => getCommandPaletteMode({ isInSubmenu: pages().length > 0, isBrowsing: isBrowsing() });
  const placeholder = () => (cloneFlow()?.step === "repository" ? "Enter Git clone URL" : getCommandPaletteInputPlaceholder(mode()));
  const emptyMessage = () => {
    if (cloneFlow()?.step === "repository") return "Enter a Git clone URL and press Enter to continue.";
    if (isBrowsing()) {
      const missing = browseEnvironmentMissing();
      if (missing !== null) return missing;
      if (relativeBlocked()) return "Relative paths require an active project.";
      if (willCreate()) return "Press Enter to create this folder and add it as a project.";
      if (cloneConfirm()) return "Choose a destination path and press Enter to clone.";
      return directoryLoading() ? "Loading…" : "No matching folders.";
    }
    if (messageSearchPending()) return "Searching thread messages…";
    return pages().at(-1)?.emptyMessage ?? null;
  };
  const footerActionLabel = () => {
    if (cloneFlow()?.step === "repository") return "Continue";
    if (isBrowsing()) return !canSubmit() || directoryRowHighlighted() ? "Select" : null;
    // A page that has nothing to list (its own empty message says why) has nothing for Enter to select.
    if (pages().at(-1)?.emptyMessage && shownGroups().length === 0) return null;
    return "Select";
  };
  // The native picker opens where the shell has the folders: on this device, or in a local backend it runs.
  const showNativePicker = () => isBrowsing() && (browseEnvironment()?.isPrimary === true || (browseEnvironment()?.desktopInstanceId ?? null) !== null);
  const contentKey = createMemo(() => `${pages().length}:${browseGeneration()}:${isBrowsing()}:${cloneFlow()?.step ?? "none"}`);
  const startAddon = () => (isBrowsing() ? <FolderOpenIcon class="text-muted-foreground" /> : undefined);
  const accessory = () => {
    if (cloneFlow()?.step === "repository") {
      return (
        <PaletteInputButton
          label={cloning() ? "Working" : "Continue"}
          keyHint="Enter"
          disabled={query().trim() === "" || !(browseEnvironment()?.isConnected ?? false) || cloning()}
          onClick={submitCloneRepository}
          data-testid="command-palette-submit"
        />
      );
    }
    if (!isBrowsing()) return undefined;
    const label = browseSubmitLabel({ cloneStep: cloneConfirm() !== null, willCreate: willCreate(), cloning: cloning() });
    return (
      <PaletteInputButton
        label={label}
        keyHint={browseSubmitKeyHint(directoryRowHighlighted(), clientPlatform())}
        disabled={!(browseEnvironment()?.isConnected ?? false) || relativeBlocked() || cloning()}
        onClick={() => void submitBrowse()}
        data-testid="command-palette-submit"
      />
    );
  };

  return (
    <Show when={contentKey()} keyed>
      <CommandPaletteContent
        value={query()}
        onValueChange={(value) => onQueryChange(value)}
        autoHighlight={!isBrowsing() && cloneFlow() === null}
        onItemHighlighted={(value) => setHighlighted(typeof value === "string" ? value : null)}
        inputProps={{ placeholder: placeholder(), startAddon: startAddon(), onBack: pages().length > 0 ? goBack : undefined, onKeyDown }}
        inputAccessory={accessory()}
        footerActionLabel={footerActionLabel()}
        showBackHint={pages().length > 0}
        footerTrailing={
          showNativePicker() ? (
            <button
              type="button"
              class="rounded-md px-2 py-1 text-xs hover:bg-accent hover:text-foreground disabled:opacity-64"
              disabled={picking()}
              onMouseDown={(event) => event.preventDefault()}
              onClick={() => void pickFolder()}
            >
              {nativePickerLabel(clientPlatform())}
            </button>
          ) : undefined
        }
      >
        <Show when={cloneConfirm()}>
          {(flow) => (
            <div class="mx-2 mt-2 flex flex-col gap-1 rounded-lg border bg-foreground/2.5 px-3 py-2 text-sm" data-testid="command-palette-clone-repository">
              <span class="font-medium text-muted-foreground text-xs">Repository</span>
              <span class="flex min-w-0 items-center gap-2">
                <LinkIcon class="size-4 shrink-0 text-muted-foreground" />
                <span class="truncate">{flow().repository}</span>
              </span>
              <span class="truncate text-muted-foreground text-xs">{flow().remoteUrl}</span>
              <span class="mt-1 font-medium text-muted-foreground text-xs">Select where to clone</span>
            </div>
          )}
        </Show>
        <CommandPaletteResults
          groups={shownGroups()}
          highlightedItemValue={highlighted()}
          isActionsFilter={isActionsFilterQuery(query())}
          keybindings={keybindings() ?? []}
          onExecuteItem={execute}
          emptyStateMessage={emptyMessage()}
        />
      </CommandPaletteContent>
    </Show>
  );
}
