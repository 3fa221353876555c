// Elements picked in the in-app browser: cleaned into plain selections (they live in drafts, local storage and
// transcripts), labelled for chips, and written into the prompt as an <element_context> block that the timeline can
// read back out of a sent message.
import type { PickedElementPayload } from "@kavri/contracts";

export const ELEMENT_CONTEXT_TEXT_LIMIT = 4000;
export const ELEMENT_CHIP_TAG_LIMIT = 24;

export interface ElementContextSource {
  readonly functionName: string | null;
  readonly fileName: string | null;
  readonly lineNumber: number | null;
  readonly columnNumber: number | null;
}

export interface ElementContextSelection {
  readonly pageUrl: string;
  readonly pageTitle: string | null;
  readonly tagName: string;
  readonly selector: string | null;
  readonly htmlPreview: string;
  readonly componentName: string | null;
  readonly source: ElementContextSource | null;
  readonly styles: string;
}

export interface ParsedElementContextEntry {
  readonly header: string;
  readonly body: string;
}

/** Drafts come back from storage: only entries with the fields the blocks and chips read are used. */
export const isElementContextSelection = (value: unknown): value is ElementContextSelection => {
  const entry = value as Partial<ElementContextSelection> | null;
  return typeof entry === "object" && entry !== null && typeof entry.pageUrl === "string" && typeof entry.tagName === "string" && typeof entry.htmlPreview === "string";
};

const trimmedOrNull = (value: string | null | undefined): string | null => {
  const trimmed = value?.trim() ?? "";
  return trimmed === "" ? null : trimmed;
};

/** CRLF to LF, outer line breaks removed, cut to the limit with an ellipsis. */
export const cleanElementText = (text: string): string => {
  const cleaned = text.replace(/\r\n/g, "\n").replace(/^\n+|\n+$/g, "");
  return cleaned.length > ELEMENT_CONTEXT_TEXT_LIMIT ? `${cleaned.slice(0, ELEMENT_CONTEXT_TEXT_LIMIT - 1)}…` : cleaned;
};

export function normalizeElementContextSelection(payload: PickedElementPayload): ElementContextSelection | null {
  const pageUrl = payload.pageUrl.trim();
  const tagName = payload.tagName.trim().toLowerCase();
  if (pageUrl === "" || tagName === "") return null;
  const frame = payload.source ?? payload.stack[0] ?? null;
  return {
    pageUrl,
    pageTitle: payload.pageTitle === null ? null : payload.pageTitle.trim(),
    tagName,
    selector: trimmedOrNull(payload.selector),
    htmlPreview: cleanElementText(payload.htmlPreview),
    componentName: trimmedOrNull(payload.componentName),
    source: frame
      ? { functionName: trimmedOrNull(frame.functionName), fileName: trimmedOrNull(frame.fileName), lineNumber: frame.lineNumber, columnNumber: frame.columnNumber }
      : null,
    styles: cleanElementText(payload.styles),
  };
}

export const elementContextDedupKey = (selection: Pick<ElementContextSelection, "pageUrl" | "selector" | "tagName" | "componentName">): string =>
  [selection.pageUrl, selection.selector ?? "", selection.tagName, selection.componentName ?? ""].join("|").toLowerCase();

export function formatElementContextLabel(selection: Pick<ElementContextSelection, "componentName" | "tagName">): string {
  if (selection.componentName) return `<${selection.componentName}>`;
  const tag = selection.tagName.length > ELEMENT_CHIP_TAG_LIMIT ? `${selection.tagName.slice(0, ELEMENT_CHIP_TAG_LIMIT - 1)}…` : selection.tagName;
  return `<${tag}>`;
}

export function formatElementContextSourceLabel(selection: Pick<ElementContextSelection, "source">): string | null {
  const fileName = selection.source?.fileName;
  if (!fileName) return null;
  const name = fileName.split(/[/\\]/).at(-1) ?? fileName;
  const line = selection.source?.lineNumber;
  return line === null || line === undefined ? name : `${name}:${line}`;
}

const indented = (heading: string, text: string): ReadonlyArray<string> => {
  const trimmed = text.trim();
  return trimmed === "" ? [] : [heading, ...trimmed.split("\n").map((line) => `  ${line}`)];
};

function selectionLines(selection: ElementContextSelection): ReadonlyArray<string> {
  const label = formatElementContextLabel(selection);
  const sourceLabel = formatElementContextSourceLabel(selection);
  const lines = [`- ${sourceLabel ? `${label} (${sourceLabel})` : label}:`];
  if (selection.pageUrl !== "") lines.push(`  url: ${selection.pageUrl}`);
  if (selection.selector) lines.push(`  selector: ${selection.selector}`);
  const source = selection.source;
  if (source?.fileName) {
    let location = source.fileName;
    if (source.lineNumber !== null) {
      location += `:${source.lineNumber}`;
      if (source.columnNumber !== null) location += `:${source.columnNumber}`;
    }
    lines.push(`  source: ${location}`);
  }
  lines.push(...indented("  html:", selection.htmlPreview).map((line, index) => (index === 0 ? line : `  ${line}`)));
  lines.push(...indented("  styles:", String(selection.styles ?? "")).map((line, index) => (index === 0 ? line : `  ${line}`)));
  return lines;
}

export function buildElementContextBlock(selections: ReadonlyArray<ElementContextSelection>): string {
  if (selections.length === 0) return "";
  const bodies = selections.map((selection) => selectionLines(selection).join("\n"));
  return ["<element_context>", bodies.join("\n\n"), "</element_context>"].join("\n");
}

/** The trimmed prompt, an empty line and the block; the block alone for an empty prompt. */
export const appendPromptBlock = (prompt: string, block: string): string => {
  if (block === "") return prompt;
  const trimmed = prompt.trim();
  return trimmed === "" ? block : `${trimmed}\n\n${block}`;
};

export const appendElementContextsToPrompt = (prompt: string, selections: ReadonlyArray<ElementContextSelection>): string =>
  appendPromptBlock(prompt, buildElementContextBlock(selections));

/**
 * A block counts only when it ends the text. `first`: the first opening line that such a closing follows starts it;
 * `last`: the last one does (blocks that may follow one another, each read off the end in turn).
 */
export function findTrailingBlock(
  text: string,
  open: string,
  close: string,
  from: "first" | "last" = "first",
): { readonly start: number; readonly body: string } | null {
  const closeMatch = new RegExp(`\\n${close.replace(/[/]/g, "\\/")}\\s*$`).exec(text);
  if (!closeMatch) return null;
  const end = closeMatch.index;
  const isOpeningLine = (at: number) => (at === 0 || text[at - 1] === "\n") && text[at + open.length] === "\n" && at + open.length <= end;
  let at = from === "first" ? text.indexOf(open) : text.lastIndexOf(open, end);
  while (at !== -1 && at <= end) {
    if (isOpeningLine(at)) return { start: at, body: text.slice(at + open.length + 1, end) };
    at = from === "first" ? text.indexOf(open, at + 1) : at === 0 ? -1 : text.lastIndexOf(open, at - 1);
  }
  return null;
}

export function parseElementContextBody(body: string): ReadonlyArray<ParsedElementContextEntry> {
  const entries: Array<{ header: string; lines: Array<string> }> = [];
  for (const line of body.split("\n")) {
    const header = /^- (.*):$/.exec(line);
    if (header) {
      entries.push({ header: header[1]!, lines: [] });
      continue;
    }
    const current = entries.at(-1);
    if (!current) continue;
    if (line.startsWith("  ")) current.lines.push(line.slice(2));
    else if (line === "") current.lines.push("");
  }
  return entries.map((entry) => ({ header: entry.header, body: entry.lines.join("\n").trimEnd() }));
}

export function extractTrailingElementContexts(prompt: string): {
  readonly promptText: string;
  readonly contextCount: number;
  readonly contexts: ReadonlyArray<ParsedElementContextEntry>;
} {
  const block = findTrailingBlock(prompt, "<element_context>", "</element_context>");
  if (!block) return { promptText: prompt, contextCount: 0, contexts: [] };
  const contexts = parseElementContextBody(block.body);
  return { promptText: prompt.slice(0, block.start).replace(/\n+$/, ""), contextCount: contexts.length, contexts };
}

let elementContextCounter = 0;
/** Unique within this start of the interface. */
export const newElementContextId = (): string => `el_${(++elementContextCounter).toString(36)}`;
