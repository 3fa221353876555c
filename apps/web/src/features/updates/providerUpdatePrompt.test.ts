import type { ServerProvider } from "@kavri/contracts";
import { createRoot, createSignal } from "solid-js";
import { render } from "solid-js/web";
import { describe, expect, it, vi } from "vitest";
import type { ThreadToastData, ToastAddOptions, ToastUpdateOptions } from "../../ui/toast/toast.logic.ts";
import { followProviderUpdatePrompt, withDismissedProviderUpdateKey } from "./providerUpdatePrompt.ts";
import type { ProviderUpdateResult } from "./providerUpdates.logic.ts";

const provider = (driver: string, latest: string, update: Record<string, unknown> | null = null, canUpdate = true): ServerProvider =>
  ({
    instanceId: driver,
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
    versionAdvisory: { status: "behind_latest", currentVersion: "1.0.0", latestVersion: latest, updateCommand: `npm i -g ${driver}`, canUpdate, checkedAt: null, message: null },
    ...(update ? { updateState: { status: "idle", startedAt: null, finishedAt: null, message: null, output: null, ...update } } : {}),
  }) as unknown as ServerProvider;

/** The prompt over signals and a recording toast stack. */
function prompt(initial: ReadonlyArray<ServerProvider>, options: { dismissed?: string[]; answers?: Array<Promise<ProviderUpdateResult>> } = {}) {
  const [providers, setProviders] = createSignal(initial);
  const [dismissed, setDismissed] = createSignal<ReadonlyArray<string>>(options.dismissed ?? []);
  const added: Array<ToastAddOptions<ThreadToastData>> = [];
  const updates: Array<ToastUpdateOptions<ThreadToastData>> = [];
  const toasts = {
    add: vi.fn((toast: ToastAddOptions<ThreadToastData>) => (added.push(toast), `toast-${added.length}`)),
    update: vi.fn((_id: string, toast: ToastUpdateOptions<ThreadToastData>) => void updates.push(toast)),
    close: vi.fn(),
  };
  const calls: string[] = [];
  const answers = [...(options.answers ?? [])];
  const opened: string[] = [];
  const dispose = createRoot((dispose) => {
    followProviderUpdatePrompt({
      providers,
      primaryEnvironmentId: () => "primary",
      dismissedKeys: dismissed,
      dismiss: (key) => setDismissed((keys) => withDismissedProviderUpdateKey(keys, key) ?? keys),
      updateProvider: (environmentId, input) => {
        calls.push(`${environmentId} ${input.provider}`);
        return answers.shift() ?? Promise.resolve({ ok: true, providers: [] });
      },
      openProviderSettings: () => opened.push("settings"),
      toasts,
      freshPage: true,
    });
    return dispose;
  });
  return { added, updates, toasts, calls, opened, dismissed, setProviders, dispose };
}

describe("the provider update prompt", () => {
  it("offers Codex 0.5.0 and Claude 2.1.0 once, and closing it remembers the key", () => {
    const page = prompt([provider("codex", "0.5.0"), provider("claudeAgent", "2.1.0")]);
    expect(page.added).toHaveLength(1);
    expect(page.added[0]).toMatchObject({
      type: "warning",
      title: "Updates Available: 2 providers",
      description: "Install the update now or review provider settings.",
      timeout: 0,
      actionProps: { children: "Update" },
      data: { secondaryActionProps: { children: "Settings" }, hideCopyButton: true },
    });
    page.added[0]!.data!.onClose!();
    expect(page.dismissed()).toEqual(["claudeAgent:2.1.0|codex:0.5.0"]);
    page.setProviders([provider("codex", "0.5.0"), provider("claudeAgent", "2.1.0")]);
    expect(page.added).toHaveLength(1);
    page.dispose();
  });

  it("stays away for a dismissed set and comes back for a newer version", () => {
    const page = prompt([provider("codex", "0.5.0")], { dismissed: ["codex:0.5.0"] });
    expect(page.added).toHaveLength(0);
    page.setProviders([provider("codex", "0.6.0")]);
    expect(page.added.map((toast) => toast.title)).toEqual(["Update Available: Codex v0.6.0"]);
    page.dispose();
  });

  it("offers only Settings for programs that cannot update with one click", () => {
    const page = prompt([provider("codex", "0.5.0", null, false)]);
    expect(page.added[0]).toMatchObject({ description: "Codex can be updated from provider settings.", actionProps: { children: "Settings" } });
    expect(page.added[0]!.data!.secondaryActionProps).toBeUndefined();
    (page.added[0]!.actionProps!.onClick as () => void)();
    expect(page.opened).toEqual(["settings"]);
    expect(page.toasts.close).toHaveBeenCalledWith("toast-1");
    page.dispose();
  });

  it("runs the updates one after another and follows them to success in the same toast", async () => {
    const done = [provider("codex", "0.5.0", { status: "succeeded" }), provider("claudeAgent", "2.1.0", { status: "succeeded" })];
    const page = prompt([provider("codex", "0.5.0"), provider("claudeAgent", "2.1.0")], {
      answers: [Promise.resolve({ ok: true, providers: done }), Promise.resolve({ ok: true, providers: done })],
    });
    (page.added[0]!.actionProps!.onClick as () => void)();
    expect(page.updates[0]).toMatchObject({ type: "loading", title: "Updating providers" });
    await vi.waitFor(() => expect(page.updates).toHaveLength(2));
    expect(page.calls).toEqual(["primary codex", "primary claudeAgent"]);
    expect(page.updates[1]).toMatchObject({ type: "success", title: "Provider updates finished", data: { dismissAfterVisibleMs: 3_000 } });
    // once an update has started, a close records no dismissal
    expect(page.updates[1]!.data!.onClose).toBeUndefined();
    page.dispose();
  });

  it("shows the first failure's message", async () => {
    const page = prompt([provider("codex", "0.5.0")], { answers: [Promise.resolve({ ok: false, error: new Error("EACCES: permission denied") })] });
    (page.added[0]!.actionProps!.onClick as () => void)();
    await vi.waitFor(() => expect(page.updates).toHaveLength(2));
    expect(page.updates[1]).toMatchObject({ type: "error", title: "Provider update failed", description: "EACCES: permission denied", actionProps: { children: "Settings" } });
    page.dispose();
  });

  it("follows live provider state when an answer never comes", async () => {
    const page = prompt([provider("codex", "0.5.0")], { answers: [new Promise(() => undefined)] });
    (page.added[0]!.actionProps!.onClick as () => void)();
    page.setProviders([provider("codex", "0.5.0", { status: "running" })]);
    expect(page.updates.at(-1)).toMatchObject({ type: "loading", title: "Updating provider" });
    page.setProviders([provider("codex", "0.5.0", { status: "unchanged" })]);
    expect(page.updates.at(-1)).toMatchObject({ type: "warning", title: "Provider still needs an update" });
    page.dispose();
    expect(page.toasts.close).not.toHaveBeenCalled();
  });

  it("leads with the one offered program's mark and a download badge, a plain download icon without a mark, none for several", () => {
    const leading = (providers: ReadonlyArray<ServerProvider>) => {
      const page = prompt(providers);
      const icon = page.added[0]!.data?.leadingIcon as (() => unknown) | undefined;
      page.dispose();
      if (!icon) return null;
      const host = document.createElement("div");
      render(() => icon() as never, host);
      return host.firstElementChild;
    };
    const claude = leading([provider("claudeAgent", "2.1.0")])!;
    expect(claude.getAttribute("data-driver")).toBe("claudeAgent");
    // the mark and the badge's download arrow
    expect(claude.querySelectorAll("svg")).toHaveLength(2);
    const plain = leading([provider("opencode", "1.2.0")])!;
    expect(plain.tagName.toLowerCase()).toBe("svg");
    expect(plain.getAttribute("data-driver")).toBe("opencode");
    expect(leading([provider("codex", "0.5.0"), provider("claudeAgent", "2.1.0")])).toBeNull();
  });
});
