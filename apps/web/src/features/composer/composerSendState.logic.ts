// Whether what the composer holds can be sent: the prompt without its terminal-context placeholders, the terminal
// contexts that still have text, and whether anything is left to send.
import { INLINE_TERMINAL_CONTEXT_PLACEHOLDER } from "./editor/composerPromptSegments.logic.ts";

export interface SendTerminalContext {
  readonly id: string;
  readonly terminalLabel: string;
  readonly lineStart: number;
  readonly lineEnd: number;
  readonly text: string;
}

const terminalTextOf = (text: string): string => text.replace(/\r\n/g, "\n").replace(/^\n+|\n+$/g, "");

export const stripInlineTerminalContextPlaceholders = (prompt: string): string =>
  prompt.split(INLINE_TERMINAL_CONTEXT_PLACEHOLDER).join("");

export interface ComposerSendState<T extends SendTerminalContext> {
  readonly trimmedPrompt: string;
  readonly sendableTerminalContexts: ReadonlyArray<T>;
  readonly expiredTerminalContextCount: number;
  readonly hasSendableContent: boolean;
}

export const deriveComposerSendState = <T extends SendTerminalContext>(input: {
  readonly prompt: string;
  readonly imageCount: number;
  readonly terminalContexts: ReadonlyArray<T>;
  /** Element contexts, preview annotations and review comments added up. */
  readonly elementContextCount?: number;
}): ComposerSendState<T> => {
  const trimmedPrompt = stripInlineTerminalContextPlaceholders(input.prompt).trim();
  const sendableTerminalContexts = input.terminalContexts.filter((context) => terminalTextOf(context.text) !== "");
  return {
    trimmedPrompt,
    sendableTerminalContexts,
    expiredTerminalContextCount: input.terminalContexts.length - sendableTerminalContexts.length,
    hasSendableContent:
      trimmedPrompt !== "" || input.imageCount > 0 || sendableTerminalContexts.length > 0 || (input.elementContextCount ?? 0) > 0,
  };
};
