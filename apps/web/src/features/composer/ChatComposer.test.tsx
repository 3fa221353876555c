import { Atom, Registry, Result } from "@effect-atom/atom";
import type { ServerProvider } from "@kavri/contracts";
import { createSignal } from "solid-js";
import { render } from "solid-js/web";
import { beforeAll, afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from "vitest";
import type { PendingApproval } from "../timeline/activity/activityState.ts";
import { composerDraftStore } from "./drafts/composerDraftStore.ts";
import { ChatComposer } from "./ChatComposer.tsx";
import { ChatComposerPropsSource, type ChatComposerHandle } from "./chatComposerProps.ts";
import { standInClaudeProvider, standInComposerProps } from "./composerStandIn.ts";
import { LazyComposerPromptEditor } from "./editor/lazyPromptEditor.tsx";

// The chunk is loaded once for the file, so the view renders at once as it does after the idle preload (a static
// import would load it with the file, where no hook time limit applies).
beforeAll(() => LazyComposerPromptEditor.preload(), 60_000);

const provider = (enabled: boolean): ServerProvider =>
  standInClaudeProvider({
    enabled,
    models: [
      { slug: "claude-a", name: "Claude A", capabilities: null },
      { slug: "claude-b", name: "Claude B", capabilities: null },
    ],
    slashCommands: [{ name: "review-pr", description: "Review a pull request" }],
  });

let host: HTMLDivElement;
let dispose: (() => void) | undefined;
let threadCounter = 0;
beforeEach(() => {
  // jsdom has no layout observers; the model picker's list measures nothing here.
  globalThis.ResizeObserver ??= class {
    observe() {}
    unobserve() {}
    disconnect() {}
  } as unknown as typeof ResizeObserver;
  // jsdom scrolls no element; the picker's list settles its highlighted row into view with scrollTo.
  Element.prototype.scrollTo ??= function scrollTo() {} as typeof Element.prototype.scrollTo;
  // jsdom has no layout; the editor measures the caret when it takes focus.
  Range.prototype.getBoundingClientRect ??= () => new DOMRect();
  Range.prototype.getClientRects ??= () => [] as unknown as DOMRectList;
  host = document.createElement("div");
  document.body.append(host);
});
afterEach(() => {
  dispose?.();
  dispose = undefined;
  host.remove();
  document.body.innerHTML = "";
});

const mount = (
  overrides: {
    providers?: ServerProvider[];
    approval?: PendingApproval | null;
    prompt?: string;
    activities?: ReadonlyArray<unknown>;
    latestTurnId?: string | null;
    settings?: unknown;
    question?: { readonly multiSelect: boolean; readonly customAnswer: string } | null;
    preparingWorktree?: boolean;
    sendDisabledReason?: string | null;
    environmentUnavailable?: { readonly label: string | null; readonly connection: string } | null;
  } = {},
) => {
  const target = { environmentId: "env", threadId: `thread-${++threadCounter}` };
  composerDraftStore.setPrompt(target as never, overrides.prompt ?? "");
  const sent: unknown[] = [];
  const searches: unknown[] = [];
  const registry = Registry.make();
  const selected: Array<[string, string]> = [];
  const responses: Array<[string, string]> = [];
  const [approval, setApproval] = createSignal<PendingApproval | null>(overrides.approval ?? null);
  const composerRef: { current: ChatComposerHandle | null } = { current: null };
  const props = standInComposerProps({
    composerDraftTarget: target as never,
    activeThreadId: target.threadId,
    activeThread: { id: target.threadId, session: null } as never,
    get activePendingApproval() {
      return approval();
    },
    get pendingApprovals() {
      const current = approval();
      return current ? [current] : [];
    },
    providerStatuses: overrides.providers ?? [provider(true)],
    gitCwd: "/repo",
    composerRef,
    atomRegistry: registry,
    searchEntries: (request) => {
      searches.push(request);
      return Atom.make(Result.success({ entries: [{ path: "src/app.ts", kind: "file" }, { path: "apps", kind: "directory" }], truncated: false })) as never;
    },
    onSend: (event) => void sent.push(event),
    onProviderModelSelect: (instanceId, model) => void selected.push([instanceId, model]),
    onRespondToApproval: (requestId, decision) => void responses.push([requestId, decision]),
    activeThreadActivities: (overrides.activities ?? []) as never,
    ...(overrides.question
      ? {
          pendingUserInputs: [
            {
              requestId: "ask-1",
              createdAt: "",
              questions: [
                {
                  id: "q1",
                  header: "Sizes",
                  question: "Which sizes?",
                  multiSelect: overrides.question.multiSelect,
                  options: [
                    { label: "Small", description: "The small one" },
                    { label: "Large", description: "The large one" },
                  ],
                },
              ],
            },
          ] as never,
          activePendingProgress: {
            questionIndex: 0,
            isLastQuestion: true,
            canAdvance: false,
            customAnswer: overrides.question.customAnswer,
            activeQuestion: { id: "q1", multiSelect: overrides.question.multiSelect },
          } as never,
        }
      : {}),
    latestTurnId: overrides.latestTurnId ?? null,
    settings: overrides.settings ?? {},
    isPreparingWorktree: overrides.preparingWorktree ?? false,
    sendDisabledReason: overrides.sendDisabledReason ?? null,
    environmentUnavailable: overrides.environmentUnavailable ?? null,
  });
  dispose = render(() => <ChatComposer source={new ChatComposerPropsSource(props)} />, host);
  const handle = composerRef.current!;
  const editor = () => host.querySelector<HTMLElement>("[data-testid=composer-editor]")!;
  const menu = () => document.querySelector<HTMLElement>("[data-testid=composer-command-menu]");
  const typePrompt = async (text: string) => {
    composerDraftStore.setPrompt(target as never, text);
    handle.resetCursorState({ cursor: text.length, prompt: text, detectTrigger: true });
    await Promise.resolve();
    handle.focusAtEnd();
    await Promise.resolve();
  };
  const key = (name: string, init: KeyboardEventInit = {}) =>
    editor().dispatchEvent(new KeyboardEvent("keydown", { key: name, bubbles: true, cancelable: true, ...init }));
  return { target, sent, searches, selected, responses, handle, editor, menu, typePrompt, key, setApproval, prompt: () => composerDraftStore.getComposerDraft(target as never)?.prompt ?? "" };
};

const rowIds = () => [...document.querySelectorAll<HTMLElement>("[data-composer-item-id]")].map((row) => row.dataset.composerItemId);
const activeRow = () => document.querySelector<HTMLElement>("[data-composer-item-id][data-active=true]")?.dataset.composerItemId;

describe("ChatComposer", () => {
  it("a draft ending in an unfinished mention reopens the path menu; @ alone searches nothing", async () => {
    vi.useFakeTimers();
    try {
      const c = mount({ prompt: "look at @" });
      expect(c.menu()?.textContent).toContain("No matching files or folders.");
      vi.advanceTimersByTime(500);
      expect(c.searches).toEqual([]);
      await c.typePrompt("look at @ap");
      expect(c.menu()?.textContent).toContain("Searching workspace files...");
      vi.advanceTimersByTime(120);
      expect(c.searches).toEqual([{ environmentId: "env", input: { cwd: "/repo", query: "ap", limit: 80 } }]);
      expect(rowIds()).toEqual(["path:file:src/app.ts", "path:directory:apps"]);
    } finally {
      vi.useRealTimers();
    }
  });

  it("arrow keys move a highlight the composer owns; Enter picks a path as a link plus one space", async () => {
    const c = mount();
    await c.typePrompt("see @ap");
    await new Promise((resolve) => setTimeout(resolve, 150));
    expect(activeRow()).toBe("path:file:src/app.ts");
    c.key("ArrowUp");
    expect(activeRow()).toBe("path:directory:apps");
    c.key("ArrowDown");
    expect(activeRow()).toBe("path:file:src/app.ts");
    c.key("Enter");
    expect(c.prompt()).toBe("see [app.ts](src/app.ts) ");
    expect(c.sent).toEqual([]);
    await vi.waitFor(() => expect(c.menu()).toBeNull());
  });

  it("the pointer over a row of the command list moves the composer's highlight, and a click picks it", async () => {
    const c = mount();
    await c.typePrompt("/");
    expect(activeRow()).toBe("slash:model");
    const row = document.querySelector<HTMLElement>("[data-composer-item-id='provider-slash-command:claudeAgent:review-pr']")!;
    expect(row.closest("[data-slot=autocomplete-list]")).not.toBeNull();
    row.dispatchEvent(new MouseEvent("mousemove", { bubbles: true }));
    expect(activeRow()).toBe("provider-slash-command:claudeAgent:review-pr");
    expect(row.className).toContain("bg-accent!");
    row.click();
    expect(c.prompt()).toBe("/review-pr ");
  });

  it("/ lists /model under Built-in and the provider's commands; /model clears the text and opens the picker", async () => {
    const c = mount();
    await c.typePrompt("/");
    expect([...document.querySelectorAll("[role=group]")].map((group) => group.getAttribute("aria-label"))).toEqual(["Built-in", "Provider"]);
    expect(rowIds()).toEqual(["slash:model", "provider-slash-command:claudeAgent:review-pr"]);
    await c.typePrompt("/mo");
    expect(document.querySelectorAll("[role=group][aria-label]").length).toBe(0);
    c.key("Enter");
    expect(c.prompt()).toBe("");
    // the search field takes focus once the opened panel has painted: waited for, not timed
    await vi.waitFor(() => {
      expect(c.handle.isModelPickerOpen()).toBe(true);
      expect(document.activeElement?.getAttribute("aria-label")).toBe("Search models");
    });
  });

  it("with every provider disabled: no provider button, the placeholder asks for one, Enter sends nothing", async () => {
    const c = mount({ providers: [provider(false)], prompt: "hello" });
    expect(host.querySelector("[data-chat-provider-unavailable=true]")?.textContent).toContain("No provider available");
    expect(c.editor().getAttribute("aria-placeholder")).toBe("Enable a provider in Settings to send a message");
    c.key("Enter");
    expect(c.sent).toEqual([]);
    expect(c.handle.getSendContext().providerAvailable).toBe(false);
  });

  it("Enter submits through onSend, also with an open menu that has no items; Shift+Enter does not", async () => {
    const c = mount({ prompt: "hello" });
    c.key("Enter", { shiftKey: true });
    expect(c.sent).toHaveLength(0);
    c.key("Enter");
    expect(c.sent).toHaveLength(1);
    await c.typePrompt("/zzz");
    c.key("Enter");
    expect(c.sent).toHaveLength(2);
    expect(c.handle.getSendContext()).toMatchObject({ prompt: "/zzz", selectedModel: "claude-a", selectedProvider: "claudeAgent", providerAvailable: true });
  });

  it("Enter while the messages load waits, unless the environment is not connected: that send goes on to say so", async () => {
    const offline = { label: "vm", connection: "revoked" };
    const cases = [
      { name: "loading", sendDisabledReason: "Messages loading", environmentUnavailable: null, providers: [provider(true)], sent: 0 },
      { name: "loading, not connected", sendDisabledReason: "Messages loading", environmentUnavailable: offline, providers: [provider(true)], sent: 1 },
      { name: "providers unknown, not connected", sendDisabledReason: null, environmentUnavailable: offline, providers: [], sent: 1 },
    ];
    for (const k of cases) {
      const c = mount({ prompt: "Still there?", sendDisabledReason: k.sendDisabledReason, environmentUnavailable: k.environmentUnavailable, providers: k.providers });
      c.key("Enter");
      expect(c.sent, k.name).toHaveLength(k.sent);
      dispose?.();
      dispose = undefined;
    }
  });

  it("a pending approval empties and disables the editor, shows its detail as placeholder and opens no menu", async () => {
    const c = mount({ prompt: "/mo" });
    expect(c.menu()).not.toBeNull();
    c.setApproval({ requestId: "req" as never, requestKind: "command", createdAt: "", detail: "rm -rf build" });
    await Promise.resolve();
    expect(c.menu()).toBeNull();
    expect(c.editor().getAttribute("contenteditable")).toBe("false");
    expect(c.editor().getAttribute("aria-placeholder")).toBe("rm -rf build");
    expect(c.editor().textContent).toBe("");
    expect(host.textContent).toContain("Approve once");
    c.setApproval({ requestId: "req" as never, requestKind: "command", createdAt: "" });
    expect(host.querySelector(".composer-editor-surface")?.textContent).toBe("Resolve this approval request to continue");
  });

  // Whatever a request's tool input holds, the composer shows the request and its answers.
  it.each<[string, Partial<PendingApproval>, string, string]>([
    [
      "a preview tool with a URL, filed under reads by its name",
      { requestKind: "file-read", requestType: "file_read_approval", toolName: "mcp__kavricode-code__preview_navigate", toolInput: { url: "http://127.0.0.1:4100/page.html" } },
      "kavricode-code preview_navigate approval requested",
      "kavricode-code preview_navigate http://127.0.0.1:4100/page.html",
    ],
    [
      "a read whose input holds no path",
      { requestKind: "file-read", toolName: "Read", toolInput: { offset: 3 }, detail: "Read: {\"offset\":3}" },
      "File-read approval requested",
      "Read: {\"offset\":3}",
    ],
    ["a change whose path is a number", { requestKind: "file-change", toolName: "Edit", toolInput: { file_path: 7, new_string: "x" } }, "File-change approval requested", "Resolve this approval request to continue"],
    [
      "an MCP tool with nested members and nothing telling",
      { requestKind: "command", requestType: "dynamic_tool_call", toolName: "mcp__x__act", toolInput: { target: { port: 1 }, tabId: null } },
      "x act approval requested",
      "x act",
    ],
  ])("renders an approval of %s with its answers", async (_name, patch, summary, placeholder) => {
    const c = mount({ approval: { requestId: "req" as never, createdAt: "", requestKind: "command", ...patch } as PendingApproval });
    expect(host.querySelector("[data-testid=pending-approval-summary]")?.textContent).toBe(summary);
    expect(c.editor().getAttribute("aria-placeholder")).toBe(placeholder);
    const decline = [...host.querySelectorAll("button")].find((button) => button.textContent === "Decline")!;
    decline.click();
    expect(c.responses).toEqual([["req", "decline"]]);
  });

  it("a request the panel cannot show still leaves its answers", async () => {
    const broken = {
      requestId: "req",
      requestKind: "command",
      createdAt: "",
      get detail(): string {
        throw new Error("unreadable detail");
      },
    } as unknown as PendingApproval;
    const errors = vi.spyOn(console, "error").mockImplementation(() => undefined);
    onTestFinished(() => errors.mockRestore());
    const c = mount({ approval: broken });
    expect(host.querySelector("[data-safe-boundary-fallback='Pending approval']")?.textContent).toContain("Couldn't show this request.");
    [...host.querySelectorAll("button")].find((button) => button.textContent === "Cancel turn")!.click();
    expect(c.responses).toEqual([["req", "cancel"]]);
  });

  it("the footer's right side reads the context meter, then the worktree note, then the send button", async () => {
    mount({ preparingWorktree: true, activities: [{ id: "a1", kind: "context-window.updated", tone: "info", summary: "", createdAt: "", payload: { usedTokens: 1200, maxTokens: 200000 } }] });
    const right = host.querySelector("[data-chat-composer-actions=right]")!;
    const parts = [...right.children].map((child) => child.getAttribute("data-testid") ?? child.getAttribute("data-composer-primary-actions") ?? child.textContent);
    expect(parts.slice(0, 2)).toEqual(["composer-context-window-meter", "Preparing worktree..."]);
    expect(parts).toHaveLength(3);
  });

  it("choosing a model in the footer picker reports the instance and model and closes the picker", async () => {
    // jsdom's elements cannot scroll; the arrow key scrolls the highlighted row into view.
    Object.defineProperty(HTMLElement.prototype, "scrollTo", { configurable: true, value: () => undefined });
    onTestFinished(() => {
      Reflect.deleteProperty(HTMLElement.prototype, "scrollTo");
    });
    const c = mount();
    const trigger = host.querySelector<HTMLButtonElement>("[data-testid=composer-model-select]")!;
    expect(trigger.textContent).toContain("Claude A");
    trigger.click();
    // jsdom lays out nothing, so the list draws no rows: the search field's keys drive the pick.
    const search = await vi.waitFor(() => {
      const found = document.querySelector<HTMLInputElement>("[data-testid=model-picker-search]");
      if (found === null) throw new Error("picker not open");
      return found;
    });
    // the row's id is its key after the panel's own prefix
    expect(search.getAttribute("aria-activedescendant")).toMatch(/^model-picker-.+-model:6:claudeclaude-a$/);
    search.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowDown", bubbles: true }));
    search.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
    expect(c.selected).toEqual([["claude", "claude-b"]]);
    await vi.waitFor(() => expect(document.querySelector("[data-model-picker-content]")).toBeNull());
  });

  describe("the predicted next prompt", () => {
    const suggestion = (turnId: string) => ({
      id: "activity-suggestion",
      kind: "prompt.suggestion",
      tone: "info",
      summary: "Suggestion",
      payload: { suggestion: "  run the tests  ", turnId },
      turnId,
      sequence: 4,
      createdAt: "2026-01-01T10:00:00.000Z",
    });

    it("is the placeholder of an empty composer, and Tab makes it the prompt", async () => {
      const c = mount({ activities: [suggestion("turn-1")], latestTurnId: "turn-1", settings: { promptSuggestionsEnabled: true } });
      expect(c.editor().getAttribute("aria-placeholder")).toBe("run the tests  ⇥");
      c.key("Tab");
      expect(c.prompt()).toBe("run the tests");
      expect(c.sent).toEqual([]);
    });

    it.each([
      ["the composer holds text", { prompt: "hi", latestTurnId: "turn-1", settings: { promptSuggestionsEnabled: true } }],
      ["suggestions are turned off", { latestTurnId: "turn-1", settings: { promptSuggestionsEnabled: false } }],
      ["it belongs to an older turn", { latestTurnId: "turn-2", settings: { promptSuggestionsEnabled: true } }],
    ])("is not offered when %s", async (_name, overrides) => {
      const c = mount({ activities: [suggestion("turn-1")], ...overrides });
      expect(c.editor().getAttribute("aria-placeholder")).not.toContain("run the tests");
      c.key("Tab");
      expect(c.prompt()).toBe((overrides as { prompt?: string }).prompt ?? "");
    });
  });

  describe("on a narrow screen", () => {
    beforeEach(() => {
      const matchMedia = window.matchMedia;
      window.matchMedia = ((query: string) =>
        ({ matches: query === "(max-width: 639px)", media: query, addEventListener() {}, removeEventListener() {} }) as unknown as MediaQueryList) as typeof window.matchMedia;
      onTestFinished(() => {
        window.matchMedia = matchMedia;
      });
    });

    it("the collapsed composer shows a pending approval with its answers, which do not expand it", async () => {
      const c = mount({ approval: { requestId: "req" as never, requestKind: "command", createdAt: "", detail: "npm test" } });
      const surface = host.querySelector("[data-testid=chat-composer]")!;
      expect(surface.getAttribute("data-chat-composer-mobile-collapsed")).toBe("true");
      const band = surface.querySelector("[data-chat-composer-collapsed-controls=true]")!;
      expect(band.textContent).toContain("Command approval requested");
      expect(band.textContent).toContain("npm test");
      const approve = [...band.querySelectorAll("button")].find((button) => button.textContent === "Approve once")!;
      approve.focus();
      approve.click();
      expect(c.responses).toEqual([["req", "accept"]]);
      expect(surface.getAttribute("data-chat-composer-mobile-collapsed")).toBe("true");
      expect(surface.querySelector("[aria-label='Expand composer']")).toBeNull();
    });

    it.each([
      ["a multi-choice question offers the compact answer actions", true, "", "Write custom answer"],
      ["a single-choice question shows the typed answer and no actions", false, "Medium", "Medium"],
    ])("%s", async (_name, multiSelect, customAnswer, rowText) => {
      mount({ question: { multiSelect, customAnswer } });
      const surface = host.querySelector("[data-testid=chat-composer]")!;
      const band = surface.querySelector("[data-chat-composer-collapsed-controls=true]")!;
      expect(band.textContent).toContain("Which sizes?");
      const compact = band.querySelector("[data-chat-composer-mobile-pending-compact=true]")!;
      const answer = compact.querySelector<HTMLButtonElement>("[aria-label='Write custom answer']")!;
      expect(answer.textContent).toBe(rowText);
      expect(compact.querySelector("[data-composer-primary-actions=pending]") !== null).toBe(multiSelect);
      answer.click();
      expect(surface.getAttribute("data-chat-composer-mobile-collapsed")).toBe("false");
      // expanded with the question still pending: the answer actions float at the editor's corner, the footer gives way
      expect(surface.querySelector("[data-chat-composer-mobile-pending-actions=true]")).not.toBeNull();
      expect(surface.querySelector("[data-chat-composer-footer=true]")).toBeNull();
    });

    it("without anything pending it collapses to a prompt row that expands on a tap", async () => {
      mount({ prompt: "draft text" });
      const surface = host.querySelector("[data-testid=chat-composer]")!;
      const row = surface.querySelector<HTMLButtonElement>("[aria-label='Expand composer']")!;
      expect(row.textContent).toBe("draft text");
      row.click();
      expect(surface.getAttribute("data-chat-composer-mobile-collapsed")).toBe("false");
    });
  });
});

