import { describe, expect, it } from "vitest";
import {
  EDITORS,
  ExternalLauncherBrowserSpawnError,
  ExternalLauncherCommandNotFoundError,
  ExternalLauncherEditorSpawnError,
  ExternalLauncherUnknownEditorError,
  ExternalLauncherUnsupportedEditorError,
} from "./editor.ts";

describe("editors", () => {
  it("picks a default in a fixed order", () => {
    expect(EDITORS.map((editor) => editor.id).slice(0, 7)).toEqual([
      "cursor",
      "trae",
      "kiro",
      "vscode",
      "vscode-insiders",
      "vscodium",
      "zed",
    ]);
    expect(EDITORS).toHaveLength(20);
    expect(EDITORS.at(-1)).toMatchObject({ id: "file-manager", commands: null, launchStyle: "direct-path" });
  });

  it.each([
    [new ExternalLauncherUnknownEditorError({ editor: "" }), "Unknown editor: "],
    [new ExternalLauncherUnsupportedEditorError({ editor: "zed" }), "Unsupported editor: zed"],
    [new ExternalLauncherCommandNotFoundError({ editor: "vscode", command: "code" }), "Editor command not found: code"],
    [
      new ExternalLauncherBrowserSpawnError({ command: "xdg-open", args: ["--new"], cause: null, target: "http://x" }),
      "Failed to launch browser target 'http://x' with 'xdg-open --new'",
    ],
    [
      new ExternalLauncherEditorSpawnError({ command: "kiro", args: ["ide", "/w"], cause: 1, editor: "kiro", target: "/w" }),
      "Failed to launch '/w' in kiro with 'kiro ide /w'",
    ],
  ])("%s reads %j", (error, text) => {
    expect(error.message).toBe(text);
  });
});
