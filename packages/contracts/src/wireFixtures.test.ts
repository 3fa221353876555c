import { readdirSync, readFileSync, statSync } from "node:fs";
import { join, relative } from "node:path";
import { fileURLToPath } from "node:url";
import { Either, ParseResult, Schema } from "effect";
import { describe, expect, it } from "vitest";
import * as Contracts from "./index.ts";

// Every fixture file under fixtures/wire is checked from the interface's side. A record name is looked up
// among the package's exported schemas, so a new fixture file needs no change here.
const root = fileURLToPath(new URL("../../../fixtures/wire", import.meta.url));

interface ClientExpectation {
  readonly decoded?: unknown;
  readonly error?: boolean | string;
}
interface FixtureCase {
  readonly name: string;
  readonly json?: unknown;
  readonly text?: string;
  readonly client?: ClientExpectation;
}
interface FixtureFile {
  readonly record: string;
  readonly cases: ReadonlyArray<FixtureCase>;
}

const listJson = (dir: string): string[] =>
  readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return listJson(path);
    return name.endsWith(".json") ? [path] : [];
  });

const registry = new Map<string, Schema.Schema.Any>(
  Object.entries(Contracts).flatMap(([name, value]) =>
    Schema.isSchema(value) ? [[name, value as Schema.Schema.Any] as const] : [],
  ),
);

const files = listJson(root).map((path) => ({
  path: relative(root, path),
  fixture: JSON.parse(readFileSync(path, "utf8")) as FixtureFile,
}));

const hasClientCases = (fixture: FixtureFile) => fixture.cases.some((c) => c.client !== undefined);

describe("shared wire fixtures, interface side", () => {
  it("finds fixture files", () => {
    expect(files.length).toBeGreaterThan(0);
  });

  // Files without client expectations hold records that only the server reads (stored payloads).
  describe.each(files.filter(({ fixture }) => hasClientCases(fixture)))("$path", ({ fixture }) => {
    const schema = registry.get(fixture.record) as Schema.Schema<unknown, unknown, never> | undefined;
    const clientCases = fixture.cases.filter((c) => c.client !== undefined);

    it("names an exported schema", () => {
      expect(schema, `no exported schema named ${fixture.record}`).toBeDefined();
    });

    it.each(clientCases)("$name", (c) => {
      if (schema === undefined) return;
      const input = c.text !== undefined ? JSON.parse(c.text) : c.json;
      const decoded = Schema.decodeUnknownEither(schema)(input, { onExcessProperty: "ignore" });
      const expected = c.client!;
      if (expected.error !== undefined && expected.error !== false) {
        expect(Either.isLeft(decoded), "expected the decoding to fail").toBe(true);
        if (typeof expected.error === "string" && Either.isLeft(decoded)) {
          const messages = ParseResult.ArrayFormatter.formatErrorSync(decoded.left).map((issue) => issue.message);
          expect(messages).toContain(expected.error);
        }
        return;
      }
      if (Either.isLeft(decoded)) {
        throw new Error(ParseResult.TreeFormatter.formatErrorSync(decoded.left));
      }
      const encoded = Schema.encodeSync(schema)(decoded.right);
      if ("decoded" in expected) expect(encoded).toEqual(expected.decoded);
    });
  });
});
