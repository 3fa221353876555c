// What a log line may say about an error, shared by the supervisor and the client state; it depends on
// nothing else in the connection layer so that the supervisor need not import the presentation.

const SAFE_ERROR_NAMES = new Set([
  "Error",
  "EvalError",
  "RangeError",
  "ReferenceError",
  "SyntaxError",
  "TypeError",
  "URIError",
  "AggregateError",
  "DOMException",
]);
const isSafeLabel = (value: unknown): value is string =>
  typeof value === "string" && (SAFE_ERROR_NAMES.has(value) || /^[A-Za-z][A-Za-z0-9]*(Error|Failure)$/.test(value));
const SAFE_TRACE_ID = /^[A-Za-z0-9._:-]{1,128}$/;
const FRAME_LINE = /^\s*(at\s|[^\s@]*@(https?|file):\/\/)/;
const URL_IN_TEXT = /(https?|file):\/\/[^\s)]+/g;

const read = (value: unknown, key: string): unknown => {
  try {
    return (value as Record<string, unknown>)[key];
  } catch {
    return undefined;
  }
};

const cleanUrl = (text: string): string => {
  const trailing = /:\d+(:\d+)?$/.exec(text)?.[0] ?? "";
  try {
    const url = new URL(trailing ? text.slice(0, -trailing.length) : text);
    url.username = "";
    url.password = "";
    url.search = "";
    url.hash = "";
    return `${url.href}${trailing}`;
  } catch {
    return text.replace(/[?#].*$/, "");
  }
};

/** What may be logged about an error: names, a trace id and stack frames without credentials or queries. */
export const safeErrorLogAttributes = (error: unknown): Record<string, string> => {
  const attributes: Record<string, string> = {};
  const isError = error instanceof Error;
  attributes["errorType"] = isError
    ? "error"
    : error === null
      ? "null"
      : Array.isArray(error)
        ? "array"
        : typeof error === "object"
          ? "object"
          : "primitive";
  if (isError) {
    const name = read(error, "name");
    if (isSafeLabel(name)) attributes["errorName"] = name;
  }
  if (typeof error === "object" && error !== null) {
    const tag = read(error, "_tag");
    if (isSafeLabel(tag)) attributes["errorTag"] = tag;
  }
  const seen = new Set<unknown>();
  for (let current: unknown = error; typeof current === "object" && current !== null && !seen.has(current); ) {
    seen.add(current);
    const traceId = read(current, "traceId");
    if (typeof traceId === "string" && SAFE_TRACE_ID.test(traceId)) {
      attributes["traceId"] = traceId;
      break;
    }
    current = read(current, "cause");
  }
  if (isError) {
    const stack = read(error, "stack");
    if (typeof stack === "string") {
      const frames = stack
        .split("\n")
        .filter((line) => FRAME_LINE.test(line))
        .slice(0, 32)
        .map((line) => line.replace(URL_IN_TEXT, cleanUrl));
      if (frames.length > 0) attributes["stack"] = frames.join("\n");
    }
  }
  return attributes;
};
