import type { PreviewSessionSnapshot } from "@kavri/contracts";
import { Exit } from "effect";
import { describe, expect, it } from "vitest";
import { openTerminalLinkInPreview, TERMINAL_LINK_MENU, type TerminalLinkDeps } from "./previewTerminalLinks.ts";

const THREAD = { environmentId: "env-1", threadId: "thread-1" };
const AT = { x: 120, y: 48 };

function deps(options: { choice?: string | null | Error; open?: Exit.Exit<PreviewSessionSnapshot, unknown>; supported?: boolean } = {}) {
  const log: string[] = [];
  const value: TerminalLinkDeps = {
    previewSupported: options.supported ?? true,
    showMenu: async (items, position) => {
      log.push(`menu ${items.map((item) => item.label).join("/")} at ${position.x},${position.y}`);
      if (options.choice instanceof Error) throw options.choice;
      return options.choice ?? null;
    },
    openPreview: async (url) => {
      log.push(`preview.open ${url}`);
      return options.open ?? Exit.succeed({ tabId: "tab-3" } as PreviewSessionSnapshot);
    },
    showTab: (tabId) => void log.push(`show ${tabId}`),
    openInSystemBrowser: (url) => void log.push(`system ${url}`),
    log: (error) => void log.push(`log ${error.message}`),
  };
  return { log, value };
}

describe("a web address activated in a terminal", () => {
  it.each([
    ["a public host goes straight to the system browser", "https://example.com/docs", {}, ["system https://example.com/docs"]],
    ["outside the desktop a local one does too", "http://localhost:5173/", { supported: false }, ["system http://localhost:5173/"]],
    [
      "a local one opened in the preview shows its tab",
      "http://127.0.0.1:5173/app",
      { choice: "open-in-preview" },
      ["menu Open in preview/Open in browser at 120,48", "preview.open http://127.0.0.1:5173/app", "show tab-3"],
    ],
    ["the browser choice opens it there", "http://localhost:3000/", { choice: "open-in-browser" }, ["menu Open in preview/Open in browser at 120,48", "system http://localhost:3000/"]],
    ["a dismissed menu opens nothing", "http://localhost:3000/", { choice: null }, ["menu Open in preview/Open in browser at 120,48"]],
    [
      "a menu that cannot show falls back to the system browser",
      "http://localhost:3000/x",
      { choice: new Error("no menu") },
      ["menu Open in preview/Open in browser at 120,48", "log Failed to show the context menu for terminal link http://localhost:3000.", "system http://localhost:3000/x"],
    ],
    [
      "a refused preview is logged and the system browser opens it",
      "http://localhost:3000/x",
      { choice: "open-in-preview", open: Exit.fail(new Error("refused")) },
      [
        "menu Open in preview/Open in browser at 120,48",
        "preview.open http://localhost:3000/x",
        "log Failed to open terminal link http://localhost:3000 in preview for thread thread-1.",
        "system http://localhost:3000/x",
      ],
    ],
    ["a cancelled preview request does nothing more", "http://localhost:3000/", { choice: "open-in-preview", open: Exit.interrupt(0 as never) }, ["menu Open in preview/Open in browser at 120,48", "preview.open http://localhost:3000/"]],
  ] as const)("%s", async (_name, url, options, expected) => {
    const { log, value } = deps(options as never);
    await openTerminalLinkInPreview(url, AT, THREAD, value);
    expect(log).toEqual(expected);
  });

  it("offers the two choices under their ids", () => {
    expect(TERMINAL_LINK_MENU.map((item) => item.id)).toEqual(["open-in-preview", "open-in-browser"]);
  });
});
