// The frame around every settings page: the "Settings" titlebar (with "Restore defaults" on General), Escape to
// leave, and the page of the current section, whose code loads on first visit. A page is handed the search target
// read from the address's hash, so a jump into a page that is still loading lands once it renders.
import { useLocation, useNavigate, useParams } from "@solidjs/router";
import { createContext, createMemo, createSignal, onCleanup, onMount, Show, useContext, type Accessor, type Component, type JSX } from "solid-js";
import { SafeBoundary } from "../../ui/boundary/index.ts";
import { useOptionalSidebar } from "../../ui/sidebar/sidebarLayout.tsx";
import { SETTINGS_SECTION_LABELS, SETTINGS_SECTIONS, type SettingsPath, type SettingsSectionKey } from "./layout/settingsCatalog.ts";
import type { SettingsSearchTarget } from "./layout/searchTarget.tsx";
import { SettingsRestoreDefaultsButton } from "./SettingsRestoreDefaultsButton.tsx";
import { cn } from "../../lib/cn.ts";
import { canGoBackInApp } from "../../lib/inAppHistory.ts";
import { drawsOwnWindowControls, WINDOW_DRAG_REGION_CLASS } from "../../platform/DesktopWindowControls.tsx";

export interface SettingsPageProps {
  readonly searchTarget: SettingsSearchTarget;
}

/** The page of each section that has one; the others show that they are not available yet. */
export type SettingsPages = Partial<Record<SettingsSectionKey, Component<SettingsPageProps>>>;

// Counts the restores of the defaults done from the titlebar; the page remounts on each.
const RestoreVersionContext = createContext<Accessor<number>>(() => 0);

export function SettingsFrame(props: { readonly children?: JSX.Element }) {
  const navigate = useNavigate();
  const location = useLocation();
  onMount(() => {
    const escape = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || event.defaultPrevented) return;
      (document.activeElement as HTMLElement | null)?.blur?.();
      if (canGoBackInApp()) window.history.back();
      else navigate("/");
    };
    window.addEventListener("keydown", escape);
    onCleanup(() => window.removeEventListener("keydown", escape));
  });
  const [restoreVersion, setRestoreVersion] = createSignal(0);
  // the shell's sidebar toggle floats over the titlebar's corner while the sidebar is away
  const sidebar = useOptionalSidebar();
  return (
    <section class="flex min-h-0 flex-1 flex-col" data-testid="settings-frame">
      {/* A title bar: it moves the window, and keeps clear of the caption buttons the page draws over its corner. */}
      <header
        class={cn("flex h-[52px] shrink-0 items-center justify-between gap-3 border-b border-border/60 px-4", WINDOW_DRAG_REGION_CLASS)}
        classList={{ "ps-12": sidebar?.state() === "collapsed", "pe-[140px]": drawsOwnWindowControls() }}
      >
        <h1 class="text-sm font-medium">Settings</h1>
        <Show when={location.pathname === "/settings/general"}>
          <SettingsRestoreDefaultsButton onRestored={() => setRestoreVersion((value) => value + 1)} />
        </Show>
      </header>
      <RestoreVersionContext.Provider value={restoreVersion}>{props.children}</RestoreVersionContext.Provider>
    </section>
  );
}

function NotAvailablePage(props: { readonly label: string }) {
  return (
    <div class="flex flex-1 flex-col items-center justify-center gap-1 p-8 text-center" data-testid="settings-not-available">
      <h2 class="text-base font-medium">{props.label}</h2>
      <p class="text-sm text-muted-foreground">This page is not available yet.</p>
    </div>
  );
}

/** The routed page of one section. */
export function SettingsPageHost(props: { readonly pages: SettingsPages }) {
  const params = useParams();
  const location = useLocation();
  const navigate = useNavigate();
  const section = createMemo(() => SETTINGS_SECTIONS.find((entry) => entry.key === params["section"]) ?? SETTINGS_SECTIONS[0]);
  const restoreVersion = useContext(RestoreVersionContext);
  const searchTarget: SettingsSearchTarget = {
    get targetId() {
      const hash = location.hash.replace(/^#/, "");
      return hash.length > 0 ? decodeURIComponent(hash) : null;
    },
    // the page keeps its scroll position; reloading it does not jump again
    onTargetHandled: () => navigate(location.pathname, { replace: true, scroll: false }),
  };
  return (
    <div class="min-h-0 flex-1 overflow-y-auto" data-testid="settings-scroll">
      <Show when={props.pages[section().key]} keyed fallback={<NotAvailablePage label={SETTINGS_SECTION_LABELS[section().to as SettingsPath]} />}>
        {(Page) => (
          // a restore of the defaults remounts the page, so state it read once (the last grouping mode) is read again
          <Show when={`${section().key}:${restoreVersion()}`} keyed>
            <div class="mx-auto flex w-full max-w-3xl flex-col gap-8 px-4 py-8 sm:px-8" data-settings-page={section().key}>
              <SafeBoundary name={`Settings page "${section().label}"`} message="Couldn't render this page.">
                <Page searchTarget={searchTarget} />
              </SafeBoundary>
            </div>
          </Show>
        )}
      </Show>
    </div>
  );
}
