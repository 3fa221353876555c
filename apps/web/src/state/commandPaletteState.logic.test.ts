import { afterEach, describe, expect, it } from "vitest";
import {
  actionForOpenDetail,
  INITIAL_COMMAND_PALETTE_UI_STATE as CLOSED,
  isCommandPaletteOpen,
  onOpenCommandPalette,
  openCommandPalette,
  overlayModeForCommand,
  reduceCommandPaletteUiState as reduce,
  type CommandPaletteUiAction,
  type CommandPaletteUiState,
} from "./commandPaletteState.logic.ts";

const addProject = { kind: "add-project" } as const;
const state = (open: boolean, mode: CommandPaletteUiState["mode"], openIntent: CommandPaletteUiState["openIntent"] = null): CommandPaletteUiState => ({
  open,
  mode,
  openIntent,
});

describe("the overlay reducer", () => {
  const cases: ReadonlyArray<[string, CommandPaletteUiState, CommandPaletteUiAction, CommandPaletteUiState]> = [
    ["opening keeps a pending intent", state(false, "command", addProject), { _tag: "SetOpen", open: true }, state(true, "command", addProject)],
    ["opening from another mode shows the palette", state(true, "files"), { _tag: "SetOpen", open: true }, state(true, "command")],
    ["closing drops the intent and the mode", state(true, "content", addProject), { _tag: "SetOpen", open: false }, CLOSED],
    ["a mode's toggle from the palette switches and drops the intent", state(true, "command", addProject), { _tag: "ToggleMode", mode: "files" }, state(true, "files")],
    ["the same toggle again closes and resets the mode", state(true, "files"), { _tag: "ToggleMode", mode: "files" }, CLOSED],
    ["a toggle while closed opens that mode", CLOSED, { _tag: "ToggleMode", mode: "content" }, state(true, "content")],
    ["the palette toggle closes the open palette", state(true, "command"), { _tag: "ToggleMode", mode: "command" }, CLOSED],
    ["a closed overlay in a stale mode opens on toggle", state(false, "files"), { _tag: "ToggleMode", mode: "files" }, state(true, "files")],
    ["add-project opens the palette with its intent", state(true, "content"), { _tag: "OpenAddProject" }, state(true, "command", addProject)],
    ["new-thread-in opens the palette with its intent", CLOSED, { _tag: "OpenNewThreadIn" }, state(true, "command", { kind: "new-thread-in" })],
    ["clearing the intent keeps the rest", state(true, "command", addProject), { _tag: "ClearOpenIntent" }, state(true, "command")],
  ];
  it.each(cases)("%s", (_name, before, action, after) => {
    expect(reduce(before, action)).toEqual(after);
  });

  it("returns the very same state when there is no intent to clear", () => {
    const open = state(true, "command");
    expect(reduce(open, { _tag: "ClearOpenIntent" })).toBe(open);
  });
});

describe("the open bus", () => {
  const stops: Array<() => void> = [];
  afterEach(() => {
    for (const stop of stops.splice(0)) stop();
    document.body.innerHTML = "";
  });

  it("delivers an empty record without a detail and the detail when given, until stopped", () => {
    const seen: unknown[] = [];
    const stop = onOpenCommandPalette((detail) => seen.push(detail));
    openCommandPalette();
    openCommandPalette({ open: "add-project" });
    stop();
    openCommandPalette({ open: "new-thread-in" });
    expect(seen).toEqual([{}, { open: "add-project" }]);
  });

  it("maps each detail to its action", () => {
    expect(actionForOpenDetail({})).toEqual({ _tag: "SetOpen", open: true });
    expect(actionForOpenDetail({ open: "add-project" })).toEqual({ _tag: "OpenAddProject" });
    expect(actionForOpenDetail({ open: "new-thread-in" })).toEqual({ _tag: "OpenNewThreadIn" });
    // an opened palette without a detail shows the command mode with no intent
    expect(reduce(CLOSED, actionForOpenDetail({}))).toEqual(state(true, "command"));
  });

  it("knows the palette is open only while its dialog is in the page", () => {
    expect(isCommandPaletteOpen()).toBe(false);
    const popup = document.createElement("div");
    popup.setAttribute("data-command-palette", "true");
    document.body.append(popup);
    expect(isCommandPaletteOpen()).toBe(true);
    popup.remove();
    expect(isCommandPaletteOpen()).toBe(false);
  });

  it("maps only the three overlay commands to modes", () => {
    expect(["commandPalette.toggle", "filePicker.toggle", "projectSearch.toggle", "chat.new", null].map(overlayModeForCommand)).toEqual([
      "command",
      "files",
      "content",
      null,
      null,
    ]);
  });
});
