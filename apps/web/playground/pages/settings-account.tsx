import { EMPTY_ACCOUNT_SYNC_HEALTH, type AccountSyncHealth } from "../../src/features/account/accountSync.ts";
import { UNCONFIGURED_ACCOUNT, type SidebarAccountBridge } from "../../src/features/account/accountView.tsx";
import { AccountSidebarIdentity } from "../../src/features/sidebar/SettingsSidebarNav.tsx";
import { createSidebarLayoutState, SidebarMenu, SidebarProvider } from "../../src/ui/sidebar/sidebarLayout.tsx";

// The settings sidebar's account row over sync-health fixtures (the account service is not part of the product
// build yet): one account whose last sync failed, one whose sync has not run.
const account = (email: string): SidebarAccountBridge => ({ ...UNCONFIGURED_ACCOUNT, configured: true, isSignedIn: true, email });
const failed: AccountSyncHealth = {
  ...EMPTY_ACCOUNT_SYNC_HEALTH,
  lastSyncedAtMs: Date.now() - 120_000,
  lastFailure: { stage: "transport", message: "The account service did not answer.", atMs: Date.now() - 60_000 },
};

export default function SettingsAccountPage() {
  return (
    <SidebarProvider value={createSidebarLayoutState({ open: () => true, setOpen: () => undefined })}>
      <div class="flex w-72 flex-col gap-4 p-4">
        <div data-testid="failed-sync">
          <SidebarMenu>
            <AccountSidebarIdentity auth={account("ada@example.com")} health={() => failed} />
          </SidebarMenu>
        </div>
        <div data-testid="fresh-account">
          <SidebarMenu>
            <AccountSidebarIdentity auth={account("grace@example.com")} health={() => EMPTY_ACCOUNT_SYNC_HEALTH} />
          </SidebarMenu>
        </div>
      </div>
    </SidebarProvider>
  );
}
