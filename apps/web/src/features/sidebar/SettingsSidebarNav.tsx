// The sidebar's body on settings pages: a search over every setting, the list of settings sections and, at the foot,
// the signed-in account (which also tells how settings sync stands) or a sign-in row, and a way back to the workspace.
import ArrowLeftIcon from "lucide-solid/icons/arrow-left";
import BotIcon from "lucide-solid/icons/bot";
import CircleGaugeIcon from "lucide-solid/icons/circle-gauge";
import CloudCogIcon from "lucide-solid/icons/cloud-cog";
import FlaskConicalIcon from "lucide-solid/icons/flask-conical";
import KeyRoundIcon from "lucide-solid/icons/key-round";
import KeyboardIcon from "lucide-solid/icons/keyboard";
import Link2Icon from "lucide-solid/icons/link-horizontal";
import LoaderCircleIcon from "lucide-solid/icons/loader-circle";
import LogInIcon from "lucide-solid/icons/log-in";
import LogOutIcon from "lucide-solid/icons/log-out";
import PaletteIcon from "lucide-solid/icons/palette";
import Settings2Icon from "lucide-solid/icons/settings-2";
import SettingsIcon from "lucide-solid/icons/settings";
import { createMemo, createSignal, For, Show, type Accessor, type Component } from "solid-js";
import { createAccountSyncHealth, describeAccountSyncHealth, useSidebarAccount, type AccountSyncHealth, type SidebarAccountBridge } from "../account/index.ts";
import { SETTINGS_SECTIONS, type SettingsPath } from "../settings/index.ts";
import { createNowMinute } from "./clocks.tsx";
import { SettingsSidebarSearch } from "./SettingsSidebarSearch.tsx";
import { toastManager } from "../../ui/toast/toast.ts";
import { canGoBackInApp } from "../../lib/inAppHistory.ts";
import { Tooltip, TooltipPopup, TooltipTrigger } from "../../ui/popups/tooltip.tsx";
import { SidebarFooter, SidebarMenu, SidebarMenuButton, SidebarMenuItem, useSidebar } from "../../ui/sidebar/sidebarLayout.tsx";

const SECTION_ICONS: Readonly<Record<SettingsPath, Component<{ class?: string }>>> = {
  "/settings/general": Settings2Icon,
  "/settings/appearance": PaletteIcon,
  "/settings/keybindings": KeyboardIcon,
  "/settings/providers": BotIcon,
  "/settings/qlix": CircleGaugeIcon,
  "/settings/sync": CloudCogIcon,
  "/settings/api": KeyRoundIcon,
  "/settings/connections": Link2Icon,
  "/settings/beta": FlaskConicalIcon,
};

export const settingsSectionIcon = (to: SettingsPath): Component<{ class?: string }> => SECTION_ICONS[to];

export interface SettingsSidebarNavProps {
  readonly pathname: () => string;
  /** The address's hash on the settings page ("#new-threads"), the destination of the last search. */
  readonly hash?: (() => string) | undefined;
  readonly navigate: (options: { readonly to: string; readonly replace?: boolean; readonly scroll?: boolean }) => void;
  /** Whether the browser history holds an earlier entry of the app to go back to. */
  readonly canGoBack?: () => boolean;
  readonly goBack?: () => void;
}

const errorMessage = (error: unknown, fallback: string) => (error instanceof Error && error.message ? error.message : fallback);

export function SettingsSidebarNav(props: SettingsSidebarNavProps) {
  const sidebar = useSidebar();
  const account = useSidebarAccount();
  const [query, setQuery] = createSignal("");
  const canGoBack = () => props.canGoBack?.() ?? canGoBackInApp();
  const back = () => {
    sidebar.setOpenMobile(false);
    if (canGoBack()) (props.goBack ?? (() => window.history.back()))();
    else props.navigate({ to: "/" });
  };
  return (
    <>
      <SettingsSidebarSearch
        query={query()}
        onQueryChange={setQuery}
        pathname={props.pathname}
        hash={props.hash ?? (() => "")}
        navigate={props.navigate}
        sectionIcon={settingsSectionIcon}
      >
        <nav aria-label="Settings">
          <SidebarMenu>
            <For each={SETTINGS_SECTIONS}>
              {(section) => {
                const Icon = SECTION_ICONS[section.to];
                return (
                  <SidebarMenuItem>
                    <SidebarMenuButton
                      isActive={props.pathname() === section.to}
                      aria-current={props.pathname() === section.to ? "page" : undefined}
                      onClick={() => {
                        sidebar.setOpenMobile(false);
                        props.navigate({ to: section.to, replace: true, scroll: false });
                      }}
                    >
                      <Icon />
                      <span class="truncate">{section.label}</span>
                    </SidebarMenuButton>
                  </SidebarMenuItem>
                );
              }}
            </For>
          </SidebarMenu>
        </nav>
      </SettingsSidebarSearch>
      <SidebarFooter class="border-t" data-testid="settings-sidebar-footer">
        <SidebarMenu>
          <AccountSidebarIdentity auth={account} />
          <AccountSidebarSignIn auth={account} />
          <SidebarMenuItem>
            <SidebarMenuButton onClick={back}>
              <ArrowLeftIcon />
              <span>Back</span>
            </SidebarMenuButton>
          </SidebarMenuItem>
        </SidebarMenu>
      </SidebarFooter>
    </>
  );
}

/** Shown while the build has an account service, the session is restored and nobody is signed in. */
export function AccountSidebarSignIn(props: { readonly auth: SidebarAccountBridge }) {
  const run = () => {
    const request = props.auth.isSigningIn ? props.auth.reopenSignIn() : props.auth.beginSignIn();
    request.catch((error: unknown) =>
      toastManager.add({ type: "error", title: "Unable to sign in", description: errorMessage(error, "KavriCode sign-in failed.") }),
    );
  };
  return (
    <Show when={props.auth.configured && props.auth.isLoaded && !props.auth.isSignedIn}>
      <SidebarMenuItem>
        <SidebarMenuButton onClick={run} data-testid="account-sign-in">
          <Show when={props.auth.isSigningIn} fallback={<LogInIcon />}>
            <LoaderCircleIcon class="animate-spin" />
          </Show>
          <span class="truncate">{props.auth.isSigningIn ? "Open sign-in page again" : "Sign in to KavriCode"}</span>
        </SidebarMenuButton>
      </SidebarMenuItem>
    </Show>
  );
}

/** Shown while signed in: who, whether settings sync is healthy, and a way to sign out. */
export function AccountSidebarIdentity(props: { readonly auth: SidebarAccountBridge; readonly health?: Accessor<AccountSyncHealth> }) {
  const email = () => props.auth.email?.trim() ?? "";
  const health = props.health ?? createAccountSyncHealth();
  // read again each minute, so a sync that silently goes stale shows by itself
  const minute = createNowMinute();
  const sync = createMemo(() => {
    minute();
    return describeAccountSyncHealth(health(), Date.now());
  });
  const initial = () => (email().charAt(0) || "K").toUpperCase();
  const signOut = () =>
    void props.auth
      .signOut()
      .catch((error: unknown) =>
        toastManager.add({ type: "error", title: "Unable to sign out", description: errorMessage(error, "KavriCode sign-out failed.") }),
      );
  return (
    <Show when={props.auth.configured && props.auth.isLoaded && props.auth.isSignedIn}>
      <SidebarMenuItem class="flex h-12 items-center gap-2 px-1" data-testid="account-identity">
        <Tooltip>
          <TooltipTrigger
            render={(triggerProps) => (
              <div {...triggerProps} tabindex="0" class="flex min-w-0 flex-1 items-center gap-2 rounded-md outline-none focus-visible:ring-2 focus-visible:ring-ring">
                <span aria-hidden="true" class="flex size-8 shrink-0 items-center justify-center rounded-full bg-accent text-sm font-medium">
                  {initial()}
                </span>
                <span class="flex min-w-0 flex-col text-left">
                  <span class="truncate text-sm font-medium">{email() || "KavriCode account"}</span>
                  <span class={`truncate text-xs ${sync().ok ? "text-muted-foreground" : "text-destructive"}`} title={sync().summary} data-testid="account-sync-line">
                    {sync().ok ? "Signed in" : "Sync needs attention"}
                  </span>
                </span>
              </div>
            )}
          />
          <TooltipPopup side="top">Signed in as {email()}</TooltipPopup>
        </Tooltip>
        <Tooltip>
          <TooltipTrigger
            render={(triggerProps) => (
              <button
                type="button"
                {...triggerProps}
                aria-label={`Sign out ${email()}`}
                class="inline-flex size-8 shrink-0 items-center justify-center rounded-md text-muted-foreground hover:bg-accent hover:text-foreground"
                onClick={signOut}
              >
                <LogOutIcon class="size-4" />
              </button>
            )}
          />
          <TooltipPopup side="top">Sign out</TooltipPopup>
        </Tooltip>
      </SidebarMenuItem>
    </Show>
  );
}

/** The chrome footer's entry to the settings pages. */
export function SidebarSettingsEntry(props: { readonly navigate: (options: { readonly to: string }) => void }) {
  const sidebar = useSidebar();
  return (
    <SidebarMenu>
      <SidebarMenuItem>
        <SidebarMenuButton
          onClick={() => {
            sidebar.setOpenMobile(false);
            props.navigate({ to: "/settings" });
          }}
        >
          <SettingsIcon />
          <span>Settings</span>
        </SidebarMenuButton>
      </SidebarMenuItem>
    </SidebarMenu>
  );
}
