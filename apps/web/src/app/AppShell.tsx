// The workspace around every route: the sidebar (a plain project list until the thread sidebar arrives) beside
// the routed view, with the sidebar toggle in the title bar.
import { useNavigate } from "@solidjs/router";
import type { EnvironmentThreadShell } from "@kavri/client-runtime";
import { createMemo, createSignal, For, onCleanup, onMount, Show, type JSX } from "solid-js";
import { ErrorBoundary } from "solid-js";
import { threadRoutePath } from "../routes/threadRouteResolution.ts";
import { createAtomValue } from "./atomRegistry.tsx";
import { useAppAtoms } from "./appAtomsContext.tsx";
import { acceptSidebarDragWidth, clampSidebarWidth, initialSidebarWidth, PERSISTED_SIDEBAR_WIDTH_KEY } from "./shellLayout.ts";
import { useShellThreadServices } from "./shellThreadServices.tsx";

function Region(props: { readonly name: string; readonly message: string; readonly children: JSX.Element }) {
  return (
    <ErrorBoundary
      fallback={(error) => {
        console.error(`[${props.name}]`, error);
        return <p role="alert" class="p-4 text-sm opacity-70">{props.message}</p>;
      }}
    >
      {props.children}
    </ErrorBoundary>
  );
}

function ProjectList() {
  const atoms = useAppAtoms();
  const navigate = useNavigate();
  const services = useShellThreadServices();
  const projects = createAtomValue(atoms.environmentProjects.projectsAtom);
  const threads = createAtomValue(atoms.environmentThreadShells.threadShellsAtom);
  const threadsByProject = createMemo(() => {
    const grouped = new Map<string, EnvironmentThreadShell[]>();
    for (const thread of threads()) {
      if (thread.archivedAt) continue;
      const key = `${thread.environmentId}\u0000${thread.projectId}`;
      const list = grouped.get(key) ?? [];
      list.push(thread);
      grouped.set(key, list);
    }
    return grouped;
  });
  return (
    <nav aria-label="Projects" class="flex flex-col gap-3 overflow-y-auto p-3">
      <Show when={projects().length > 0} fallback={<p class="text-sm opacity-60">No projects yet.</p>}>
        <ul class="flex flex-col gap-3" data-testid="project-list">
          <For each={projects()}>
            {(project) => (
              <li data-project-id={project.id}>
                <span class="block truncate text-sm font-medium">{project.title}</span>
                <ul class="mt-1 flex flex-col">
                  <For each={threadsByProject().get(`${project.environmentId}\u0000${project.id}`) ?? []}>
                    {(thread) => {
                      const active = () => {
                        const ref = services.routeThreadRef();
                        return ref?.environmentId === thread.environmentId && ref.threadId === thread.id;
                      };
                      return (
                        <li>
                          <button
                            type="button"
                            class="w-full truncate rounded px-2 py-1 text-left text-sm opacity-80 hover:bg-neutral-500/10"
                            classList={{ "bg-neutral-500/15": active() }}
                            aria-current={active() ? "page" : undefined}
                            onClick={() => navigate(threadRoutePath({ environmentId: thread.environmentId, threadId: thread.id }))}
                          >
                            {thread.title}
                          </button>
                        </li>
                      );
                    }}
                  </For>
                </ul>
              </li>
            )}
          </For>
        </ul>
      </Show>
    </nav>
  );
}

export function AppShell(props: { readonly children: JSX.Element }) {
  const storage = typeof localStorage === "undefined" ? undefined : localStorage;
  const [windowWidth, setWindowWidth] = createSignal(typeof window === "undefined" ? 1280 : window.innerWidth);
  const [open, setOpen] = createSignal(true);
  const [requested, setRequested] = createSignal(initialSidebarWidth(null, storage, windowWidth()));
  const width = () => clampSidebarWidth(requested(), windowWidth());
  // Until client settings exist the sidebar keeps its width where it reads it from at start.
  const startResize = (event: PointerEvent) => {
    if (event.button !== 0) return;
    event.preventDefault();
    const handle = event.currentTarget as HTMLElement;
    handle.setPointerCapture?.(event.pointerId);
    const startX = event.clientX;
    const startWidth = width();
    const move = (moved: PointerEvent) => {
      const next = acceptSidebarDragWidth(width(), startWidth + moved.clientX - startX, window.innerWidth);
      if (next !== null) setRequested(next);
    };
    const end = () => {
      handle.removeEventListener("pointermove", move);
      handle.removeEventListener("pointerup", end);
      handle.removeEventListener("pointercancel", end);
      try {
        storage?.setItem(PERSISTED_SIDEBAR_WIDTH_KEY, String(width()));
      } catch {
        // a width that cannot be kept is only lost on reload
      }
    };
    handle.addEventListener("pointermove", move);
    handle.addEventListener("pointerup", end);
    handle.addEventListener("pointercancel", end);
  };
  onMount(() => {
    const resized = () => setWindowWidth(window.innerWidth);
    window.addEventListener("resize", resized);
    onCleanup(() => window.removeEventListener("resize", resized));
  });
  return (
    <div class="kavri-app flex h-screen w-full" data-testid="workspace-shell">
      <Show when={open()}>
        <aside class="flex shrink-0 flex-col overflow-hidden border-r border-neutral-500/20 pt-10" style={{ width: `${width()}px` }} data-testid="sidebar">
          <Region name="Sidebar" message="Couldn't render the sidebar.">
            <ProjectList />
          </Region>
        </aside>
        <div
          role="separator"
          aria-orientation="vertical"
          aria-label="Resize sidebar"
          aria-valuenow={width()}
          data-testid="sidebar-resize"
          class="-ml-1 w-2 shrink-0 cursor-col-resize touch-none hover:bg-neutral-500/20"
          onPointerDown={startResize}
        />
      </Show>
      <main class="relative flex min-w-0 flex-1 flex-col">
        <Region name="Workspace view" message="Couldn't render this view.">
          {props.children}
        </Region>
      </main>
      <button
        type="button"
        class="fixed left-2 top-2 rounded px-2 py-1 text-sm opacity-70 hover:opacity-100"
        style={{ left: "var(--workspace-controls-left, 0.5rem)", top: "var(--workspace-controls-top, 0.5rem)" }}
        aria-label="Toggle main sidebar"
        title="Toggle main sidebar"
        onClick={() => setOpen(!open())}
      >
        ☰
      </button>
    </div>
  );
}
