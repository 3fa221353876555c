import { cleanup, fireEvent, render, screen, waitFor } from "@solidjs/testing-library";
import { createSignal } from "solid-js";
import { afterEach, describe, expect, it, vi } from "vitest";
import { SidebarAccountProvider, UNCONFIGURED_ACCOUNT, type SidebarAccountBridge } from "../account/accountView.tsx";
import { toastManager } from "../../ui/toast/toast.ts";
import { createSidebarLayoutState, SidebarProvider } from "../../ui/sidebar/sidebarLayout.tsx";
import { SettingsSidebarNav } from "./SettingsSidebarNav.tsx";

afterEach(cleanup);

const mount = (account: SidebarAccountBridge, options: { pathname?: string; canGoBack?: boolean } = {}) => {
  const navigate = vi.fn();
  const goBack = vi.fn();
  render(() => (
    <SidebarProvider value={createSidebarLayoutState({ open: () => true, setOpen: () => undefined })}>
      <SidebarAccountProvider account={account}>
        <SettingsSidebarNav
          pathname={() => options.pathname ?? "/settings/general"}
          navigate={navigate}
          canGoBack={() => options.canGoBack ?? false}
          goBack={goBack}
        />
      </SidebarAccountProvider>
    </SidebarProvider>
  ));
  return { navigate, goBack };
};

const signedOut = (patch: Partial<SidebarAccountBridge> = {}): SidebarAccountBridge => ({
  ...UNCONFIGURED_ACCOUNT,
  configured: true,
  beginSignIn: vi.fn(async () => undefined),
  reopenSignIn: vi.fn(async () => undefined),
  signOut: vi.fn(async () => undefined),
  ...patch,
});

describe("the settings sidebar", () => {
  it("lists the sections, marks the open one, and opens another in place of the current entry", () => {
    const { navigate } = mount(UNCONFIGURED_ACCOUNT, { pathname: "/settings/api" });
    const labels = screen.getAllByRole("button").map((button) => button.textContent);
    expect(labels).toEqual(["General", "Appearance", "Keybindings", "Providers", "QLIX Usage", "Sync", "API", "Connections", "Beta", "Back"]);
    expect(screen.getByRole("button", { name: "API" }).getAttribute("data-active")).toBe("true");
    fireEvent.click(screen.getByRole("button", { name: "Sync" }));
    expect(navigate).toHaveBeenCalledWith({ to: "/settings/sync", replace: true });
  });

  it.each([
    [false, "/", 0],
    [true, null, 1],
  ] as const)("Back with history %s navigates to %s", (canGoBack, to, backs) => {
    const { navigate, goBack } = mount(UNCONFIGURED_ACCOUNT, { canGoBack });
    fireEvent.click(screen.getByRole("button", { name: "Back" }));
    expect(goBack).toHaveBeenCalledTimes(backs);
    if (to) expect(navigate).toHaveBeenCalledWith({ to });
    else expect(navigate).not.toHaveBeenCalled();
  });

  it.each([
    ["a build without an account service", UNCONFIGURED_ACCOUNT],
    ["a session still being restored", signedOut({ isLoaded: false })],
  ])("shows no account rows for %s", (_name, account) => {
    mount(account);
    expect(screen.queryByTestId("account-sign-in")).toBeNull();
    expect(screen.queryByTestId("account-identity")).toBeNull();
  });

  it("begins a sign-in, and tells a refused one in a toast", async () => {
    const add = vi.spyOn(toastManager, "add");
    const account = signedOut({ beginSignIn: vi.fn(async () => Promise.reject(new Error("KavriCode sign-in expired. Start it again."))) });
    mount(account);
    fireEvent.click(screen.getByRole("button", { name: "Sign in to KavriCode" }));
    expect(account.beginSignIn).toHaveBeenCalledTimes(1);
    await waitFor(() =>
      expect(add).toHaveBeenCalledWith(expect.objectContaining({ type: "error", title: "Unable to sign in", description: "KavriCode sign-in expired. Start it again." })),
    );
    add.mockRestore();
  });

  it("reopens the page of a running sign-in instead of starting a second one", () => {
    const account = signedOut({ isSigningIn: true });
    mount(account);
    fireEvent.click(screen.getByRole("button", { name: "Open sign-in page again" }));
    expect(account.reopenSignIn).toHaveBeenCalledTimes(1);
    expect(account.beginSignIn).not.toHaveBeenCalled();
  });

  it("shows the signed-in account, follows a sign-out, and tells a failed one with the fallback text", async () => {
    const add = vi.spyOn(toastManager, "add");
    const [signedIn, setSignedIn] = createSignal(true);
    const account = signedOut({ email: " ada@example.com ", signOut: vi.fn(async () => Promise.reject(new Error(""))) });
    mount({
      ...account,
      get isSignedIn() {
        return signedIn();
      },
    });
    expect(screen.getByTestId("account-identity").textContent).toContain("Aada@example.comSigned in");
    fireEvent.click(screen.getByRole("button", { name: "Sign out ada@example.com" }));
    await waitFor(() => expect(add).toHaveBeenCalledWith(expect.objectContaining({ title: "Unable to sign out", description: "KavriCode sign-out failed." })));
    setSignedIn(false);
    expect(screen.queryByTestId("account-identity")).toBeNull();
    expect(screen.getByRole("button", { name: "Sign in to KavriCode" })).toBeTruthy();
    add.mockRestore();
  });
});
