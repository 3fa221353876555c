import { DEFAULT_RESOLVED_KEYBINDINGS } from "@kavri/shared/keybindings";
import { expect, test } from "vitest";
import { newThreadButtonAction, newThreadButtonTooltip } from "./newThreadButton.logic.ts";

test("the tooltip names the new-thread shortcut, else the local one, else none", () => {
  const withoutChatNew = DEFAULT_RESOLVED_KEYBINDINGS.filter((rule) => rule.command !== "chat.new");
  expect(newThreadButtonTooltip(DEFAULT_RESOLVED_KEYBINDINGS, "Linux")).toMatch(/^New thread \(.+\)$/);
  expect(newThreadButtonTooltip(withoutChatNew, "Linux")).toMatch(/^New thread \(.+\)$/);
  expect(newThreadButtonTooltip([], "Linux")).toBe("New thread");
});

test("with several project groups the button asks which project", () => {
  expect(newThreadButtonAction(0)).toBe("from-context");
  expect(newThreadButtonAction(1)).toBe("from-context");
  expect(newThreadButtonAction(2)).toBe("pick-project");
});
