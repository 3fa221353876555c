// A terminal's recent output as a list of chunks with running lengths: appending is cheap however busy the terminal
// is, the retained text is joined only when someone reads it, and what arrived after an earlier state is found by
// position, not by searching text.
//
// States made one after another share one append-only log; each state sees the log up to its own end. A state that
// is appended to twice (two branches) copies its part of the log first, so neither branch sees the other's output.

/**
 * A piece shorter than SMALL_PIECE joins the last chunk while that is shorter than SMALL_CHUNK, so a stream of tiny
 * writes (typed keys' echoes) does not grow the list. Larger pieces (a busy program's reads) stay chunks of their
 * own: a continuation hands them over as they are, where a merged chunk was copied whole for every piece read from it.
 */
const SMALL_PIECE = 1_024;
const SMALL_CHUNK = 8_192;
/** Slack kept past the limit so a surrogate pair split between two chunks never decides where the kept text starts. */
const SPLIT_SLACK = 4;

interface OutputLog {
  /** Whose positions these are: a new id starts whenever the text is replaced or a state is branched. */
  readonly id: number;
  /** The logs this one was branched from, with the position up to which it holds their text. */
  readonly ancestors: ReadonlyMap<number, number>;
  readonly chunks: Array<string>;
  /** Position (in UTF-16 units since the log started) of each chunk's first character. */
  readonly starts: Array<number>;
  /** Each chunk's UTF-8 size, counting a lone surrogate as two bytes (a split pair then counts four in all). */
  readonly sizes: Array<number>;
}

export interface TerminalOutput {
  readonly log: OutputLog;
  /** The first chunk this state keeps. */
  readonly first: number;
  /** Position just past this state's last character. */
  readonly end: number;
  /** UTF-8 size of the kept chunks, at most a few bytes under (see `sizes`). */
  readonly bytes: number;
  readonly maxBytes: number;
}

let nextLogId = 1;

const newLog = (ancestors: ReadonlyMap<number, number> = new Map()): OutputLog => ({
  id: nextLogId++,
  ancestors,
  chunks: [],
  starts: [],
  sizes: [],
});

const NOT_ASCII = /[^\x00-\x7f]/;

const utf8Size = (text: string): number => {
  // Terminal output is mostly ASCII: a native scan finds the first other code unit, and only the rest is counted.
  const from = text.search(NOT_ASCII);
  if (from < 0) return text.length;
  let bytes = from;
  for (let index = from; index < text.length; index++) {
    const code = text.charCodeAt(index);
    bytes += code < 0x80 ? 1 : code < 0x800 || (code >= 0xd800 && code <= 0xdfff) ? 2 : 3;
  }
  return bytes;
};

const logEnd = (log: OutputLog): number => {
  const last = log.chunks.length - 1;
  return last < 0 ? 0 : log.starts[last]! + log.chunks[last]!.length;
};

/**
 * The longest suffix of whole characters whose UTF-8 encoding fits in `maxBytes`, counted from the end without
 * encoding the text; a surrogate pair is one four-byte character and is never split.
 */
export const trimTerminalBuffer = (text: string, maxBytes: number): string => {
  if (maxBytes <= 0) return "";
  // No code unit encodes to more than three bytes.
  if (text.length <= maxBytes / 3) return text;
  let bytes = 0;
  let start = text.length;
  while (start > 0) {
    const code = text.charCodeAt(start - 1);
    let size = 3;
    let width = 1;
    if (code >= 0xdc00 && code <= 0xdfff && start >= 2) {
      const high = text.charCodeAt(start - 2);
      if (high >= 0xd800 && high <= 0xdbff) {
        size = 4;
        width = 2;
      }
    } else if (code < 0x80) size = 1;
    else if (code < 0x800) size = 2;
    if (bytes + size > maxBytes) break;
    bytes += size;
    start -= width;
  }
  return start === 0 ? text : text.slice(start);
};

export const emptyTerminalOutput = (maxBytes: number): TerminalOutput => ({ log: newLog(), first: 0, end: 0, bytes: 0, maxBytes });

/** A log of its own holding `output`'s text, for appending to a state that is not the newest of its log. */
const branch = (output: TerminalOutput): TerminalOutput => {
  const source = output.log;
  const log = newLog(new Map([...source.ancestors, [source.id, output.end]]));
  let bytes = 0;
  for (let index = output.first; index < source.chunks.length && source.starts[index]! < output.end; index++) {
    const chunk = source.chunks[index]!.slice(0, output.end - source.starts[index]!);
    const size = chunk.length === source.chunks[index]!.length ? source.sizes[index]! : utf8Size(chunk);
    log.chunks.push(chunk);
    log.starts.push(source.starts[index]!);
    log.sizes.push(size);
    bytes += size;
  }
  return { log, first: 0, end: output.end, bytes, maxBytes: output.maxBytes };
};

/** Drops whole chunks from the front while the rest still holds more than the limit. */
const dropFront = (output: TerminalOutput): TerminalOutput => {
  let { first, bytes } = output;
  const { log } = output;
  while (first < log.chunks.length - 1 && bytes - log.sizes[first]! >= output.maxBytes + SPLIT_SLACK) {
    bytes -= log.sizes[first]!;
    first++;
  }
  if (first === output.first) return output;
  // Older states may still read the dropped chunks, so the log is copied, not spliced, once most of it is dropped.
  if (first > 64 && first * 2 > log.chunks.length) {
    const compact: OutputLog = {
      id: log.id,
      ancestors: log.ancestors,
      chunks: log.chunks.slice(first),
      starts: log.starts.slice(first),
      sizes: log.sizes.slice(first),
    };
    return { ...output, log: compact, first: 0, bytes };
  }
  return { ...output, first, bytes };
};

export const appendTerminalOutput = (output: TerminalOutput, data: string): TerminalOutput => {
  if (data === "") return output;
  // An empty output (the shared initial state among them) is never written into: its first append starts a log that
  // continues it, so a fresh terminal's first output is shown as live output, not replayed as history.
  const base =
    output.log.chunks.length === 0
      ? { ...output, log: newLog(new Map([...output.log.ancestors, [output.log.id, output.end]])) }
      : output.end === logEnd(output.log)
        ? output
        : branch(output);
  const { log } = base;
  const last = log.chunks.length - 1;
  const size = utf8Size(data);
  if (data.length < SMALL_PIECE && last >= base.first && log.chunks[last]!.length < SMALL_CHUNK) {
    log.chunks[last] += data;
    log.sizes[last]! += size;
  } else {
    log.chunks.push(data);
    log.starts.push(base.end);
    log.sizes.push(size);
  }
  return dropFront({ ...base, end: base.end + data.length, bytes: base.bytes + size });
};

export const terminalOutputFromText = (text: string, maxBytes: number): TerminalOutput =>
  appendTerminalOutput(emptyTerminalOutput(maxBytes), trimTerminalBuffer(text, maxBytes));

const joined = new WeakMap<TerminalOutput, string>();

/** The newest whole characters of the output within the byte limit (joined once per state). */
export const terminalOutputText = (output: TerminalOutput): string => {
  const cached = joined.get(output);
  if (cached !== undefined) return cached;
  const { log } = output;
  const parts: Array<string> = [];
  for (let index = output.first; index < log.chunks.length && log.starts[index]! < output.end; index++) {
    const chunk = log.chunks[index]!;
    const keep = output.end - log.starts[index]!;
    parts.push(keep >= chunk.length ? chunk : chunk.slice(0, keep));
  }
  const text = trimTerminalBuffer(parts.join(""), output.maxBytes);
  joined.set(output, text);
  return text;
};

/**
 * What `next` holds after everything `previous` held, when `next` continues it; null when it does not (the text was
 * replaced, or so much arrived that the part after `previous` is no longer all kept). Positions settle it, so this
 * costs only the length of the answer.
 */
export const terminalOutputSince = (previous: TerminalOutput, next: TerminalOutput): string | null => {
  const shared = previous.log.id === next.log.id ? next.end : (next.log.ancestors.get(previous.log.id) ?? -1);
  if (previous.end > shared || previous.end > next.end) return null;
  if (previous.end === next.end) return "";
  const { log } = next;
  if (next.first >= log.chunks.length || log.starts[next.first]! > previous.end) return null;
  // The chunk holding `previous.end`: the last one starting at or before it.
  let low = next.first;
  let high = log.chunks.length - 1;
  while (low < high) {
    const middle = (low + high + 1) >> 1;
    if (log.starts[middle]! <= previous.end) low = middle;
    else high = middle - 1;
  }
  const parts: Array<string> = [];
  for (let index = low; index < log.chunks.length && log.starts[index]! < next.end; index++) {
    const start = log.starts[index]!;
    parts.push(log.chunks[index]!.slice(Math.max(0, previous.end - start), next.end - start));
  }
  // A whole chunk, the usual continuation of a stream, is handed over as it is.
  return parts.length === 1 ? parts[0]! : parts.join("");
};
