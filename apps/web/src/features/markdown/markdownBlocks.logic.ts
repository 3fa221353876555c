// Cuts a Markdown document into top-level blocks that parse on their own exactly as inside the whole text,
// so a streamed reply re-parses only the block the new text lands in. Conservative: where a boundary is not
// certain, the text stays together.

export interface MarkdownBlock {
  text: string;
  offset: number;
}

/**
 * What may open a link reference definition: at a line's start, after any quote and list markers (a definition
 * inside a quote or a list item serves the whole text too), a label that may run over several lines and hold
 * escaped brackets, then a colon. A definition serves references before it as well as after, so a text that may
 * hold one stays whole.
 */
const REFERENCE_DEFINITION = /^[ \t>*+\-\d.)]*\[(?:[^[\]\\]|\\[\s\S]){0,1000}\]:/m;
const FOOTNOTE = "[^";
const FENCE = /^( {0,3})(`{3,}|~{3,})(.*)$/;
const RAW_HTML = /<[A-Za-z/!?]/;
const LIST_MARKER = /^ {0,3}(?:[-+*]|\d{1,9}[.)])(?:[ \t]|$)/;
const BLANK = /^[ \t]*\r?$/;

interface OpenFence {
  char: string;
  length: number;
  indent: number;
}

const MAY_START_LIST = /^[-+*0-9]$/;

/** The first character after at most three leading spaces ("" when there is none). */
function firstNonSpace(line: string): string {
  let index = 0;
  while (index < 3 && line.charCodeAt(index) === 32) index += 1;
  return line.charAt(index);
}

function startsIndented(line: string): boolean {
  return line.startsWith(" ") || line.startsWith("\t");
}

/** Removes inline code spans the way CommonMark pairs backtick runs. */
export function stripInlineCodeSpans(text: string): string {
  let out = "";
  let position = 0;
  while (position < text.length) {
    const tick = text.indexOf("`", position);
    if (tick === -1) {
      out += text.slice(position);
      break;
    }
    let runEnd = tick;
    while (runEnd < text.length && text[runEnd] === "`") runEnd += 1;
    let backslashes = 0;
    for (let index = tick - 1; index >= 0 && text[index] === "\\"; index -= 1) backslashes += 1;
    if (backslashes % 2 === 1) {
      out += text.slice(position, tick + 1);
      position = tick + 1;
      continue;
    }
    const length = runEnd - tick;
    let closer = -1;
    let search = runEnd;
    while (search < text.length) {
      const next = text.indexOf("`", search);
      if (next === -1) break;
      let end = next;
      while (end < text.length && text[end] === "`") end += 1;
      if (end - next === length) {
        closer = next;
        break;
      }
      search = end;
    }
    if (closer === -1) {
      out += text.slice(position, runEnd);
      position = runEnd;
      continue;
    }
    out += text.slice(position, tick);
    position = closer + length;
  }
  return out;
}

export function splitMarkdownBlocks(text: string): MarkdownBlock[] {
  if (text === "" || text.includes(FOOTNOTE) || (text.includes("]:") && REFERENCE_DEFINITION.test(text))) return [{ text, offset: 0 }];

  const splits: number[] = [];
  let fence: OpenFence | null = null;
  let previousBlank = false;
  let sawContent = false;
  let listMayBeOpen = false;
  let lastContentIndented = false;
  let run: string[] = [];
  let runIsParagraph = true;
  // Most runs hold no "<" at all; only those are joined and tested.
  let runHasAngle = false;

  const canStartBlock = (line: string, listOpen: boolean, listMarker: boolean): boolean =>
    line !== "" && !startsIndented(line) && !(listOpen && listMarker);
  const isPlainParagraphText = (line: string, listMarker: boolean): boolean =>
    canStartBlock(line, true, listMarker) && !line.startsWith(">") && !line.startsWith("#") && !line.includes("|");
  const runHasRawHtml = (): boolean => {
    if (!runHasAngle) return false;
    const joined = run.join("\n");
    return RAW_HTML.test(runIsParagraph ? stripInlineCodeSpans(joined) : joined);
  };

  let lineStart = 0;
  scan: while (lineStart <= text.length) {
    const newline = text.indexOf("\n", lineStart);
    const lineEnd = newline === -1 ? text.length : newline;
    // A carriage return before the line feed belongs to the line end, not to the line (a fence line of a
    // CRLF text must still read as a fence).
    const line = text.charCodeAt(lineEnd - 1) === 13 && lineEnd > lineStart ? text.slice(lineStart, lineEnd - 1) : text.slice(lineStart, lineEnd);
    const blank = BLANK.test(line);
    const lead = firstNonSpace(line);

    if (fence) {
      // An indented fence may belong to a list item, which an unindented line closes together with the fence;
      // whether it did depends on container state this scan does not track. That holds for an unindented
      // closing marker too (it would open a new fence at the top level), so stop before testing it.
      if (fence.indent > 0 && !blank && !startsIndented(line)) break scan;
      const match = lead === "`" || lead === "~" ? FENCE.exec(line) : null;
      const closes =
        match !== null &&
        match[2]!.startsWith(fence.char) &&
        match[2]!.length >= fence.length &&
        match[3]!.trim() === "";
      if (closes) fence = null;
      previousBlank = false;
    } else {
      const listMarker = MAY_START_LIST.test(lead) && LIST_MARKER.test(line);
      if (previousBlank && sawContent && !blank && canStartBlock(line, listMayBeOpen, listMarker) && !(lastContentIndented && listMarker)) {
        splits.push(lineStart);
        listMayBeOpen = false;
      }
      if (listMarker) listMayBeOpen = true;
      const fenceMatch = lead === "`" || lead === "~" ? FENCE.exec(line) : null;
      const opensFence = fenceMatch !== null && (fenceMatch[2]!.startsWith("~") || !fenceMatch[3]!.includes("`"));
      if (blank || opensFence) {
        if (run.length > 0 && runHasRawHtml()) break scan;
        run = [];
        runIsParagraph = true;
        runHasAngle = false;
      } else {
        run.push(line);
        if (line.includes("<")) runHasAngle = true;
        if (!isPlainParagraphText(line, listMarker)) runIsParagraph = false;
      }
      if (opensFence) fence = { char: fenceMatch[2]![0]!, length: fenceMatch[2]!.length, indent: fenceMatch[1]!.length };
      if (!blank) {
        sawContent = true;
        lastContentIndented = startsIndented(line);
      }
      previousBlank = blank;
    }
    if (newline === -1) break;
    lineStart = newline + 1;
  }

  if (splits.length === 0) return [{ text, offset: 0 }];
  const blocks: MarkdownBlock[] = [];
  let start = 0;
  for (const split of splits) {
    blocks.push({ text: text.slice(start, split), offset: start });
    start = split;
  }
  blocks.push({ text: text.slice(start), offset: start });
  return blocks;
}
