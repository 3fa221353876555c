import { describe, expect, test } from "vitest";
import { deriveComposerSendState } from "./composerSendState.logic.ts";

const terminal = (id: string, text: string) => ({ id, terminalLabel: "zsh", lineStart: 3, lineEnd: 5, text });

describe("composer send state", () => {
  test.each([
    { prompt: "  \uFFFC  ", imageCount: 0, contexts: [terminal("a", "\n\n")], sendable: false, expired: 1 },
    { prompt: "   ", imageCount: 1, contexts: [], sendable: true, expired: 0 },
    { prompt: "", imageCount: 0, contexts: [terminal("a", "\r\nls\r\n")], sendable: true, expired: 0 },
    { prompt: "", imageCount: 0, contexts: [], elementContextCount: 1, sendable: true, expired: 0 },
    { prompt: "", imageCount: 0, contexts: [], sendable: false, expired: 0 },
  ])("$prompt / images $imageCount → sendable $sendable", ({ prompt, imageCount, contexts, elementContextCount, sendable, expired }) => {
    const state = deriveComposerSendState({ prompt, imageCount, terminalContexts: contexts, ...(elementContextCount ? { elementContextCount } : {}) });
    expect(state.hasSendableContent).toBe(sendable);
    expect(state.expiredTerminalContextCount).toBe(expired);
    expect(state.trimmedPrompt).not.toContain("\uFFFC");
  });
});
