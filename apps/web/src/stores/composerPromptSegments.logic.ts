// Splits a stored prompt into the pieces the composer shows as chips. This covers the typed token forms
// ("@path", "@\"quoted path\"", "$skill") that the cursor arithmetic needs; the composer editor brings the
// full grammar (Markdown file links, scoped-package exclusion) and can hand its own splitter to the cursor code.

export const INLINE_TERMINAL_CONTEXT_PLACEHOLDER = "\uFFFC";

export type ComposerPromptSegment =
  | { readonly type: "text"; readonly text: string }
  | { readonly type: "mention"; readonly path: string; readonly source: string }
  | { readonly type: "skill"; readonly name: string }
  | { readonly type: "terminal-context" };

export type ComposerPromptSplitter = (prompt: string) => readonly ComposerPromptSegment[];

interface InlineToken {
  readonly type: "mention" | "skill";
  readonly value: string;
  readonly source: string;
  readonly start: number;
  readonly end: number;
}

// Each form must start at the text start or after whitespace and be followed by whitespace.
const TOKEN_PATTERN = /(^|\s)(@"((?:\\.|[^"\\])*)"|@([^\s@"]+)|\$([A-Za-z][A-Za-z0-9:_-]*))(?=\s)/gu;

function collectTokens(text: string): InlineToken[] {
  const tokens: InlineToken[] = [];
  for (const match of text.matchAll(TOKEN_PATTERN)) {
    const source = match[2] ?? "";
    const start = (match.index ?? 0) + (match[1] ?? "").length;
    const end = start + source.length;
    if (match[5] !== undefined) {
      tokens.push({ type: "skill", value: match[5], source, start, end });
    } else {
      const value = match[3] !== undefined ? match[3].replace(/\\(.)/gu, "$1") : (match[4] ?? "");
      if (value.length > 0) tokens.push({ type: "mention", value, source, start, end });
    }
  }
  return tokens;
}

function pushText(out: ComposerPromptSegment[], text: string): void {
  if (text.length === 0) return;
  const last = out[out.length - 1];
  if (last?.type === "text") out[out.length - 1] = { type: "text", text: last.text + text };
  else out.push({ type: "text", text });
}

function splitSlice(slice: string, out: ComposerPromptSegment[]): void {
  let position = 0;
  for (const token of collectTokens(slice)) {
    if (token.start < position) continue;
    pushText(out, slice.slice(position, token.start));
    out.push(token.type === "mention" ? { type: "mention", path: token.value, source: token.source } : { type: "skill", name: token.value });
    position = token.end;
  }
  pushText(out, slice.slice(position));
}

export const splitPromptIntoComposerSegments: ComposerPromptSplitter = (prompt) => {
  const out: ComposerPromptSegment[] = [];
  // Tokens are looked for within the runs between placeholders, so none spans a terminal context.
  const slices = prompt.split(INLINE_TERMINAL_CONTEXT_PLACEHOLDER);
  slices.forEach((slice, index) => {
    if (index > 0) out.push({ type: "terminal-context" });
    // A terminal-context segment stands between slices, so their text never merges.
    splitSlice(slice, out);
  });
  return out;
};
