// A busy terminal's stream is almost all output items, one socket message each: they are checked field by field here
// instead of through the stream's whole union schema. The result is what the schema gives for the same item (its
// declared fields only); anything else, malformed output items included, is left to the schema.

const isNonEmptyString = (value: unknown): value is string => typeof value === "string" && value.length > 0;

/** The decoded output item, or undefined when `value` is not a well-formed one. */
export const decodeTerminalOutputItem = (value: unknown): unknown => {
  if (typeof value !== "object" || value === null) return undefined;
  const item = value as Record<string, unknown>;
  if (item["type"] !== "output") return undefined;
  const { threadId, terminalId, data, sequence } = item;
  if (!isNonEmptyString(threadId) || !isNonEmptyString(terminalId) || typeof data !== "string") return undefined;
  if (sequence === undefined) return { type: "output", threadId, terminalId, data };
  if (!Number.isSafeInteger(sequence) || (sequence as number) < 0) return undefined;
  return { type: "output", threadId, terminalId, data, sequence };
};
