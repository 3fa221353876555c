import { cleanup, fireEvent, render, screen, waitFor } from "@solidjs/testing-library";
import { createSignal } from "solid-js";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { SidebarAccountProvider, UNCONFIGURED_ACCOUNT, type SidebarAccountBridge } from "../account/accountView.tsx";
import { toastManager } from "../../ui/toast/toast.ts";
import { createSidebarLayoutState, SidebarProvider } from "../../ui/sidebar/sidebarLayout.tsx";
import { AccountSidebarIdentity, SettingsSidebarNav } from "./SettingsSidebarNav.tsx";
import { EMPTY_ACCOUNT_SYNC_HEALTH, type AccountSyncHealth } from "../account/accountSync.ts";

afterEach(cleanup);

const mount = (account: SidebarAccountBridge, options: { pathname?: string; hash?: string; canGoBack?: boolean | "browser" } = {}) => {
  const navigate = vi.fn();
  const goBack = vi.fn();
  render(() => (
    <SidebarProvider value={createSidebarLayoutState({ open: () => true, setOpen: () => undefined })}>
      <SidebarAccountProvider account={account}>
        <SettingsSidebarNav
          pathname={() => options.pathname ?? "/settings/general"}
          hash={() => options.hash ?? ""}
          navigate={navigate}
          {...(options.canGoBack === "browser" ? {} : { canGoBack: () => options.canGoBack === true })}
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
    expect(navigate).toHaveBeenCalledWith({ to: "/settings/sync", replace: true, scroll: false });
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

  it("Back on the app's first entry stays in the app even when the tab has earlier pages", () => {
    const navigation = Object.getOwnPropertyDescriptor(window, "navigation");
    Object.defineProperty(window, "navigation", { configurable: true, value: { canGoBack: false } });
    window.history.pushState(null, "", window.location.href);
    try {
      expect(window.history.length).toBeGreaterThan(1);
      const { navigate, goBack } = mount(UNCONFIGURED_ACCOUNT, { canGoBack: "browser" });
      fireEvent.click(screen.getByRole("button", { name: "Back" }));
      expect(goBack).not.toHaveBeenCalled();
      expect(navigate).toHaveBeenCalledWith({ to: "/" });
    } finally {
      if (navigation) Object.defineProperty(window, "navigation", navigation);
      else delete (window as { navigation?: unknown }).navigation;
    }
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

describe("the settings search", () => {
  const scrollIntoView = vi.fn();
  beforeEach(() => {
    scrollIntoView.mockReset();
    Element.prototype.scrollIntoView = scrollIntoView;
  });
  const field = () => screen.getByRole("combobox", { name: "Search settings" }) as HTMLInputElement;
  const type = (text: string) => fireEvent.input(field(), { target: { value: text } });
  const key = (name: string) => fireEvent.keyDown(field(), { key: name });
  const highlighted = () => screen.getAllByRole("option").find((option) => option.getAttribute("aria-selected") === "true")?.textContent;

  it("replaces the sections with the results, moves through them with wrap-around and opens the chosen one", () => {
    const { navigate } = mount(UNCONFIGURED_ACCOUNT);
    type("font");
    expect(screen.queryByRole("navigation", { name: "Settings" })).toBeNull();
    const listbox = screen.getByRole("listbox", { name: "Settings search results" });
    expect(listbox.id).toBe("settings-search-results");
    expect(screen.getAllByRole("option").map((option) => option.textContent)).toEqual([
      "Interface fontAppearance",
      "Prompt fontAppearance",
      "Code fontAppearance",
      "Terminal fontAppearance",
      "Font smoothingAppearance",
    ]);
    expect(highlighted()).toBe("Interface fontAppearance");
    key("ArrowUp");
    expect(highlighted()).toBe("Font smoothingAppearance");
    key("ArrowDown");
    key("ArrowDown");
    expect(highlighted()).toBe("Prompt fontAppearance");
    expect(field().getAttribute("aria-activedescendant")).toBe("settings-search-result-prompt-font");
    // typing again starts from the first result
    type("fon");
    expect(highlighted()).toBe("Interface fontAppearance");
    key("ArrowDown");
    key("Enter");
    expect(navigate).toHaveBeenCalledWith({ to: "/settings/appearance#prompt-font", replace: true, scroll: false });
    expect(field().value).toBe("");
    expect(screen.getByRole("navigation", { name: "Settings" })).toBeTruthy();
  });

  it("jumps to a setting that sub-rows or sections stand for, and says when nothing matches", () => {
    const { navigate } = mount(UNCONFIGURED_ACCOUNT);
    type("start from");
    fireEvent.click(screen.getByRole("option", { name: /Start from origin/ }));
    expect(navigate).toHaveBeenCalledWith({ to: "/settings/general#new-threads", replace: true, scroll: false });
    type("zzz");
    expect(screen.getByRole("status").textContent).toBe("No settings found");
    expect(screen.queryByRole("listbox")).toBeNull();
  });

  it("scrolls to the element again when the page already shows that result's hash", () => {
    const { navigate } = mount(UNCONFIGURED_ACCOUNT, { pathname: "/settings/appearance", hash: "#appearance" });
    const section = document.createElement("section");
    section.id = "appearance";
    section.tabIndex = -1;
    section.append(document.createElement("div"));
    document.body.append(section);
    type("themes");
    key("Enter");
    expect(navigate).not.toHaveBeenCalled();
    expect(scrollIntoView.mock.contexts).toContain(section.firstElementChild);
    expect(document.activeElement).toBe(section);
    section.remove();
  });

  it("clears a query with Escape and keeps the key, but lets Escape through from an empty field", () => {
    mount(UNCONFIGURED_ACCOUNT);
    type("sync");
    expect(fireEvent.keyDown(field(), { key: "Escape" })).toBe(false);
    expect(field().value).toBe("");
    expect(fireEvent.keyDown(field(), { key: "Escape" })).toBe(true);
  });

  it("empties the field from the clear button and keeps the focus there", () => {
    mount(UNCONFIGURED_ACCOUNT);
    type("glass");
    fireEvent.click(screen.getByRole("button", { name: "Clear settings search" }));
    expect(field().value).toBe("");
    expect(document.activeElement).toBe(field());
  });
});

describe("the account's sync line", () => {
  const signedIn: SidebarAccountBridge = { ...UNCONFIGURED_ACCOUNT, configured: true, isSignedIn: true, email: "ada@example.com" };
  const at = Date.now();
  it.each<[string, Partial<AccountSyncHealth>, string, string]>([
    ["a fresh account whose sync has not run", {}, "Signed in", "Settings sync has not run yet."],
    ["a recent sync", { lastSyncedAtMs: at - 60_000 }, "Signed in", "Settings are up to date."],
    [
      "a failed sync",
      { lastSyncedAtMs: at, lastFailure: { stage: "transport", message: "account service unreachable", atMs: at } },
      "Sync needs attention",
      "Settings sync failed: account service unreachable",
    ],
    ["a sync gone stale", { lastSyncedAtMs: at - 11 * 60_000 }, "Sync needs attention", "Settings sync has not completed recently."],
  ])("reads %s", (_name, health, line, summary) => {
    render(() => (
      <SidebarProvider value={createSidebarLayoutState({ open: () => true, setOpen: () => undefined })}>
        <AccountSidebarIdentity auth={signedIn} health={() => ({ ...EMPTY_ACCOUNT_SYNC_HEALTH, ...health })} />
      </SidebarProvider>
    ));
    const sync = screen.getByTestId("account-sync-line");
    expect(sync.textContent).toBe(line);
    expect(sync.getAttribute("title")).toBe(summary);
    expect(sync.classList.contains("text-destructive")).toBe(line !== "Signed in");
  });
});
