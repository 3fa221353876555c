import { KavriProjectFile } from "@kavri/contracts";
import { ParseResult, Schema } from "effect";

/** Drops comments and trailing commas outside strings, so hand-edited files read as strict JSON. */
export const stripLenientJson = (text: string): string => {
  let out = "";
  let index = 0;
  while (index < text.length) {
    const char = text[index]!;
    if (char === '"') {
      let end = index + 1;
      while (end < text.length && text[end] !== '"') end += text[end] === "\\" ? 2 : 1;
      out += text.slice(index, end + 1);
      index = end + 1;
    } else if (char === "/" && text[index + 1] === "/") {
      while (index < text.length && text[index] !== "\n") index++;
    } else if (char === "/" && text[index + 1] === "*") {
      const close = text.indexOf("*/", index + 2);
      index = close < 0 ? text.length : close + 2;
    } else if (char === "," && /^\s*[}\]]/.test(text.slice(index + 1))) {
      index++;
    } else {
      out += char;
      index++;
    }
  }
  return out;
};

/** Text to record through lenient JSON; record to compact strict JSON. */
export const fromLenientJson = <A, I>(schema: Schema.Schema<A, I>) =>
  Schema.transformOrFail(Schema.String, schema, {
    strict: true,
    decode: (text, _options, ast) => {
      try {
        return ParseResult.succeed(JSON.parse(stripLenientJson(text)) as I);
      } catch (cause) {
        return ParseResult.fail(new ParseResult.Type(ast, text, cause instanceof Error ? cause.message : String(cause)));
      }
    },
    encode: (value) => ParseResult.succeed(JSON.stringify(value)),
  });

export const KavriProjectFileFromJson = fromLenientJson(KavriProjectFile);
