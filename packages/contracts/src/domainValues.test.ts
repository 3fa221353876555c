import { Either, Schema } from "effect";
import { describe, expect, it } from "vitest";
import { TrimmedNonEmptyString } from "./baseSchemas.ts";
import { ErrorCause, ExactNonEmptyString, JsonValue, KeyedRecord } from "./domainValues.ts";

describe("domain values", () => {
  it("needs a present value for JsonValue but takes null", () => {
    const Record = Schema.Struct({ payload: JsonValue });
    expect(Either.isRight(Schema.decodeUnknownEither(Record)({ payload: null }))).toBe(true);
    expect(Either.isLeft(Schema.decodeUnknownEither(Record)({}))).toBe(true);
  });

  it.each([
    ["x", true],
    [" x", false],
    ["x\n", false],
    ["", false],
  ])("exact text %o decodes: %s", (text, ok) => {
    expect(Either.isRight(Schema.decodeUnknownEither(ExactNonEmptyString)(text))).toBe(ok);
  });

  it("writes error causes as name and message with their own cause, and other values unchanged", () => {
    const encode = Schema.encodeSync(ErrorCause);
    expect(encode(new RangeError("out", { cause: { code: 7 } }))).toEqual({
      name: "RangeError",
      message: "out",
      cause: { code: 7 },
    });
    expect(encode({ nested: [new Error("x")] })).toEqual({ nested: [{ name: "Error", message: "x" }] });
    expect(encode("plain")).toBe("plain");
  });

  it("reads an object with a text message back as an error, chain included", () => {
    const decoded = Schema.decodeUnknownSync(ErrorCause)({ name: "TypeError", message: "bad", cause: { message: "inner" } });
    expect(decoded).toBeInstanceOf(Error);
    expect((decoded as Error).name).toBe("TypeError");
    expect(((decoded as Error).cause as Error).message).toBe("inner");
    expect(Schema.decodeUnknownSync(ErrorCause)({ code: 7 })).toEqual({ code: 7 });
  });

  it("decodes map keys with their own schema and refuses a bad key", () => {
    const Map = KeyedRecord(TrimmedNonEmptyString, Schema.Number);
    expect(Schema.decodeUnknownSync(Map)({ " a ": 1 })).toEqual({ a: 1 });
    expect(Either.isLeft(Schema.decodeUnknownEither(Map)({ "  ": 1 }))).toBe(true);
  });
});
