// A range of terminal lines the user hands to a prompt ("Add to chat").

export interface TerminalContextSelection {
  readonly terminalId: string;
  /** The terminal's display label, for example "Terminal 1". */
  readonly terminalLabel: string;
  /** 1-based screen rows of the terminal buffer, scrollback counted from the top. */
  readonly lineStart: number;
  readonly lineEnd: number;
  readonly text: string;
}
