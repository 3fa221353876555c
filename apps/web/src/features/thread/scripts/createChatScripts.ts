// The thread view's project scripts: running one in the thread's terminal drawer (remembered as the project's last
// run, its preview opened when it asks for that), the project's last-run script, and opening a script's preview
// address in a browser tab of the thread.
import { isAtomCommandInterrupted, squashAtomCommandFailure, type ScopedThreadRef } from "@kavri/client-runtime";
import type { ProjectScript } from "@kavri/contracts";
import { Exit } from "effect";
import { createMemo, type Accessor } from "solid-js";
import { createClientSetting, updateClientSettings } from "../../../state/settingsAccessors.ts";
import { settingsStore } from "../../../state/clientSettingsStore.ts";
import { rememberLastInvokedScript, scriptPreviewUrl, shouldAutoOpenScriptPreview } from "./projectScripts.logic.ts";
import type { ProjectScriptRunOptions } from "../createChatTerminals.tsx";

export interface ChatScriptsInput {
  /** The shown thread, when the server knows it (a preview tab belongs to a server thread). */
  readonly activeThreadRef: Accessor<ScopedThreadRef | null>;
  readonly activeProjectId: Accessor<string | null>;
  /**
   * Runs the command in the thread's drawer (the active terminal when idle, else a new one): null when there is no
   * thread or project to run it for, else whether the terminal took the command.
   */
  readonly runInTerminal: (script: ProjectScript, options: ProjectScriptRunOptions) => Promise<boolean> | null;
  readonly previewSupported: Accessor<boolean>;
  /** Opens a preview session of the thread at the address; its tab id on success. */
  readonly openPreview: (thread: ScopedThreadRef, url: string) => Promise<Exit.Exit<{ readonly tabId: string }, unknown>>;
  /** Shows the thread's browser tab in the right panel. */
  readonly showPreviewTab: (tabId: string) => void;
  readonly errorToast: (title: string, description: string) => void;
}

export function createChatScripts(input: ChatScriptsInput) {
  const lastInvokedScriptByProjectId = createClientSetting((settings) => settings.lastInvokedScriptByProjectId ?? {});
  const preferredScriptId = createMemo(() => {
    const projectId = input.activeProjectId();
    return projectId === null ? null : (lastInvokedScriptByProjectId()[projectId] ?? null);
  });

  const openScriptPreview = async (script: ProjectScript): Promise<void> => {
    const thread = input.activeThreadRef();
    const url = scriptPreviewUrl(script);
    if (!thread || url === null || !input.previewSupported()) return;
    const exit = await input.openPreview(thread, url);
    if (Exit.isSuccess(exit)) return input.showPreviewTab(exit.value.tabId);
    if (isAtomCommandInterrupted(exit)) return;
    const error = squashAtomCommandFailure(exit.cause);
    input.errorToast(`Could not open the preview for "${script.name}"`, error instanceof Error && error.message !== "" ? error.message : `The preview could not open ${url}.`);
  };

  const runProjectScript = (script: ProjectScript, options: ProjectScriptRunOptions = {}) => {
    const projectId = input.activeProjectId();
    const started = input.runInTerminal(script, options);
    if (started === null) return;
    if (options.rememberAsLastInvoked !== false && projectId !== null) {
      const current = settingsStore.getClientSettings().lastInvokedScriptByProjectId ?? {};
      const next = rememberLastInvokedScript(current, projectId, script.id);
      if (next !== current) updateClientSettings({ lastInvokedScriptByProjectId: next });
    }
    void started.then((ran) => {
      if (ran && shouldAutoOpenScriptPreview(script, input.previewSupported())) void openScriptPreview(script);
    });
  };

  return {
    lastInvokedScriptByProjectId,
    preferredScriptId,
    runProjectScript,
    scriptPreviewAvailable: input.previewSupported,
    openScriptPreview,
  };
}

export type ChatScripts = ReturnType<typeof createChatScripts>;
