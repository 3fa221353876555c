export interface ComposerInlineToken {
  readonly type: "mention" | "skill";
  readonly value: string;
  readonly source: string;
  readonly start: number;
  readonly end: number;
}

const WS = "\\t\\n\\v\\f\\r \\u00A0\\u1680\\u2000-\\u200A\\u2028\\u2029\\u202F\\u205F\\u3000\\uFEFF";
const BEFORE = `(?<=^|[${WS}])`;
const AFTER = `(?=[${WS}])`;

// The label is bounded so that a text full of "[" still scans in linear time.
const FILE_LINK = new RegExp(`${BEFORE}\\[((?:\\\\[\\s\\S]|[^\\]\\\\]){0,512})\\]\\(([^)${WS}]+)\\)${AFTER}`, "g");
const MENTION = new RegExp(`${BEFORE}@(?:"((?:\\\\[\\s\\S]|[^"\\\\])*)"|([^${WS}@"]+))${AFTER}`, "g");
const SKILL = new RegExp(`${BEFORE}\\$([A-Za-z][A-Za-z0-9:_-]*)${AFTER}`, "g");
const PACKAGE_SCOPE = /^[a-z0-9][a-z0-9._-]*\/[a-z0-9][a-z0-9._-]*(?:\/[^/]*)*$/;
const URL_SCHEME = /^[A-Za-z][A-Za-z0-9+.-]*:/;
const WINDOWS_DRIVE = /^[A-Za-z]:[\\/]/;

const unescape = (text: string) => text.replace(/\\([\s\S])/g, "$1");
const basename = (path: string) => path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1);

const decodeDestination = (destination: string): string => {
  try {
    return decodeURIComponent(destination);
  } catch {
    return destination;
  }
};

const token = (type: ComposerInlineToken["type"], value: string, match: RegExpMatchArray): ComposerInlineToken => ({
  type,
  value,
  source: match[0],
  start: match.index!,
  end: match.index! + match[0].length,
});

export const collectComposerInlineTokens = (
  text: string,
  preserveTrailingFrom?: ReadonlyArray<ComposerInlineToken>,
): Array<ComposerInlineToken> => {
  const tokens: Array<ComposerInlineToken> = [];
  for (const match of text.matchAll(FILE_LINK)) {
    const path = decodeDestination(match[2]!);
    if (path === "" || (URL_SCHEME.test(path) && !WINDOWS_DRIVE.test(path))) continue;
    if (unescape(match[1]!) !== basename(path)) continue;
    tokens.push(token("mention", path, match));
  }
  for (const match of text.matchAll(MENTION)) {
    const quoted = match[1];
    const path = quoted !== undefined ? unescape(quoted) : match[2]!;
    if (path === "") continue;
    if (quoted === undefined && PACKAGE_SCOPE.test(path)) continue;
    tokens.push(token("mention", path, match));
  }
  for (const match of text.matchAll(SKILL)) tokens.push(token("skill", match[1]!, match));
  for (const carried of preserveTrailingFrom ?? []) {
    if (carried.end !== text.length || text.slice(carried.start, carried.end) !== carried.source) continue;
    if (tokens.some((item) => item.type === carried.type && item.start === carried.start && item.end === carried.end)) continue;
    tokens.push(carried);
  }
  // Array sort is stable: tokens starting at the same place keep their collection order.
  return tokens.sort((left, right) => left.start - right.start);
};

const KEPT_AFTER_ENCODING: Record<string, string> = {
  "%3B": ";",
  "%2C": ",",
  "%2F": "/",
  "%3A": ":",
  "%26": "&",
  "%3D": "=",
  "%2B": "+",
  "%24": "$",
  "%40": "@",
};

/** The canonical link for a file; throws for a path with an unpaired surrogate. */
export const serializeComposerFileLink = (path: string): string => {
  const label = basename(path).replace(/[\\[\]]/g, "\\$&");
  const destination = encodeURIComponent(path)
    .replace(/%(3B|2C|2F|3A|26|3D|2B|24|40)/g, (encoded) => KEPT_AFTER_ENCODING[encoded]!)
    .replace(/\(/g, "%28")
    .replace(/\)/g, "%29");
  return `[${label}](${destination})`;
};
