import type { ProjectScript } from "@kavri/contracts";
import { Cause, Exit } from "effect";
import { createRoot } from "solid-js";
import { describe, expect, it, vi } from "vitest";
import { settingsStore } from "../../../state/clientSettingsStore.ts";
import { createChatScripts, type ChatScriptsInput } from "./createChatScripts.ts";

const thread = { environmentId: "env-1", threadId: "t1" } as never;
const dev: ProjectScript = { id: "dev", name: "Dev server", command: "npm run dev", icon: "play", runOnWorktreeCreate: false, previewUrl: " http://localhost:5173/ ", autoOpenPreview: true };
const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

const setup = (overrides: Partial<ChatScriptsInput> = {}) => {
  const input: ChatScriptsInput = {
    activeThreadRef: () => thread,
    activeProjectId: () => "p1",
    runInTerminal: vi.fn(() => Promise.resolve(true)),
    previewSupported: () => true,
    openPreview: vi.fn(async () => Exit.succeed({ tabId: "tab_1" })),
    showPreviewTab: vi.fn(),
    errorToast: vi.fn(),
    ...overrides,
  };
  let scripts!: ReturnType<typeof createChatScripts>;
  createRoot(() => (scripts = createChatScripts(input)));
  return { input, scripts };
};

describe("createChatScripts", () => {
  it("runs a script, remembers it for the project, and opens its preview once the terminal took it", async () => {
    const { input, scripts } = setup();
    scripts.runProjectScript(dev);
    expect(input.runInTerminal).toHaveBeenCalledWith(dev, {});
    expect(settingsStore.getClientSettings().lastInvokedScriptByProjectId?.["p1"]).toBe("dev");
    await flush();
    expect(input.openPreview).toHaveBeenCalledWith(thread, "http://localhost:5173/");
    expect(input.showPreviewTab).toHaveBeenCalledWith("tab_1");
  });

  it.each([
    { name: "the terminal refused it", overrides: { runInTerminal: () => Promise.resolve(false) } },
    { name: "the in-app preview is missing", overrides: { previewSupported: () => false } },
  ])("opens no preview when $name", async ({ overrides }) => {
    const { input, scripts } = setup(overrides);
    scripts.runProjectScript(dev);
    await flush();
    expect(input.openPreview).not.toHaveBeenCalled();
  });

  it("toasts a preview that fails to open, with the error or the address", async () => {
    const { input, scripts } = setup({ openPreview: vi.fn(async () => Exit.failCause(Cause.fail(new Error("Invalid preview URL (parse; input length 3).")))) });
    await scripts.openScriptPreview(dev);
    expect(input.errorToast).toHaveBeenCalledWith('Could not open the preview for "Dev server"', "Invalid preview URL (parse; input length 3).");
    const silent = setup({ openPreview: vi.fn(async () => Exit.failCause(Cause.fail({}))) });
    await silent.scripts.openScriptPreview(dev);
    expect(silent.input.errorToast).toHaveBeenCalledWith('Could not open the preview for "Dev server"', "The preview could not open http://localhost:5173/.");
    expect(input.showPreviewTab).not.toHaveBeenCalled();
  });
});
