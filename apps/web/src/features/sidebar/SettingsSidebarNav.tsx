// The sidebar's body on settings pages: the list of settings sections and, at the foot, the signed-in account or a
// sign-in row, and a way back to the workspace.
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
import { For, Show, type Component } from "solid-js";
import { useSidebarAccount, type SidebarAccountBridge } from "../account/index.ts";
import { toastManager } from "../../ui/toast/toast.ts";
import { Tooltip, TooltipPopup, TooltipTrigger } from "../../ui/popups/tooltip.tsx";
import { SidebarContent, SidebarFooter, SidebarMenu, SidebarMenuButton, SidebarMenuItem, useSidebar } from "../../ui/sidebar/sidebarLayout.tsx";

export interface SettingsSection {
  readonly to: string;
  readonly label: string;
  readonly icon: Component<{ class?: string }>;
}

export const SETTINGS_NAV_SECTIONS: ReadonlyArray<SettingsSection> = [
  { to: "/settings/general", label: "General", icon: Settings2Icon },
  { to: "/settings/appearance", label: "Appearance", icon: PaletteIcon },
  { to: "/settings/keybindings", label: "Keybindings", icon: KeyboardIcon },
  { to: "/settings/providers", label: "Providers", icon: BotIcon },
  { to: "/settings/qlix", label: "QLIX Usage", icon: CircleGaugeIcon },
  { to: "/settings/sync", label: "Sync", icon: CloudCogIcon },
  { to: "/settings/api", label: "API", icon: KeyRoundIcon },
  { to: "/settings/connections", label: "Connections", icon: Link2Icon },
  { to: "/settings/beta", label: "Beta", icon: FlaskConicalIcon },
];

export interface SettingsSidebarNavProps {
  readonly pathname: () => string;
  readonly navigate: (options: { readonly to: string; readonly replace?: boolean }) => void;
  /** Whether the browser history holds an earlier entry to go back to. */
  readonly canGoBack?: () => boolean;
  readonly goBack?: () => void;
}

const errorMessage = (error: unknown, fallback: string) => (error instanceof Error && error.message ? error.message : fallback);

export function SettingsSidebarNav(props: SettingsSidebarNavProps) {
  const sidebar = useSidebar();
  const account = useSidebarAccount();
  const canGoBack = () => props.canGoBack?.() ?? (typeof window !== "undefined" && window.history.length > 1);
  const back = () => {
    sidebar.setOpenMobile(false);
    if (canGoBack()) (props.goBack ?? (() => window.history.back()))();
    else props.navigate({ to: "/" });
  };
  return (
    <>
      <SidebarContent class="px-2 pt-2 pb-3">
        <nav aria-label="Settings">
          <SidebarMenu>
            <For each={SETTINGS_NAV_SECTIONS}>
              {(section) => (
                <SidebarMenuItem>
                  <SidebarMenuButton
                    isActive={props.pathname() === section.to}
                    aria-current={props.pathname() === section.to ? "page" : undefined}
                    onClick={() => {
                      sidebar.setOpenMobile(false);
                      props.navigate({ to: section.to, replace: true });
                    }}
                  >
                    <section.icon />
                    <span class="truncate">{section.label}</span>
                  </SidebarMenuButton>
                </SidebarMenuItem>
              )}
            </For>
          </SidebarMenu>
        </nav>
      </SidebarContent>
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

/** Shown while signed in: who, and a way to sign out. */
export function AccountSidebarIdentity(props: { readonly auth: SidebarAccountBridge }) {
  const email = () => props.auth.email?.trim() ?? "";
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
                  <span class="truncate text-xs text-muted-foreground">Signed in</span>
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
