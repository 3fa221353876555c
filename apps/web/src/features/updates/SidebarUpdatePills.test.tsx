import type { DesktopUpdateState, ServerProvider } from "@kavri/contracts";
import { cleanup, fireEvent, render, screen } from "@solidjs/testing-library";
import { createSignal } from "solid-js";
import { afterEach, describe, expect, it, vi } from "vitest";
import { DesktopUpdatePill, ProviderUpdatePill } from "./SidebarUpdatePills.tsx";

const provider = (status: string, finishedAt: string): ServerProvider =>
  ({
    instanceId: "codex",
    driver: "codex",
    enabled: true,
    installed: true,
    version: null,
    status: "ready",
    auth: { status: "authenticated" },
    checkedAt: "2026-01-01T09:00:00.000Z",
    models: [],
    slashCommands: [],
    skills: [],
    versionAdvisory: { status: "behind_latest", currentVersion: "1", latestVersion: "0.5.0", updateCommand: "npm i -g codex", canUpdate: true, checkedAt: null, message: null },
    updateState: { status, startedAt: null, finishedAt, message: status === "failed" ? "EACCES" : null, output: null },
  }) as unknown as ServerProvider;

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

describe("the provider update pill", () => {
  it("shows a failure, keeps it through unrelated provider updates, and slides it out when dismissed", async () => {
    const [providers, setProviders] = createSignal<ReadonlyArray<ServerProvider>>([provider("failed", "2026-01-01T10:00:00.000Z")]);
    render(() => <ProviderUpdatePill providers={providers()} onOpenSettings={() => undefined} />);
    expect(screen.getByRole("button", { name: "EACCES" }).textContent).toBe("Codex v0.5.0 update failed");
    // a new snapshot of the same outcome is the same notice
    setProviders([provider("failed", "2026-01-01T10:00:00.000Z")]);
    expect(document.querySelectorAll('[data-slot="provider-update-pill"]')).toHaveLength(1);
    fireEvent.click(screen.getByRole("button", { name: "Dismiss provider update notice" }));
    expect(document.querySelector('[data-slot="provider-update-pill"]')?.hasAttribute("data-leaving")).toBe(true);
    // jsdom runs no transitions: the fallback ends the slide
    await expect.poll(() => document.querySelector('[data-slot="provider-update-pill"]'), { timeout: 2_000 }).toBeNull();
  });
});

describe("the desktop pill's tooltip", () => {
  const state = (channel: string) =>
    ({
      enabled: true,
      status: "available",
      channel,
      availableVersion: "1.5.0-nightly.3",
      downloadedVersion: null,
      downloadPercent: null,
      errorContext: null,
      message: null,
      hostArch: "x64",
      appArch: "x64",
      runningUnderArm64Translation: false,
      releaseNotes: [
        { version: "1.5.0-nightly.3", items: ["Faster thread switching"] },
        { version: "1.5.0-nightly.2", items: ["New sidebar art", "Fix a crash on wake"] },
      ],
    }) as unknown as DesktopUpdateState;
  // jsdom has no PointerEvent: a plain event carrying the pointer type the tooltip reads
  const pointer = (target: Element, type: "pointerenter" | "pointerleave") =>
    fireEvent(target, Object.assign(new Event(type), { pointerType: "mouse" }));
  const panel = () => document.querySelector('[data-slot="desktop-release-notes"]');
  const popup = () => panel()?.closest('[data-slot="tooltip-popup"]') ?? null;

  it("lists a nightly's release notes and stays open while the pointer moves into it", async () => {
    render(() => <DesktopUpdatePill state={state("nightly")} />);
    const pill = screen.getByRole("button", { name: "Update 1.5.0-nightly.3 ready to download" });
    pointer(pill, "pointerenter");
    await expect.poll(panel, { timeout: 2_000 }).not.toBeNull();
    expect([...panel()!.querySelectorAll("h3")].map((heading) => heading.textContent)).toEqual(["What's changed", "Changes in 1.5.0-nightly.2"]);
    expect([...panel()!.querySelectorAll("li")].map((item) => item.textContent)).toEqual([
      "Faster thread switching",
      "New sidebar art",
      "Fix a crash on wake",
    ]);
    pointer(pill, "pointerleave");
    pointer(popup()!, "pointerenter");
    // well past the trigger's close delay
    await new Promise((done) => setTimeout(done, 400));
    expect(popup()?.hasAttribute("data-open")).toBe(true);
    pointer(popup()!, "pointerleave");
    await expect.poll(() => popup() === null || !popup()!.hasAttribute("data-open"), { timeout: 2_000 }).toBe(true);
  });

  it("is the plain text on another channel", async () => {
    render(() => <DesktopUpdatePill state={state("latest")} />);
    pointer(screen.getByRole("button", { name: "Update 1.5.0-nightly.3 ready to download" }), "pointerenter");
    await expect.poll(() => document.querySelector('[data-slot="tooltip-popup"]')?.textContent, { timeout: 2_000 }).toBe("Update 1.5.0-nightly.3 ready to download");
    expect(panel()).toBeNull();
  });
});

describe("the desktop pill's restart", () => {
  const downloaded = (appArch = "arm64") =>
    ({
      enabled: true,
      status: "downloaded",
      channel: "latest",
      availableVersion: "1.5.0",
      downloadedVersion: "1.5.0",
      downloadPercent: null,
      errorContext: null,
      message: null,
      hostArch: "arm64",
      appArch,
      runningUnderArm64Translation: appArch === "x64",
      releaseNotes: [],
    }) as unknown as DesktopUpdateState;

  it("asks through the web view's own confirmation, not the desktop's dialog, and installs only on consent", async () => {
    const installUpdate = vi.fn(async () => ({ accepted: true, completed: false, state: downloaded() }));
    // The desktop's dialog would say yes: it must not be the one asked.
    const desktopConfirm = vi.fn(async () => true);
    vi.stubGlobal("desktopBridge", { installUpdate, confirm: desktopConfirm });
    const pageConfirm = vi.fn(() => false);
    vi.stubGlobal("confirm", pageConfirm);
    render(() => <DesktopUpdatePill state={downloaded()} />);
    const restart = screen.getByRole("button", { name: /1\.5\.0/ });
    expect(restart.textContent).toBe("Restart to update");
    fireEvent.click(restart);
    await Promise.resolve();
    expect(pageConfirm).toHaveBeenCalledWith(expect.stringContaining("Install update 1.5.0 and restart KavriCode?"));
    expect(desktopConfirm).not.toHaveBeenCalled();
    expect(installUpdate).not.toHaveBeenCalled();

    pageConfirm.mockReturnValue(true);
    fireEvent.click(restart);
    await expect.poll(() => installUpdate.mock.calls.length).toBe(1);
  });

  it("warns an Intel build on Apple Silicon in a warning alert", () => {
    render(() => <DesktopUpdatePill state={downloaded("x64")} />);
    const alert = screen.getByRole("alert");
    expect(alert.getAttribute("data-slot")).toBe("alert");
    expect(alert.querySelector('[data-slot="alert-title"]')?.textContent).toBe("Intel build on Apple Silicon");
    expect(alert.querySelector('[data-slot="alert-description"]')?.textContent).toBe(
      "This Mac has Apple Silicon, but KavriCode is still running the Intel build under Rosetta. Restart to install the downloaded Apple Silicon build.",
    );
  });
});
