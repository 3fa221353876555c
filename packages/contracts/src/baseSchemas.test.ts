import { Either, Schema } from "effect";
import { describe, expect, it } from "vitest";
import {
  ForwardCompatibleArray,
  IsoDateTime,
  NonNegativeInt,
  PortSchema,
  PositiveInt,
  ThreadId,
  TrimmedNonEmptyString,
  TrimmedString,
  randomUUID,
} from "./baseSchemas.ts";

const accepts = (schema: Schema.Schema<any, any, never>, value: unknown) =>
  Either.isRight(Schema.decodeUnknownEither(schema)(value));

describe("base values", () => {
  it.each([
    ["NonNegativeInt", NonNegativeInt, 0, true],
    ["NonNegativeInt", NonNegativeInt, -1, false],
    ["NonNegativeInt", NonNegativeInt, 1.5, false],
    ["PositiveInt", PositiveInt, 0, false],
    ["PositiveInt", PositiveInt, 1, true],
    ["PortSchema", PortSchema, 65535, true],
    ["PortSchema", PortSchema, 65536, false],
    ["PortSchema", PortSchema, 0, false],
    ["TrimmedNonEmptyString", TrimmedNonEmptyString, "   ", false],
    ["TrimmedNonEmptyString", TrimmedNonEmptyString, " x ", true],
    ["IsoDateTime", IsoDateTime, "yesterday", true],
    ["ThreadId", ThreadId, 1, false],
  ] as const)("%s of %j accepted: %s", (_name, schema, value, ok) => {
    expect(accepts(schema, value)).toBe(ok);
  });

  it("trims when decoding and when encoding", () => {
    expect(Schema.decodeSync(TrimmedString)("  abc  ")).toBe("abc");
    expect(Schema.encodeSync(TrimmedString)("  abc  ")).toBe("abc");
    expect(Schema.encodeSync(ThreadId)(Schema.decodeSync(ThreadId)("  abc  "))).toBe("abc");
  });

  it("drops the elements of a forward-compatible array that do not decode, keeping order", () => {
    const A = Schema.Struct({ kind: Schema.Literal("a"), n: Schema.Number });
    const B = Schema.Struct({ kind: Schema.Literal("b"), label: TrimmedString });
    const list = ForwardCompatibleArray(Schema.Union(A, B));
    const decoded = Schema.decodeUnknownSync(list)([
      { kind: "a", n: 1 },
      { kind: "x", n: 2 },
      { kind: "b", label: " y " },
      "junk",
    ]);
    expect(decoded).toEqual([
      { kind: "a", n: 1 },
      { kind: "b", label: "y" },
    ]);
    expect(Schema.encodeSync(list)(decoded)).toEqual(decoded);
    expect(accepts(list, { kind: "a", n: 1 })).toBe(false);
  });

  it("makes version-4 UUID text", () => {
    const ids = new Set(Array.from({ length: 64 }, randomUUID));
    expect(ids.size).toBe(64);
    for (const id of ids) expect(id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  });
});
