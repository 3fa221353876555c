import type { ServerProvider } from "@kavri/contracts";
import { cleanup, fireEvent, render, screen } from "@solidjs/testing-library";
import { createSignal } from "solid-js";
import { afterEach, describe, expect, it } from "vitest";
import { ProviderUpdatePill } from "./SidebarUpdatePills.tsx";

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

afterEach(cleanup);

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
