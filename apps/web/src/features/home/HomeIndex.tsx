// The index route: the start page the user chose. "home" shows the dashboard; "draft" drops the user into a new
// thread on the most recently active project, invites them to add a project when there is none, and offers a retry
// when the thread could not be started.
import PlusIcon from "lucide-solid/icons/plus";
import RotateCwIcon from "lucide-solid/icons/rotate-cw";
import type { ScopedProjectRef } from "@kavri/client-runtime";
import { createEffect, createSignal, Match, on, Switch, type JSX } from "solid-js";
import { createClientSetting } from "../../state/settingsAccessors.ts";
import { openCommandPalette } from "../../state/commandPaletteState.logic.ts";
import { Button } from "../../ui/controls/button.tsx";
import { Empty, EmptyDescription, EmptyHeader, EmptyTitle } from "../../ui/controls/content-blocks.tsx";
import { HeroOrb } from "../../ui/effects/ThinkingOrb.tsx";
import { createMostRecentProject } from "./createMostRecentProject.ts";
import { draftLandingView } from "./home.logic.ts";

export interface HomeNavigation {
  readonly startThread: (projectRef: ScopedProjectRef, options: { readonly replace: boolean }) => Promise<unknown>;
  readonly navigate: (to: "/settings/qlix" | "/settings/connections") => void;
}

/** Opens the command palette on the add-project flow. */
export const openAddProject = (): void => openCommandPalette({ open: "add-project" });

export function HomeIndex(props: {
  readonly qlixEnvironmentId: string | null;
  readonly navigation: HomeNavigation;
  /** The dashboard of the "home" start page. */
  readonly dashboard: () => JSX.Element;
}): JSX.Element {
  const startPage = createClientSetting((settings) => settings.startPage);
  return (
    <Switch fallback={<DraftLanding navigation={props.navigation} />}>
      <Match when={startPage() === "home"}>{props.dashboard()}</Match>
    </Switch>
  );
}

export function DraftLanding(props: { readonly navigation: HomeNavigation }): JSX.Element {
  const recent = createMostRecentProject();
  const [failed, setFailed] = createSignal(false);
  const [retries, setRetries] = createSignal(0);
  // Set while a start runs, and kept after one succeeded: the landing then makes way for the draft and starts
  // nothing more when the most recent project changes meanwhile.
  let starting = false;
  createEffect(
    on([recent.projectRef, retries], ([projectRef]) => {
      if (projectRef === null || starting) return;
      starting = true;
      props.navigation.startThread(projectRef, { replace: true }).catch((error: unknown) => {
        console.warn("The landing could not start a new thread.", error);
        starting = false;
        setFailed(true);
      });
    }),
  );
  const view = () => draftLandingView({ bootstrapped: recent.bootstrapped(), hasProject: recent.projectRef() !== null, failed: failed() });
  return (
    <section class="flex min-h-0 flex-1 flex-col items-center justify-center p-8" data-testid="home-landing" data-view={view()}>
      <Switch>
        <Match when={view() === "welcome"}>
          <Empty>
            <HeroOrb state="breathing" />
            <EmptyHeader>
              <EmptyTitle>What should we work on?</EmptyTitle>
              <EmptyDescription>Add a project to start your first thread.</EmptyDescription>
            </EmptyHeader>
            <Button onClick={openAddProject}>
              <PlusIcon />
              Add project
            </Button>
          </Empty>
        </Match>
        <Match when={view() === "failed"}>
          <Empty>
            <EmptyHeader>
              <EmptyTitle>Couldn’t start a new thread</EmptyTitle>
              <EmptyDescription>The project is still available. Try opening the draft again.</EmptyDescription>
            </EmptyHeader>
            <Button
              variant="outline"
              onClick={() => {
                setFailed(false);
                setRetries((count) => count + 1);
              }}
            >
              <RotateCwIcon />
              Try again
            </Button>
          </Empty>
        </Match>
      </Switch>
    </section>
  );
}
