// A range of terminal lines the user hands to a prompt ("Add to chat"), and its two text forms: in the prompt a
// placeholder character that becomes an inline label such as @terminal-1:3-4 on send, and at the message's end a
// <terminal_context> block holding the numbered lines, which is read back to show the message with chips.

export interface TerminalContextSelection {
  readonly terminalId: string;
  /** The terminal's display label, for example "Terminal 1". */
  readonly terminalLabel: string;
  /** 1-based screen rows of the terminal buffer, scrollback counted from the top. */
  readonly lineStart: number;
  readonly lineEnd: number;
  readonly text: string;
}

/** What labels and blocks need of a context. */
export type TerminalContextLike = Pick<TerminalContextSelection, "terminalLabel" | "lineStart" | "lineEnd" | "text"> & {
  readonly terminalId?: string;
};

/** U+FFFC, the object replacement character: the n-th one of a prompt stands for the n-th context of the draft. */
export const INLINE_TERMINAL_CONTEXT_PLACEHOLDER = "\uFFFC";

/** CR LF as LF, leading and trailing line feeds removed. */
export const normalizeTerminalContextText = (text: string): string => text.replace(/\r\n/g, "\n").replace(/^\n+|\n+$/g, "");

export const hasTerminalContextText = (context: Pick<TerminalContextLike, "text">): boolean => normalizeTerminalContextText(context.text) !== "";

const lineRange = (context: Pick<TerminalContextLike, "lineStart" | "lineEnd">) => {
  const lineStart = Math.max(1, Math.floor(Number.isFinite(context.lineStart) ? context.lineStart : 1));
  const lineEnd = Math.max(lineStart, Math.floor(Number.isFinite(context.lineEnd) ? context.lineEnd : lineStart));
  return { lineStart, lineEnd };
};

/** The context as sent: text normalised, id and label trimmed, lines from 1; null when any of the three is empty. */
export const normalizeTerminalContextSelection = <C extends TerminalContextLike>(context: C): (C & { readonly terminalLabel: string }) | null => {
  const text = normalizeTerminalContextText(context.text);
  const terminalLabel = context.terminalLabel.trim();
  const terminalId = (context.terminalId ?? terminalLabel).trim();
  if (text === "" || terminalLabel === "" || terminalId === "") return null;
  return { ...context, ...lineRange(context), text, terminalLabel, ...(context.terminalId !== undefined ? { terminalId } : {}) };
};

const rangeText = (lineStart: number, lineEnd: number, separator: string): string =>
  lineStart === lineEnd ? `${separator}${lineStart}` : `${separator}${lineStart}-${lineEnd}`;

/** "Terminal 1 line 3" or "Terminal 1 lines 3-5". */
export const formatTerminalContextLabel = (context: Pick<TerminalContextLike, "terminalLabel" | "lineStart" | "lineEnd">): string => {
  const { lineStart, lineEnd } = lineRange(context);
  return `${context.terminalLabel.trim()} ${lineStart === lineEnd ? "line " : "lines "}${rangeText(lineStart, lineEnd, "")}`;
};

const inlineLabel = (label: string, lineStart: number, lineEnd: number): string =>
  `@${label.trim().toLowerCase().replace(/\s+/g, "-")}${rangeText(lineStart, lineEnd, ":")}`;

const PREVIEW_LINES = 3;
const PREVIEW_CHARACTERS = 180;

/**
 * A title for a set of contexts: each one's label and below it the first three lines of its text ("..." on a line of
 * its own when there are more; a preview past 180 characters cut to 177 and "..."), entries a blank line apart. Null
 * when no context has text.
 */
export const buildTerminalContextPreviewTitle = (contexts: ReadonlyArray<TerminalContextLike>): string | null => {
  const entries = contexts.flatMap((context) => {
    const normalized = normalizeTerminalContextSelection(context);
    if (!normalized) return [];
    const lines = normalized.text.split("\n");
    let preview = lines.slice(0, PREVIEW_LINES).join("\n") + (lines.length > PREVIEW_LINES ? "\n..." : "");
    if (preview.length > PREVIEW_CHARACTERS) preview = `${preview.slice(0, PREVIEW_CHARACTERS - 3)}...`;
    return [`${formatTerminalContextLabel(normalized)}\n${preview}`];
  });
  return entries.length === 0 ? null : entries.join("\n\n");
};

/** "@terminal-1:3-5". */
export const formatInlineTerminalContextLabel = (context: Pick<TerminalContextLike, "terminalLabel" | "lineStart" | "lineEnd">): string => {
  const { lineStart, lineEnd } = lineRange(context);
  return inlineLabel(context.terminalLabel, lineStart, lineEnd);
};

export const countInlineTerminalContextPlaceholders = (prompt: string): number => prompt.split(INLINE_TERMINAL_CONTEXT_PLACEHOLDER).length - 1;

/** The lines the agent reads: each context's label, then its lines numbered from its first; "" when none has text. */
export const buildTerminalContextBlock = (contexts: ReadonlyArray<TerminalContextLike>): string => {
  const entries = contexts.flatMap((context) => {
    const normalized = normalizeTerminalContextSelection(context);
    if (!normalized) return [];
    const lines = normalized.text.split("\n").map((line, index) => `  ${normalized.lineStart + index} | ${line}`);
    return [[`- ${formatTerminalContextLabel(normalized)}:`, ...lines].join("\n")];
  });
  return entries.length === 0 ? "" : ["<terminal_context>", entries.join("\n\n"), "</terminal_context>"].join("\n");
};

/** Each placeholder becomes its context's inline label; a placeholder without a context is removed. */
export const materializeInlineTerminalContextPrompt = (prompt: string, contexts: ReadonlyArray<TerminalContextLike>): string => {
  let index = 0;
  return prompt.replace(new RegExp(INLINE_TERMINAL_CONTEXT_PLACEHOLDER, "g"), () => {
    const context = contexts[index++];
    return context ? formatInlineTerminalContextLabel(context) : "";
  });
};

/**
 * The prompt with its labels, trimmed, then a blank line and the block. A prompt of nothing but placeholders sends the
 * block alone: a label there would only repeat the block's own header.
 */
export const appendTerminalContextsToPrompt = (prompt: string, contexts: ReadonlyArray<TerminalContextLike>): string => {
  const block = buildTerminalContextBlock(contexts);
  const onlyPlaceholders = prompt.split(INLINE_TERMINAL_CONTEXT_PLACEHOLDER).join("").trim() === "";
  const text = onlyPlaceholders && block !== "" ? "" : materializeInlineTerminalContextPrompt(prompt, contexts).trim();
  if (block === "") return text;
  return text === "" ? block : `${text}\n\n${block}`;
};

export interface ParsedTerminalContextEntry {
  readonly header: string;
  readonly body: string;
}

const TRAILING_BLOCK = /\n*<terminal_context>\n([\s\S]*?)\n<\/terminal_context>\s*$/;

/** The text without a trailing block, and the block's entries (none when there is no trailing block). */
export const extractTrailingTerminalContexts = (text: string): { readonly promptText: string; readonly contexts: ReadonlyArray<ParsedTerminalContextEntry> } => {
  const match = TRAILING_BLOCK.exec(text);
  if (!match) return { promptText: text, contexts: [] };
  const entries: Array<{ header: string; body: Array<string> }> = [];
  for (const line of match[1]!.split("\n")) {
    if (line.startsWith("- ") && line.endsWith(":")) entries.push({ header: line.slice(2, -1), body: [] });
    else if (entries.length > 0 && line.startsWith("  ")) entries.at(-1)!.body.push(line.slice(2));
    else if (entries.length > 0 && line === "") entries.at(-1)!.body.push("");
  }
  return {
    promptText: text.slice(0, match.index).replace(/\n+$/, ""),
    contexts: entries.map((entry) => ({ header: entry.header, body: entry.body.join("\n").trimEnd() })),
  };
};

/** The inline label a sent message carries for a block entry's header. */
export const formatInlineTerminalContextLabelOfHeader = (header: string): string => {
  const match = /^(.*?)\s*lines?\s+(\d+)(?:-(\d+))?$/i.exec(header.trim());
  if (!match) return `@${header.trim().toLowerCase().replace(/\s+/g, "-")}`;
  const lineStart = Number(match[2]);
  const lineEnd = match[3] !== undefined ? Number(match[3]) : lineStart;
  return inlineLabel(match[1]!.trim() === "" ? "terminal" : match[1]!, lineStart, lineEnd);
};

/** A tooltip of the entries: each header, its body below, entries a blank line apart. */
export const buildParsedTerminalContextTitle = (contexts: ReadonlyArray<ParsedTerminalContextEntry>): string | null =>
  contexts.length === 0 ? null : contexts.map((entry) => (entry.body === "" ? entry.header : `${entry.header}\n${entry.body}`)).join("\n\n");

export type TerminalContextMessagePart =
  | { readonly kind: "text"; readonly text: string }
  | { readonly kind: "chip"; readonly context: ParsedTerminalContextEntry };

/**
 * A sent message's body as text and chips: each inline label found in order becomes its chip in place; when the labels
 * are not all there in order, the chips lead and the text follows. Null when there is nothing to show.
 */
export const planTerminalContextMessageBody = (
  text: string,
  contexts: ReadonlyArray<ParsedTerminalContextEntry>,
): ReadonlyArray<TerminalContextMessagePart> | null => {
  if (text === "" && !contexts.some((context) => context.header.trim() !== "")) return null;
  const parts: Array<TerminalContextMessagePart> = [];
  let from = 0;
  let inPlace = true;
  for (const context of contexts) {
    const label = formatInlineTerminalContextLabelOfHeader(context.header);
    const at = text.indexOf(label, from);
    if (at < 0) {
      inPlace = false;
      break;
    }
    if (at > from) parts.push({ kind: "text", text: text.slice(from, at) });
    parts.push({ kind: "chip", context });
    from = at + label.length;
  }
  if (inPlace) {
    if (from < text.length) parts.push({ kind: "text", text: text.slice(from) });
    return parts;
  }
  const leading = contexts.flatMap((context): Array<TerminalContextMessagePart> => [{ kind: "chip", context }, { kind: "text", text: " " }]);
  return text === "" ? leading.filter((part) => part.kind === "chip") : [...leading, { kind: "text", text }];
};
