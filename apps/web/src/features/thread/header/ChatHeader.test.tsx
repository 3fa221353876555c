import { cleanup, fireEvent, render, screen, waitFor } from "@solidjs/testing-library";
import { createSignal } from "solid-js";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ChatHeader, type ChatHeaderProps } from "./ChatHeader.tsx";
import type { CommandOutcome } from "./commandOutcome.ts";

afterEach(cleanup);

// No project: the header's own parts only (title, rename, menu), without the git and editor controls.
const setup = (rename: (title: string) => Promise<CommandOutcome<unknown>> = async () => ({ kind: "ok", value: null }), isServerThread = true) => {
  const [threadId, setThreadId] = createSignal("t1");
  const [title, setTitle] = createSignal("Old title");
  const [renameRequest, setRenameRequest] = createSignal(0);
  const calls = { rename: vi.fn(rename), warning: vi.fn(), error: vi.fn(), menu: vi.fn() };
  const props = {
    activeThreadEnvironmentId: "env",
    get activeThreadId() {
      return threadId();
    },
    get activeThreadTitle() {
      return title();
    },
    isServerThread,
    activeProjectName: undefined,
    activeProjectCwd: null,
    openInCwd: null,
    gitCwd: null,
    keybindings: [],
    availableEditors: [],
    primaryEnvironmentId: "env",
    rightPanelOpen: false,
    get renameRequest() {
      return renameRequest();
    },
    onNewThreadInProject: () => undefined,
    onOpenThreadMenu: calls.menu,
    rename: calls.rename,
    openInEditor: () => undefined,
    openFile: async () => null,
    persistThreadBranch: () => undefined,
    toasts: { add: () => "", update: () => undefined, close: () => undefined },
    warningToast: calls.warning,
    errorToast: calls.error,
  } satisfies ChatHeaderProps;
  render(() => <ChatHeader {...props} />);
  const startRename = async () => {
    setRenameRequest((count) => count + 1);
    return (await screen.findByLabelText("Thread title")) as HTMLInputElement;
  };
  return { calls, startRename, setThreadId, setTitle };
};

describe("inline rename", () => {
  it("Enter sends the trimmed title once; the blur that follows sends nothing more", async () => {
    const { calls, startRename } = setup();
    const field = await startRename();
    field.value = "  New title  ";
    fireEvent.keyDown(field, { key: "Enter" });
    fireEvent.blur(field);
    await waitFor(() => expect(calls.rename).toHaveBeenCalledTimes(1));
    expect(calls.rename).toHaveBeenCalledWith("New title");
    expect(screen.queryByLabelText("Thread title")).toBeNull();
  });

  it.each([
    ["blank text warns and sends nothing", "   ", 0, 1],
    ["the unchanged title sends nothing", " Old title ", 0, 0],
  ])("%s", async (_name, text, renames, warnings) => {
    const { calls, startRename } = setup();
    const field = await startRename();
    field.value = text;
    fireEvent.blur(field);
    await waitFor(() => expect(screen.queryByLabelText("Thread title")).toBeNull());
    expect(calls.rename).toHaveBeenCalledTimes(renames);
    expect(calls.warning).toHaveBeenCalledTimes(warnings);
    if (warnings) expect(calls.warning).toHaveBeenCalledWith("Thread title cannot be empty");
  });

  it("Escape drops the edit; a failed rename shows its error; an interrupted one shows nothing", async () => {
    const outcomes: Array<CommandOutcome<unknown>> = [{ kind: "failed", error: new Error("refused"), message: "refused" }, { kind: "interrupted" }];
    const { calls, startRename } = setup(async () => outcomes.shift()!);
    let field = await startRename();
    fireEvent.keyDown(field, { key: "Escape" });
    fireEvent.blur(field);
    expect(calls.rename).not.toHaveBeenCalled();
    for (const _ of [0, 1]) {
      field = await startRename();
      field.value = "Another";
      fireEvent.keyDown(field, { key: "Enter" });
      await waitFor(() => expect(screen.queryByLabelText("Thread title")).toBeNull());
    }
    await waitFor(() => expect(calls.rename).toHaveBeenCalledTimes(2));
    expect(calls.error).toHaveBeenCalledTimes(1);
    expect(calls.error).toHaveBeenCalledWith("Failed to rename thread", "refused");
  });

  it("showing another thread drops the edit without sending; returning shows the title", async () => {
    const { calls, startRename, setThreadId, setTitle } = setup();
    const field = await startRename();
    field.value = "Typed";
    setThreadId("t2");
    setTitle("Second");
    await waitFor(() => expect(screen.queryByLabelText("Thread title")).toBeNull());
    setThreadId("t1");
    setTitle("Old title");
    expect(screen.getByTestId("thread-actions").textContent).toContain("Old title");
    expect(calls.rename).not.toHaveBeenCalled();
  });
});

describe("the thread menu", () => {
  it("opens from the title and from a secondary click on the header, not for a draft", async () => {
    const { calls } = setup();
    fireEvent.click(screen.getByTestId("thread-actions"));
    fireEvent.contextMenu(screen.getByTestId("thread-title"), { clientX: 40, clientY: 20 });
    expect(calls.menu).toHaveBeenCalledTimes(2);
    expect(calls.menu).toHaveBeenLastCalledWith({ x: 40, y: 20 });
    cleanup();
    const draft = setup(undefined, false);
    expect(screen.queryByTestId("thread-actions")).toBeNull();
    fireEvent.contextMenu(screen.getByTestId("thread-title"));
    expect(draft.calls.menu).not.toHaveBeenCalled();
  });
});
