import { Either, ParseResult, Schema, type SchemaAST } from "effect";

/**
 * Value rules shared by the interface's domain records: the required "any JSON value", error
 * causes, and text that refuses surrounding white space.
 */

/** Any JSON value, null included; the key must still be present. */
export const JsonValue = Schema.Unknown.pipe(
  Schema.filter((value): boolean => value !== undefined, { message: () => "is missing" }),
  Schema.annotations({ identifier: "JsonValue" }),
);

/** A JSON object with text keys and values of any type. */
export const JsonObject = Schema.Record({ key: Schema.String, value: Schema.Unknown });
export type JsonObject = typeof JsonObject.Type;

/** Text that must not be empty and must not carry leading or trailing white space (refused, not trimmed). */
export const ExactNonEmptyString = Schema.String.pipe(
  Schema.nonEmptyString(),
  Schema.trimmed(),
  Schema.annotations({ identifier: "ExactNonEmptyString" }),
);

const encodeCause = (value: unknown, depth: number): unknown => {
  if (depth > 32) return null;
  if (value instanceof Error) {
    const written: Record<string, unknown> = { name: value.name, message: value.message };
    if (value.cause !== undefined) written["cause"] = encodeCause(value.cause, depth + 1);
    return written;
  }
  if (Array.isArray(value)) return value.map((item) => encodeCause(item, depth + 1));
  if (typeof value === "bigint") return value.toString();
  if (typeof value === "function" || typeof value === "symbol") return null;
  if (value !== null && typeof value === "object") {
    const written: Record<string, unknown> = {};
    for (const [key, item] of Object.entries(value)) {
      if (item !== undefined) written[key] = encodeCause(item, depth + 1);
    }
    return written;
  }
  return value;
};

const decodeCause = (value: unknown, depth: number): unknown => {
  if (depth > 32 || value === null || typeof value !== "object" || Array.isArray(value)) return value;
  const record = value as Record<string, unknown>;
  if (typeof record["message"] !== "string") return value;
  const error = new Error(record["message"]);
  if (typeof record["name"] === "string") error.name = record["name"];
  if ("cause" in record) error.cause = decodeCause(record["cause"], depth + 1);
  return error;
};

/**
 * The `cause` of an error record: any JSON value. An Error in it is written as {name, message}
 * plus its own cause, and an object with a text `message` is read back as an Error, so a failure
 * chain survives the wire.
 */
export const ErrorCause = Schema.transform(JsonValue, Schema.Unknown, {
  strict: true,
  decode: (value) => decodeCause(value, 0),
  encode: (value) => encodeCause(value, 0),
}).annotations({ identifier: "ErrorCause" });

/**
 * A JSON object whose keys are decoded by their own schema (trimmed ids, slugs). A key that fails
 * refuses the whole map rather than being skipped, and a key schema may transform its text.
 */
export const KeyedRecord = <KA extends string, KI extends string, VA, VI>(
  key: Schema.Schema<KA, KI, never>,
  value: Schema.Schema<VA, VI, never>,
): Schema.Schema<{ readonly [K in KA]: VA }, { readonly [K in string]: VI }, never> => {
  const decodeKey = ParseResult.decodeUnknownEither(key);
  const encodeKey = ParseResult.encodeUnknownEither(key);
  const mapKeys =
    (convert: (k: string) => Either.Either<string, ParseResult.ParseIssue>) =>
    (record: { readonly [k: string]: unknown }, ast: SchemaAST.AST) => {
      const out: Record<string, unknown> = {};
      for (const [k, v] of Object.entries(record)) {
        const converted = convert(k);
        if (Either.isLeft(converted)) {
          return Either.left(new ParseResult.Type(ast, k, `Invalid key ${JSON.stringify(k)}`));
        }
        out[converted.right] = v;
      }
      return Either.right(out);
    };
  return Schema.transformOrFail(
    Schema.Record({ key: Schema.String, value }),
    Schema.Record({ key: Schema.String, value: Schema.typeSchema(value) }),
    {
      strict: false,
      decode: (record, _options, ast) => mapKeys(decodeKey)(record, ast),
      encode: (record, _options, ast) => mapKeys(encodeKey)(record, ast),
    },
  ) as unknown as Schema.Schema<{ readonly [K in KA]: VA }, { readonly [K in string]: VI }, never>;
};
