// The two small notices at the foot of the thread sidebar: the desktop app's update (download, its progress, then
// restart into it) and the agent programs' updates (one notice at a time, sliding out before the next slides in, a
// success leaving by itself after a visible countdown).
import type { DesktopUpdateActionResult, DesktopUpdateState, ServerProvider } from "@kavri/contracts";
import { getDesktopBridge } from "@kavri/contracts/desktopBridgeApi";
import CircleCheckIcon from "lucide-solid/icons/circle-check";
import DownloadIcon from "lucide-solid/icons/download";
import LoaderCircleIcon from "lucide-solid/icons/loader-circle";
import RotateCwIcon from "lucide-solid/icons/rotate-cw";
import TriangleAlertIcon from "lucide-solid/icons/triangle-exclamation-point";
import XIcon from "lucide-solid/icons/x";
import { createEffect, createMemo, createSignal, on, onCleanup, Show, type JSX } from "solid-js";
import { cn } from "../../lib/cn.ts";
import { createAtomValue } from "../../lib/atomRegistry.tsx";
import { desktopUpdateStateAtom } from "../../platform/connectionAtoms.ts";
import { useOptionalAppAtoms } from "../../state/appAtomsContext.tsx";
import { Alert, AlertDescription, AlertTitle } from "../../ui/controls/content-blocks.tsx";
import { Tooltip, TooltipPopup, TooltipTrigger } from "../../ui/popups/tooltip.tsx";
import { toastManager } from "../../ui/toast/toast.ts";
import { stackedThreadToast } from "../../ui/toast/toast.logic.ts";
import {
  DESKTOP_UPDATE_DOWNLOADED_TOAST,
  getArm64IntelBuildWarningDescription,
  getDesktopUpdateActionError,
  getDesktopUpdateButtonTooltip,
  getDesktopUpdateInstallConfirmationMessage,
  isDesktopUpdateButtonDisabled,
  resolveDesktopUpdateButtonAction,
  shouldShowArm64IntelBuildWarning,
  shouldShowDesktopUpdateButton,
} from "./desktopUpdate.logic.ts";
import { getProviderUpdateSidebarPillView, type ProviderUpdateSidebarPillView } from "./providerUpdates.logic.ts";
import {
  advanceProviderPill,
  desktopReleaseNotesSections,
  desktopUpdatePillLabel,
  dismissProviderPill,
  finishProviderPillLeave,
  INITIAL_PROVIDER_PILL_STATE,
  type ReleaseNotesSection,
} from "./updatePills.logic.ts";

const PILL = "relative flex h-7 w-full items-center gap-1.5 overflow-hidden rounded-md px-2 text-xs font-medium";
const LEAVE_MS = 180;

/** Lives until the app is launched again, not per mount: visiting settings does not bring it back. */
const [desktopPillDismissed, setDesktopPillDismissed] = createSignal(false);

const errorToast = (title: string, error: unknown) =>
  toastManager.add(
    stackedThreadToast({ type: "error", title, description: (error instanceof Error && error.message) || "An unexpected error occurred." }),
  );

function WithTooltip(props: { readonly text: string; readonly children: (trigger: Record<string, unknown>) => JSX.Element }): JSX.Element {
  return (
    <Tooltip>
      <TooltipTrigger render={(trigger) => props.children(trigger as Record<string, unknown>)} />
      <TooltipPopup side="top" align="start">
        {props.text}
      </TooltipPopup>
    </Tooltip>
  );
}

/**
 * The main button's tooltip: its text, or on the nightly channel a panel of release notes. The panel takes the
 * pointer and holds itself open while the pointer is over it, so its notes can be scrolled.
 */
function DesktopUpdateTooltip(props: {
  readonly text: string;
  readonly notes: readonly ReleaseNotesSection[] | null;
  readonly children: (trigger: Record<string, unknown>) => JSX.Element;
}): JSX.Element {
  const [open, setOpen] = createSignal(false);
  let overPanel = false;
  return (
    <Tooltip open={open()} onOpenChange={(next) => (next || !overPanel) && setOpen(next)}>
      {/* a short close delay carries the pointer across the gap into the panel */}
      <TooltipTrigger closeDelay={props.notes ? 150 : 0} render={(trigger) => props.children(trigger as Record<string, unknown>)} />
      <Show
        when={props.notes}
        fallback={
          <TooltipPopup side="top" align="start">
            {props.text}
          </TooltipPopup>
        }
      >
        {(notes) => (
          <TooltipPopup
            side="top"
            align="start"
            class="pointer-events-auto w-120 max-w-[calc(100vw-2rem)] text-left"
            onPointerEnter={() => (overPanel = true)}
            onPointerLeave={() => {
              overPanel = false;
              setOpen(false);
            }}
          >
            <div data-slot="desktop-release-notes" class="max-h-[min(28rem,calc(100vh-6rem))] overflow-y-auto py-1">
              <p class="pb-2 text-sm font-medium">{props.text}</p>
              {notes().map((section) => (
                <section class="border-t py-2">
                  <h3 class="pb-1 font-medium">{section.heading}</h3>
                  <ul class="list-disc space-y-0.5 ps-4 text-muted-foreground">
                    {section.items.map((item) => (
                      <li>{item}</li>
                    ))}
                  </ul>
                </section>
              ))}
            </div>
          </TooltipPopup>
        )}
      </Show>
    </Tooltip>
  );
}

/** The desktop app's update pill over the shell's update state; nothing outside the started app. */
export function SidebarUpdatePill(): JSX.Element {
  if (!useOptionalAppAtoms()) return null;
  const state = createAtomValue(desktopUpdateStateAtom);
  return <DesktopUpdatePill state={state()} />;
}

/** The pill for a given update state (null while not yet known). */
export function DesktopUpdatePill(props: { readonly state: DesktopUpdateState | null }): JSX.Element {
  const state = () => props.state;
  const action = () => {
    const current = state();
    return current ? resolveDesktopUpdateButtonAction(current) : "none";
  };
  const visible = () => shouldShowDesktopUpdateButton(state()) && !desktopPillDismissed();
  const disabled = () => isDesktopUpdateButtonDisabled(state());
  const tooltip = () => {
    const current = state();
    return current ? getDesktopUpdateButtonTooltip(current) : "Update available";
  };
  const run = async () => {
    const current = state();
    const bridge = getDesktopBridge();
    if (!current || !bridge || disabled() || action() === "none") return;
    if (action() === "download") {
      let result: DesktopUpdateActionResult;
      try {
        result = await bridge.downloadUpdate();
      } catch (error) {
        errorToast("Could not start update download", error);
        return;
      }
      if (result.completed) toastManager.add({ ...DESKTOP_UPDATE_DOWNLOADED_TOAST });
      const message = getDesktopUpdateActionError(result);
      if (message) errorToast("Could not download update", new Error(message));
      return;
    }
    // The web view's own confirmation: it holds the page until answered, so nothing starts behind it.
    if (!window.confirm(getDesktopUpdateInstallConfirmationMessage(current, navigator.platform))) return;
    try {
      const message = getDesktopUpdateActionError(await bridge.installUpdate());
      if (message) errorToast("Could not install update", new Error(message));
    } catch (error) {
      errorToast("Could not install update", error);
    }
  };
  return (
    <Show when={visible() || shouldShowArm64IntelBuildWarning(state())}>
      <div data-slot="desktop-update-pill" class="flex flex-col gap-1">
        <Show when={shouldShowArm64IntelBuildWarning(state())}>
          <Alert variant="warning" controlAlignment="first-line" class="rounded-md px-2 py-1.5 text-xs">
            <TriangleAlertIcon />
            <AlertTitle>Intel build on Apple Silicon</AlertTitle>
            <AlertDescription>{getArm64IntelBuildWarningDescription(state())}</AlertDescription>
          </Alert>
        </Show>
        <Show when={visible()}>
          <div class="flex items-center gap-1">
            <DesktopUpdateTooltip text={tooltip()} notes={desktopReleaseNotesSections(state())}>
              {(trigger) => (
                <button
                  {...trigger}
                  type="button"
                  aria-label={tooltip()}
                  disabled={disabled()}
                  data-update-action={action()}
                  class={cn(PILL, "bg-primary/12 text-primary hover:bg-primary/18", disabled() && "cursor-not-allowed opacity-60")}
                  onClick={() => void run()}
                >
                  <Show when={action() === "install"} fallback={<DownloadIcon class="size-3.5 shrink-0" />}>
                    <RotateCwIcon class="size-3.5 shrink-0" />
                  </Show>
                  <span class="truncate">{desktopUpdatePillLabel(state())}</span>
                </button>
              )}
            </DesktopUpdateTooltip>
            <Show when={action() === "download"}>
              <WithTooltip text="Dismiss until next launch">
                {(trigger) => (
                  <button
                    {...trigger}
                    type="button"
                    aria-label="Dismiss update"
                    class="inline-flex size-7 shrink-0 items-center justify-center rounded-md text-muted-foreground hover:bg-accent"
                    onClick={() => setDesktopPillDismissed(true)}
                  >
                    <XIcon class="size-3.5" />
                  </button>
                )}
              </WithTooltip>
            </Show>
          </div>
        </Show>
      </div>
    </Show>
  );
}

const TONE_CLASS: Readonly<Record<ProviderUpdateSidebarPillView["tone"], string>> = {
  loading: "bg-primary/12 text-primary hover:bg-primary/18",
  success: "bg-success/12 text-success hover:bg-success/18",
  warning: "bg-warning/12 text-warning hover:bg-warning/18",
  error: "bg-destructive/12 text-destructive hover:bg-destructive/18",
};
const COUNTDOWN_CLASS: Readonly<Record<ProviderUpdateSidebarPillView["tone"], string>> = {
  loading: "",
  success: "bg-success/18",
  warning: "bg-warning/14",
  error: "bg-destructive/14",
};

function ToneIcon(props: { readonly tone: ProviderUpdateSidebarPillView["tone"] }): JSX.Element {
  return (
    <>
      <Show when={props.tone === "loading"}>
        <LoaderCircleIcon class="size-3.5 shrink-0 animate-spin" />
      </Show>
      <Show when={props.tone === "success"}>
        <CircleCheckIcon class="size-3.5 shrink-0" />
      </Show>
      <Show when={props.tone === "warning"}>
        <DownloadIcon class="size-3.5 shrink-0" />
      </Show>
      <Show when={props.tone === "error"}>
        <TriangleAlertIcon class="size-3.5 shrink-0" />
      </Show>
    </>
  );
}

const samePillView = (a: ProviderUpdateSidebarPillView | null, b: ProviderUpdateSidebarPillView | null): boolean =>
  a === b ||
  (a !== null &&
    b !== null &&
    a.key === b.key &&
    a.tone === b.tone &&
    a.title === b.title &&
    a.description === b.description &&
    a.dismissible === b.dismissible &&
    a.dismissAfterVisibleMs === b.dismissAfterVisibleMs);

/** The pill over a list of providers; the sidebar gives it the primary backend's. */
export function ProviderUpdatePill(props: { readonly providers: ReadonlyArray<ServerProvider>; readonly onOpenSettings: () => void }): JSX.Element {
  // notices that finished before this sidebar first saw the providers never show
  let visibleAfterIso: string | null = null;
  const [state, setState] = createSignal(INITIAL_PROVIDER_PILL_STATE);
  const latestCheck = () => props.providers.reduce<string | null>((latest, provider) => (latest === null || provider.checkedAt > latest ? provider.checkedAt : latest), null);
  // read apart from the rest of the state: a view that changed the state it is computed from would loop
  const dismissedKeys = createMemo(() => state().dismissedKeys);
  const view = createMemo(
    () => {
      visibleAfterIso ??= latestCheck();
      return getProviderUpdateSidebarPillView(props.providers, { visibleAfterIso: visibleAfterIso ?? latestCheck(), dismissedKeys: dismissedKeys() });
    },
    undefined,
    { equals: samePillView },
  );
  createEffect(() => {
    const current = view();
    setState((previous) => advanceProviderPill(previous, current));
  });
  const leaving = () => state().leavingKey !== null;
  const rendered = () => state().rendered;
  const finishLeave = () => setState((previous) => finishProviderPillLeave(previous));
  // the slide's own end moves on; should a browser skip the transition, this moves on all the same
  createEffect(
    on(leaving, (isLeaving) => {
      if (!isLeaving) return;
      const fallback = setTimeout(finishLeave, LEAVE_MS + 120);
      onCleanup(() => clearTimeout(fallback));
    }),
  );
  // a success's countdown: it leaves, dismissed, once it has been shown for its time
  createEffect(
    on(
      () => [rendered()?.key, rendered()?.dismissAfterVisibleMs, leaving()] as const,
      ([key, ms, isLeaving]) => {
        if (key === undefined || ms === undefined || isLeaving) return;
        const timer = setTimeout(() => setState((previous) => dismissProviderPill(previous)), ms);
        onCleanup(() => clearTimeout(timer));
      },
    ),
  );
  return (
    <Show when={rendered()}>
      {(pill) => (
        <div
          data-slot="provider-update-pill"
          data-tone={pill().tone}
          data-leaving={leaving() ? "" : undefined}
          class={cn("flex items-center gap-1", leaving() && "pointer-events-none")}
          style={{
            transition: `transform ${LEAVE_MS}ms cubic-bezier(0.22, 1, 0.36, 1), opacity ${LEAVE_MS}ms cubic-bezier(0.22, 1, 0.36, 1)`,
            transform: leaving() ? "translateY(6px)" : "none",
            opacity: leaving() ? 0 : 1,
          }}
          onTransitionEnd={(event) => {
            if (event.target === event.currentTarget && event.propertyName === "opacity" && leaving()) finishLeave();
          }}
        >
          <WithTooltip text={pill().description}>
            {(trigger) => (
              <button {...trigger} type="button" aria-label={pill().description} class={cn(PILL, TONE_CLASS[pill().tone])} onClick={() => props.onOpenSettings()}>
                <Show when={pill().dismissAfterVisibleMs !== undefined && pill().tone !== "loading" && !leaving()}>
                  <span
                    data-slot="provider-update-countdown"
                    aria-hidden="true"
                    class={cn("absolute inset-y-0 left-0 border-r border-white/20 shadow-[inset_0_1px_0_rgb(255_255_255/0.12)]", COUNTDOWN_CLASS[pill().tone])}
                    style={{ width: "100%", animation: `provider-pill-countdown ${pill().dismissAfterVisibleMs}ms linear forwards` }}
                  />
                </Show>
                <span class="relative flex min-w-0 items-center gap-1.5">
                  <ToneIcon tone={pill().tone} />
                  <span class="truncate">{pill().title}</span>
                </span>
              </button>
            )}
          </WithTooltip>
          <Show when={pill().dismissible}>
            <WithTooltip text="Dismiss until provider status changes">
              {(trigger) => (
                <button
                  {...trigger}
                  type="button"
                  aria-label="Dismiss provider update notice"
                  class="inline-flex size-7 shrink-0 items-center justify-center rounded-md text-muted-foreground hover:bg-accent"
                  onClick={() => setState((previous) => dismissProviderPill(previous))}
                >
                  <XIcon class="size-3.5" />
                </button>
              )}
            </WithTooltip>
          </Show>
          <style>{"@keyframes provider-pill-countdown { from { width: 100%; } to { width: 0%; } }"}</style>
        </div>
      )}
    </Show>
  );
}

/** The provider pill over the primary backend's providers; nothing outside the started app. */
export function SidebarProviderUpdatePill(props: { readonly onOpenSettings: () => void }): JSX.Element {
  const atoms = useOptionalAppAtoms();
  if (!atoms) return null;
  const providers = createAtomValue(atoms.primaryServerProvidersAtom);
  return <ProviderUpdatePill providers={providers() ?? []} onOpenSettings={props.onOpenSettings} />;
}

/** Both pills, as the sidebar's footer holds them. */
export function SidebarUpdatePills(props: { readonly navigate: (to: string) => void }): JSX.Element {
  return (
    <>
      <SidebarProviderUpdatePill onOpenSettings={() => props.navigate("/settings/providers")} />
      <SidebarUpdatePill />
    </>
  );
}

