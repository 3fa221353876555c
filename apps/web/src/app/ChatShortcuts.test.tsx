import type { ResolvedKeybindingRule } from "@kavri/contracts";
import { compileResolvedKeybindingsConfig } from "@kavri/shared/keybindings";
import { cleanup, render } from "@solidjs/testing-library";
import { createRoot, createSignal } from "solid-js";
import { afterEach, describe, expect, it, vi } from "vitest";
import { rightPanelStore, openBrowser } from "../features/rightPanel/index.ts";
import { terminalUiStateStore } from "../features/terminal/index.ts";
import { PREVIEW_ACTION_EVENT } from "../features/preview/previewChrome.logic.ts";
import { ChatShortcuts } from "./ChatShortcuts.tsx";
import { createRouteShortcutContext, type RouteShortcutContext } from "./routeShortcutContext.ts";

const thread = { environmentId: "env-1", threadId: "t1" };
const other = { environmentId: "env-1", threadId: "t2" };

afterEach(() => {
  cleanup();
  terminalUiStateStore().setTerminalOpen(thread as never, false);
  rightPanelStore().removeThread(thread as never);
});

describe("the route's shortcut context", () => {
  it("follows the routed server thread's terminal drawer and whether its panel shows the browser", () => {
    createRoot((dispose) => {
      const [ref, setRef] = createSignal<typeof thread | null>(thread);
      const context = createRouteShortcutContext(ref);
      expect([context.terminalOpen(), context.previewOpen()]).toEqual([false, false]);

      terminalUiStateStore().setTerminalOpen(thread as never, true);
      rightPanelStore().update(thread as never, (state) => openBrowser(state, "tab-1"));
      expect([context.terminalOpen(), context.previewOpen()]).toEqual([true, true]);

      // another thread's route, and a draft route (no server thread), see neither
      setRef(other);
      expect([context.terminalOpen(), context.previewOpen()]).toEqual([false, false]);
      setRef(null);
      expect([context.terminalOpen(), context.previewOpen()]).toEqual([false, false]);
      dispose();
    });
  });
});

const rules = (config: ReadonlyArray<{ key: string; command: string; when?: string }>): ReadonlyArray<ResolvedKeybindingRule> =>
  compileResolvedKeybindingsConfig(config as never);

const press = (init: KeyboardEventInit) => window.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init }));

const mount = (keybindings: ReadonlyArray<ResolvedKeybindingRule>, route: RouteShortcutContext) => {
  const handleNewThread = vi.fn(async () => undefined);
  const actions: string[] = [];
  const onAction = (event: Event) => actions.push(String((event as CustomEvent).detail));
  window.addEventListener(PREVIEW_ACTION_EVENT, onAction);
  render(() => (
    <ChatShortcuts
      keybindings={() => keybindings}
      route={route}
      newThreadContext={() => ({ activeThread: undefined, activeDraftThread: null, defaultProjectRef: { environmentId: "env-1", projectId: "p1" } as never, handleNewThread })}
      projectGroupCount={() => 1}
      selection={null}
      openNewThreadIn={() => undefined}
    />
  ));
  return { handleNewThread, actions, stop: () => window.removeEventListener(PREVIEW_ACTION_EVENT, onAction) };
};

describe("the chat shortcuts", () => {
  it("fire a binding whose condition names an open terminal or an open preview only while the route's thread has one", async () => {
    const [terminalOpen, setTerminalOpen] = createSignal(false);
    const [previewOpen, setPreviewOpen] = createSignal(false);
    const route: RouteShortcutContext = { serverThreadRef: () => thread as never, terminalOpen, previewOpen };
    const { handleNewThread, stop } = mount(
      rules([
        { key: "ctrl+shift+y", command: "chat.newLocal", when: "terminalOpen" },
        { key: "ctrl+shift+u", command: "preview.toggle", when: "previewOpen" },
      ]),
      route,
    );
    const pressBoth = () => [press({ key: "Y", code: "KeyY", ctrlKey: true, shiftKey: true }), press({ key: "U", code: "KeyU", ctrlKey: true, shiftKey: true })];
    // dispatchEvent answers false once a handler took the key
    expect(pressBoth()).toEqual([true, true]);
    await Promise.resolve();
    expect(handleNewThread).not.toHaveBeenCalled();

    setTerminalOpen(true);
    setPreviewOpen(true);
    expect(pressBoth()).toEqual([false, false]);
    await expect.poll(() => handleNewThread.mock.calls.length).toBe(1);
    stop();
  });

  it("leave the preview toggle alone without a server thread on the route", () => {
    const route: RouteShortcutContext = { serverThreadRef: () => null, terminalOpen: () => false, previewOpen: () => false };
    const { actions, stop } = mount(rules([{ key: "ctrl+shift+j", command: "preview.toggle" }]), route);
    const event = new KeyboardEvent("keydown", { key: "J", code: "KeyJ", ctrlKey: true, shiftKey: true, cancelable: true });
    window.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(false);
    expect(actions).toEqual([]);
    stop();
  });
});
