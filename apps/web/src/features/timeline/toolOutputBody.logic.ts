// What an expanded tool row shows, as typed sections: the command, an edit's line difference, a numbered file
// read, the output text (as coloured spans when it carries terminal colour codes).
import { hasAnsi, isNamedAnsiColor, parseAnsi, type AnsiColor, type AnsiSpan } from "../../lib/ansi.ts";
import { formatWorkspaceRelativePath } from "../../lib/filePathDisplay.ts";
import { diffLines } from "../../lib/lineDiff.ts";
import { languageFromPath } from "../../lib/languageFromPath.ts";
import { parseUnifiedDiff } from "../../lib/parseUnifiedDiff.ts";
import type { WorkLogEntry } from "./activity/workLog.ts";

export const MAX_BODY_CHARS = 60_000;

export type DiffLineKind = "added" | "removed" | "context";

export type ToolOutputSection =
  | { readonly kind: "code"; readonly code: string; readonly language: string | null; readonly lineStart?: number; readonly title?: string }
  | { readonly kind: "diff"; readonly lines: ReadonlyArray<{ readonly kind: DiffLineKind; readonly text: string }>; readonly title?: string }
  | { readonly kind: "plain"; readonly text: string; readonly muted?: boolean }
  | { readonly kind: "ansi"; readonly spans: ReadonlyArray<AnsiSpan> };

export type KeyedToolOutputSection = ToolOutputSection & { readonly key: string };

const cut = (text: string): string => (text.length > MAX_BODY_CHARS ? `${text.slice(0, MAX_BODY_CHARS)}\n...` : text);

/** The spans of coloured output cut like plain output, by visible characters (a sequence is never split). */
const cutSpans = (spans: ReadonlyArray<AnsiSpan>): Array<AnsiSpan> => {
  const kept: Array<AnsiSpan> = [];
  let left = MAX_BODY_CHARS;
  for (const span of spans) {
    if (span.text.length > left) {
      if (left > 0) kept.push({ ...span, text: span.text.slice(0, left) });
      kept.push({ text: "\n..." });
      return kept;
    }
    kept.push(span);
    left -= span.text.length;
  }
  return kept;
};

const NUMBERED_LINE = /^\s*(\d+)(?:\u2192|\t)(.*)$/;

/** A Read result whose every non-empty line carries a line number: its text without them and the first number. */
export const parseNumberedOutput = (text: string): { readonly code: string; readonly lineStart: number } | null => {
  const lines = text.split("\n");
  let lineStart: number | null = null;
  const code: Array<string> = [];
  for (const line of lines) {
    if (line.trim() === "") {
      code.push("");
      continue;
    }
    const match = NUMBERED_LINE.exec(line);
    if (!match) return null;
    lineStart ??= Number(match[1]);
    code.push(match[2]!);
  }
  return lineStart === null ? null : { code: code.join("\n"), lineStart };
};

const EDIT_RECEIPT = /has been (?:updated|created|written)|successfully/i;

const inputText = (input: WorkLogEntry["toolInput"], key: string): string | undefined => {
  const value = input?.[key];
  return typeof value === "string" ? value : undefined;
};

/** A unified diff's line without its marker (the pane draws its own); header and hunk lines read as context. */
const unifiedDiffLine = (line: { readonly kind: string; readonly text: string }): { readonly kind: DiffLineKind; readonly text: string } =>
  line.kind === "added" || line.kind === "removed"
    ? { kind: line.kind, text: line.text.slice(1) }
    : { kind: "context", text: line.kind === "context" && line.text.startsWith(" ") ? line.text.slice(1) : line.text };

const isFileChange = (entry: WorkLogEntry) => entry.requestKind === "file-change" || entry.itemType === "file_change";

export const buildSections = (entry: WorkLogEntry, workspaceRoot?: string | null): Array<ToolOutputSection> => {
  const sections: Array<ToolOutputSection> = [];
  if (entry.itemType === "mcp_tool_call" && entry.toolData !== undefined && entry.toolData !== null) {
    sections.push({ kind: "code", code: cut(JSON.stringify(entry.toolData, null, 2)), language: "json", title: "MCP call" });
  }
  const command = (entry.rawCommand ?? entry.command)?.trim();
  if (command) sections.push({ kind: "code", code: cut(command), language: "bash" });
  const input = entry.toolInput;
  if (isFileChange(entry) && input) {
    const path = inputText(input, "file_path") ?? inputText(input, "path") ?? inputText(input, "filePath");
    const title = path === undefined ? undefined : formatWorkspaceRelativePath(path, workspaceRoot);
    const oldString = inputText(input, "old_string");
    const newString = inputText(input, "new_string");
    const edits = input["edits"];
    if (oldString !== undefined && newString !== undefined) {
      sections.push({ kind: "diff", lines: diffLines(oldString, newString), ...(title ? { title } : {}) });
    } else if (Array.isArray(edits)) {
      let first = true;
      for (const edit of edits) {
        if (typeof edit !== "object" || edit === null) continue;
        const before = (edit as Record<string, unknown>)["old_string"];
        const after = (edit as Record<string, unknown>)["new_string"];
        if (typeof before !== "string" || typeof after !== "string") continue;
        sections.push({ kind: "diff", lines: diffLines(before, after), ...(first && title ? { title } : {}) });
        first = false;
      }
    } else {
      const content = inputText(input, "content");
      if (content !== undefined) sections.push({ kind: "code", code: cut(content), language: languageFromPath(path), lineStart: 1, ...(title ? { title } : {}) });
    }
  }
  const detail = entry.detail?.trim();
  if (detail) {
    const isRead = entry.requestKind === "file-read";
    const readLanguage = isRead ? languageFromPath(inputText(input, "file_path") ?? inputText(input, "path")) : "text";
    const numbered = isRead ? parseNumberedOutput(detail) : null;
    const unified = numbered || readLanguage !== "text" || hasAnsi(detail) ? null : parseUnifiedDiff(detail);
    if (numbered) sections.push({ kind: "code", code: cut(numbered.code), language: readLanguage, lineStart: numbered.lineStart });
    else if (readLanguage !== "text") sections.push({ kind: "code", code: cut(detail), language: readLanguage });
    else if (hasAnsi(detail)) sections.push({ kind: "ansi", spans: cutSpans(parseAnsi(detail)) });
    else if (unified) sections.push({ kind: "diff", lines: unified.map(unifiedDiffLine) });
    else if (!(isFileChange(entry) && sections.length > 0 && detail.length < 400 && EDIT_RECEIPT.test(detail)))
      sections.push({ kind: "plain", text: cut(detail) });
  }
  if (!isFileChange(entry) && (entry.changedFiles?.length ?? 0) > 0) {
    sections.push({ kind: "plain", text: entry.changedFiles!.map((file) => formatWorkspaceRelativePath(file, workspaceRoot)).join("\n"), muted: true });
  }
  return sections;
};

export const withIds = (sections: ReadonlyArray<ToolOutputSection>): Array<KeyedToolOutputSection> =>
  sections.map((section, index) => ({ ...section, key: String(index) }));

/** Width of a line-number gutter in characters. */
export const gutterWidth = (lineStart: number, lineCount: number): number => String(lineStart + lineCount).length;

/**
 * The classes of a coloured span: palette colours as `ansi-fg-<name>` / `ansi-bg-<name>` (the stylesheet maps them to
 * the theme's terminal palette), and the text styles.
 */
export const ansiClassName = (span: AnsiSpan): string =>
  [
    span.fg && isNamedAnsiColor(span.fg) ? `ansi-fg-${span.fg}` : null,
    span.bg && isNamedAnsiColor(span.bg) ? `ansi-bg-${span.bg}` : null,
    span.bold ? "font-semibold" : null,
    span.dim ? "opacity-70" : null,
    span.italic ? "italic" : null,
    span.underline ? "underline" : null,
  ]
    .filter((name): name is string => name !== null)
    .join(" ");

const directColor = (color: AnsiColor | undefined): string | undefined => (color && !isNamedAnsiColor(color) ? color : undefined);

/** Inline colours for what the palette cannot name (256-colour and true-colour sequences); null when none. */
export const ansiStyle = (span: AnsiSpan): { readonly color?: string; readonly "background-color"?: string } | null => {
  const color = directColor(span.fg);
  const background = directColor(span.bg);
  if (color === undefined && background === undefined) return null;
  return { ...(color !== undefined ? { color } : {}), ...(background !== undefined ? { "background-color": background } : {}) };
};
