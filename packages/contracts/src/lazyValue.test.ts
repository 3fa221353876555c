import { Either, Schema } from "effect";
import { describe, expect, it } from "vitest";
import { lazyList, lazyValue } from "./lazyValue.ts";

const makeRecord = () =>
  Schema.Struct({ id: Schema.String.pipe(Schema.minLength(1)), count: Schema.optional(Schema.Int) }).annotations({
    identifier: "Counted",
  });

describe("lazyValue", () => {
  it("makes the value on first use only, once", () => {
    let made = 0;
    const record = lazyValue(() => {
      made += 1;
      return makeRecord();
    });
    expect(made).toBe(0);
    expect(Schema.isSchema(record)).toBe(true);
    Schema.decodeUnknownSync(record)({ id: "a" });
    Schema.decodeUnknownSync(Schema.Struct({ inner: record }))({ inner: { id: "b" } });
    expect(made).toBe(1);
  });

  it.each([
    ["a valid record", { id: "a", count: 2 }],
    ["an empty id", { id: "" }],
    ["a count that is not whole", { id: "a", count: 1.5 }],
    ["no record at all", "text"],
  ])("decodes and fails as the schema made at once does: %s", (_name, input) => {
    const eager = Schema.decodeUnknownEither(makeRecord())(input);
    const lazy = Schema.decodeUnknownEither(lazyValue(makeRecord))(input);
    expect(Either.isRight(lazy)).toBe(Either.isRight(eager));
    if (Either.isLeft(eager) && Either.isLeft(lazy)) expect(lazy.left.message).toBe(eager.left.message);
  });

  it("reads fields, calls statics, constructs and answers instanceof as the made class", () => {
    class Point extends Schema.Class<Point>("Point")({ x: Schema.Number }) {
      get double() {
        return this.x * 2;
      }
    }
    const LazyPoint = lazyValue(() => Point);
    const extended = Schema.Struct({ ...lazyValue(makeRecord).fields, extra: Schema.Boolean });
    expect(Object.keys(extended.fields)).toEqual(["id", "count", "extra"]);
    const point = new LazyPoint({ x: 2 });
    expect(point).toBeInstanceOf(Point);
    expect(point).toBeInstanceOf(LazyPoint);
    expect(point.double).toBe(4);
    expect(String(lazyValue(makeRecord))).toBe(String(makeRecord()));
  });
});

describe("lazyList", () => {
  it("is a list made on first use", () => {
    let made = 0;
    const list = lazyList(() => {
      made += 1;
      return ["a", "b", "c"] as const;
    });
    expect(made).toBe(0);
    expect(Array.isArray(list)).toBe(true);
    expect(list).toHaveLength(3);
    expect([...list]).toEqual(["a", "b", "c"]);
    expect(list.slice(-2)).toEqual(["b", "c"]);
    expect(JSON.stringify(list)).toBe('["a","b","c"]');
    expect(made).toBe(1);
  });
});
