import type { ServerProvider } from "@kavri/contracts";
import { cleanup, fireEvent, render, screen } from "@solidjs/testing-library";
import { createRoot, createSignal, type JSX } from "solid-js";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ThreadToastData, ToastAddOptions } from "../../ui/toast/toast.logic.ts";
import { buildLocalEnvironmentUpdateGroups, type LocalEnvironmentProvidersInput } from "./environmentUpdates.logic.ts";
import { PROVIDER_UPDATE_PENDING_EXPIRY_MS } from "./ProviderUpdateEnvironmentRows.tsx";
import { followProviderUpdatePopover, PROVIDER_UPDATE_SETTLING_GRACE_MS } from "./providerUpdatePopover.tsx";
import { withDismissedProviderUpdateKey } from "./providerUpdatePrompt.ts";
import type { ProviderUpdateResult } from "./providerUpdates.logic.ts";

const provider = (driver: string, latest: string, instanceId = driver, update?: string): ServerProvider =>
  ({
    instanceId,
    driver,
    enabled: true,
    installed: true,
    version: "1.0.0",
    status: "ready",
    auth: { status: "authenticated" },
    checkedAt: "2026-01-01T00:00:00.000Z",
    models: [],
    slashCommands: [],
    skills: [],
    versionAdvisory: { status: "behind_latest", currentVersion: "1.0.0", latestVersion: latest, updateCommand: `npm i -g ${driver}`, canUpdate: true, checkedAt: null, message: null },
    ...(update ? { updateState: { status: update, startedAt: null, finishedAt: "2026-06-01T00:00:00.000Z", message: null, output: null } } : {}),
  }) as unknown as ServerProvider;

const backend = (environmentId: string, providers: ReadonlyArray<ServerProvider>, connectionState: LocalEnvironmentProvidersInput["connectionState"] = "ready"): LocalEnvironmentProvidersInput => ({
  environmentId,
  label: environmentId === "primary" ? "Linux" : "Second machine",
  isPrimary: environmentId === "primary",
  connectionState,
  providers,
});

interface Call {
  readonly environmentId: string;
  readonly provider: string;
  readonly answer: (result: ProviderUpdateResult) => void;
}

/** The popover over signals, a recording toast stack and update commands the test answers by hand. */
function popover(initial: ReadonlyArray<LocalEnvironmentProvidersInput>, dismissedAtStart: string[] = []) {
  const [inputs, setInputs] = createSignal(initial);
  const [dismissed, setDismissed] = createSignal<ReadonlyArray<string>>(dismissedAtStart);
  const added: Array<ToastAddOptions<ThreadToastData>> = [];
  const closed: string[] = [];
  const calls: Call[] = [];
  const opened: string[] = [];
  const toasts = {
    add: (toast: ToastAddOptions<ThreadToastData>) => (added.push(toast), `toast-${added.length}`),
    close: (id: string) => void closed.push(id),
  };
  const dispose = createRoot((dispose) => {
    followProviderUpdatePopover({
      environments: () => buildLocalEnvironmentUpdateGroups(inputs()),
      dismissedKeys: dismissed,
      dismiss: (key) => setDismissed((keys) => withDismissedProviderUpdateKey(keys, key) ?? keys),
      updateProvider: (environmentId, input) =>
        new Promise<ProviderUpdateResult>((answer) => calls.push({ environmentId, provider: input.provider, answer })),
      openProviderSettings: () => opened.push("settings"),
      toasts,
      freshPage: true,
    });
    return dispose;
  });
  /** Draws the latest popover's body, as the toast stack would. */
  const showBody = () => render(() => (added.at(-1)!.description as () => JSX.Element)());
  const row = (environmentId: string) => document.querySelector(`[data-slot="provider-update-row"][data-environment-id="${environmentId}"]`) as HTMLElement | null;
  return { added, closed, calls, opened, dismissed, setInputs, dispose, showBody, row };
}

const flush = async () => {
  for (let i = 0; i < 5; i++) await Promise.resolve();
};

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("the per-backend update popover", () => {
  it("shows one row per backend with updates, and a row updates only its own backend, all its programs at once", async () => {
    const page = popover([backend("primary", [provider("codex", "0.5.0")]), backend("wsl", [provider("codex", "0.6.0"), provider("claudeAgent", "2.1.0")])]);
    expect(page.added).toHaveLength(1);
    expect(page.added[0]!.title).toBe("Updates Available: 2 providers");
    expect((page.added[0]!.actionProps as { children: string }).children).toBe("Settings");
    page.showBody();
    expect(page.row("primary")!.textContent).toContain("Linux");
    expect(page.row("primary")!.textContent).toContain("Codex");
    expect(page.row("wsl")!.textContent).toContain("Codex, Claude");

    fireEvent.click(screen.getAllByRole("button", { name: "Update" })[1]!);
    expect(page.calls.map((call) => `${call.environmentId} ${call.provider}`)).toEqual(["wsl codex", "wsl claudeAgent"]);
    expect(page.row("wsl")!.dataset["status"]).toBe("loading");
    expect(page.row("primary")!.dataset["status"]).toBe("idle");

    page.calls[0]!.answer({ ok: true, providers: [provider("codex", "0.6.0", "codex", "succeeded")] });
    page.calls[1]!.answer({ ok: true, providers: [provider("claudeAgent", "2.1.0", "claudeAgent", "succeeded")] });
    await flush();
    expect(page.row("wsl")!.dataset["status"]).toBe("success");
    expect(page.row("wsl")!.textContent).toContain("Updated");
    page.dispose();
  });

  it("gives up on a row after six minutes with a Retry, and a late answer still lands unless a newer attempt began", async () => {
    const page = popover([backend("primary", [provider("codex", "0.5.0")]), backend("wsl", [provider("codex", "0.6.0")])]);
    page.showBody();
    fireEvent.click(screen.getAllByRole("button", { name: "Update" })[1]!);
    vi.advanceTimersByTime(PROVIDER_UPDATE_PENDING_EXPIRY_MS - 1);
    expect(page.row("wsl")!.dataset["status"]).toBe("loading");
    vi.advanceTimersByTime(1);
    expect(page.row("wsl")!.dataset["status"]).toBe("failed");
    expect(page.row("wsl")!.textContent).toContain("Update timed out. Try again.");

    // the answer of the timed-out attempt replaces the timeout's text
    page.calls[0]!.answer({ ok: false, error: new Error("npm ERR! EACCES") });
    await flush();
    expect(page.row("wsl")!.textContent).toContain("npm ERR! EACCES");

    // Retry is a new attempt: the older one's answer no longer counts
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    expect(page.calls).toHaveLength(2);
    vi.advanceTimersByTime(PROVIDER_UPDATE_PENDING_EXPIRY_MS);
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    page.calls[1]!.answer({ ok: true, providers: [provider("codex", "0.6.0", "codex", "failed")] });
    await flush();
    expect(page.row("wsl")!.dataset["status"]).toBe("loading");
    page.calls[2]!.answer({ ok: true, providers: [provider("codex", "0.6.0", "codex", "succeeded")] });
    await flush();
    expect(page.row("wsl")!.dataset["status"]).toBe("success");
    page.dispose();
  });

  it("an interrupted command is no failure, and no other answer leaves the row spinning", async () => {
    const page = popover([backend("primary", [provider("codex", "0.5.0")]), backend("wsl", [provider("codex", "0.6.0")])]);
    page.showBody();
    fireEvent.click(screen.getAllByRole("button", { name: "Update" })[1]!);
    page.calls[0]!.answer({ ok: false, error: { _tag: "RpcInterruptedError", message: "superseded" } });
    await flush();
    // not reported, not terminal: the row goes back to offering the update
    expect(page.row("wsl")!.dataset["status"]).toBe("idle");
    expect(page.row("wsl")!.textContent).not.toContain("superseded");
    page.dispose();
  });

  it("waits for a backend that is still connecting, but never longer than 30 s", () => {
    const page = popover([backend("primary", [provider("codex", "0.5.0")]), backend("wsl", [], "connecting")]);
    vi.advanceTimersByTime(PROVIDER_UPDATE_SETTLING_GRACE_MS - 1);
    expect(page.added).toHaveLength(0);
    vi.advanceTimersByTime(1);
    expect(page.added).toHaveLength(1);
    page.dispose();

    const settled = popover([backend("primary", [provider("codex", "0.5.0")]), backend("wsl", [], "connecting")]);
    vi.advanceTimersByTime(1_000);
    settled.setInputs([backend("primary", [provider("codex", "0.5.0")]), backend("wsl", [provider("claudeAgent", "2.1.0")])]);
    expect(settled.added).toHaveLength(1);
    expect(settled.added[0]!.title).toBe("Updates Available: 2 providers");
    settled.dispose();
  });

  it("a close remembers the set on screen then; a new set replaces an untouched popover but not one with an update running", () => {
    const page = popover([backend("primary", [provider("codex", "0.5.0")]), backend("wsl", [provider("codex", "0.6.0")])]);
    page.setInputs([backend("primary", [provider("codex", "0.5.0")]), backend("wsl", [provider("codex", "0.7.0")])]);
    // the untouched popover is replaced by the fresh set
    expect(page.closed).toEqual(["toast-1"]);
    expect(page.added).toHaveLength(2);
    page.showBody();
    fireEvent.click(screen.getAllByRole("button", { name: "Update" })[0]!);
    page.setInputs([backend("primary", [provider("codex", "0.8.0")]), backend("wsl", [provider("codex", "0.7.0")])]);
    expect(page.closed).toEqual(["toast-1"]);
    (page.added[1]!.data as ThreadToastData).onClose!();
    expect(page.dismissed()).toEqual(["primary=codex:0.8.0|wsl=codex:0.7.0"]);
    // the same set never pops again on this page
    page.setInputs([backend("primary", [provider("codex", "0.8.0")]), backend("wsl", [provider("codex", "0.7.0")])]);
    expect(page.added).toHaveLength(2);
    page.dispose();
  });

  it("Settings closes the popover and opens the provider settings; a dismissed set is not offered", () => {
    const page = popover([backend("primary", [provider("codex", "0.5.0")]), backend("wsl", [])]);
    (page.added[0]!.actionProps as { onClick: () => void }).onClick();
    expect(page.closed).toEqual(["toast-1"]);
    expect(page.opened).toEqual(["settings"]);
    page.dispose();
    const dismissed = popover([backend("primary", [provider("codex", "0.5.0")]), backend("wsl", [])], ["primary=codex:0.5.0"]);
    expect(dismissed.added).toHaveLength(0);
    dismissed.dispose();
  });
});
