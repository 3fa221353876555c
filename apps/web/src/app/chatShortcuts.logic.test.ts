import { expect, test } from "vitest";
import { decideChatShortcut, type ChatShortcutInput } from "./chatShortcuts.logic.ts";

const base: ChatShortcutInput = { key: "n", defaultPrevented: false, paletteOpen: false, command: "chat.new", hasSelection: false, projectGroupCount: 1 };

test.each<[string, Partial<ChatShortcutInput>, string]>([
  ["Mod+N with one project group starts a thread at once", {}, "new-thread"],
  ["Mod+N with no project starts from the context (which may have none)", { projectGroupCount: 0 }, "new-thread"],
  ["Mod+N with two project groups asks for the project", { projectGroupCount: 2 }, "new-thread-in"],
  ["the local variant starts at once whatever the groups", { command: "chat.newLocal", projectGroupCount: 3 }, "new-thread"],
  ["nothing while the palette is open", { paletteOpen: true, projectGroupCount: 2 }, "ignore"],
  ["nothing for a key already handled", { defaultPrevented: true }, "ignore"],
  ["nothing for another command", { command: "sidebar.toggle" }, "ignore"],
  ["Escape clears a multi-selection", { key: "Escape", command: null, hasSelection: true }, "clear-selection"],
  ["Escape without a selection is left alone", { key: "Escape", command: null }, "ignore"],
  ["Escape while the palette is open is the palette's", { key: "Escape", command: null, hasSelection: true, paletteOpen: true }, "ignore"],
])("%s", (_name, overrides, kind) => {
  expect(decideChatShortcut({ ...base, ...overrides }).kind).toBe(kind);
});
