// A decoder for data records (the device cache's records, the server's HTTP snapshots), compiled once from the
// record's schema: it decodes as the schema library does for the plain data shapes the records are made of, without
// the library's generic machinery (a result object per field, issue trees), which made reading a shell of 2,000
// threads a long task at start-up.
// It only ever answers for a valid record: anything it finds wrong, or a schema part it does not know, is handed to
// the library's own decoder, which refuses the record with its usual error (or accepts it, if this reader was wrong).
import { Either, Option, Schema, SchemaAST as AST } from "effect";

const INVALID: unique symbol = Symbol("invalid");
type Read = (input: unknown) => unknown;

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);
const hasOwn = (value: object, key: PropertyKey) => Object.prototype.hasOwnProperty.call(value, key);

/** The reader of `ast`, or undefined when the tree holds a part this reader does not decode. */
const compile = (ast: AST.AST, memo: Map<AST.AST, Read | undefined>): Read | undefined => {
  if (memo.has(ast)) return memo.get(ast);
  // A recursive schema reaches itself through a suspension; the slot is filled before the children are compiled.
  let compiled: Read | undefined;
  const late: Read = (input) => compiled!(input);
  memo.set(ast, late);
  compiled = compileNode(ast, memo);
  memo.set(ast, compiled);
  return compiled;
};

const compileNode = (ast: AST.AST, memo: Map<AST.AST, Read | undefined>): Read | undefined => {
  switch (ast._tag) {
    case "Literal": {
      const literal = ast.literal;
      return (input) => (input === literal ? input : INVALID);
    }
    case "StringKeyword":
      return (input) => (typeof input === "string" ? input : INVALID);
    case "NumberKeyword":
      return (input) => (typeof input === "number" ? input : INVALID);
    case "BooleanKeyword":
      return (input) => (typeof input === "boolean" ? input : INVALID);
    case "UndefinedKeyword":
      return (input) => (input === undefined ? input : INVALID);
    case "UnknownKeyword":
    case "AnyKeyword":
      return (input) => input;
    case "Enums": {
      const values = ast.enums.map(([, value]) => value);
      return (input) => (values.includes(input as string | number) ? input : INVALID);
    }
    case "Refinement": {
      const from = compile(ast.from, memo);
      if (!from) return undefined;
      return (input) => {
        const value = from(input);
        if (value === INVALID) return INVALID;
        return Option.isNone(ast.filter(value, AST.defaultParseOption, ast)) ? value : INVALID;
      };
    }
    case "Union": {
      const members: Array<Read> = [];
      for (const type of ast.types) {
        const member = compile(type, memo);
        if (!member) return undefined;
        members.push(member);
      }
      return (input) => {
        for (const member of members) {
          const value = member(input);
          if (value !== INVALID) return value;
        }
        return INVALID;
      };
    }
    case "TupleType":
      return compileTuple(ast, memo);
    case "TypeLiteral":
      return compileTypeLiteral(ast, memo);
    case "Transformation":
      return compileTransformation(ast, memo);
    case "Suspend": {
      let inner: Read | undefined | null = null;
      return (input) => {
        if (inner === null) inner = compile(ast.f(), memo);
        // Not known until first use: the library decides.
        return inner ? inner(input) : INVALID;
      };
    }
    default:
      return undefined;
  }
};

const compileTuple = (ast: AST.TupleType, memo: Map<AST.AST, Read | undefined>): Read | undefined => {
  if (ast.rest.length > 1) return undefined;
  const elements: Array<{ read: Read; optional: boolean }> = [];
  for (const element of ast.elements) {
    const read = compile(element.type, memo);
    if (!read) return undefined;
    elements.push({ read, optional: element.isOptional });
  }
  const restType = ast.rest[0]?.type;
  const rest = restType ? compile(restType, memo) : null;
  if (rest === undefined) return undefined;
  return (input) => {
    if (!Array.isArray(input)) return INVALID;
    const output: Array<unknown> = [];
    for (let index = 0; index < elements.length; index++) {
      const element = elements[index]!;
      if (index >= input.length) {
        if (element.optional) continue;
        return INVALID;
      }
      const value = element.read(input[index]);
      if (value === INVALID) return INVALID;
      output.push(value);
    }
    if (!rest) return input.length > elements.length ? INVALID : output;
    for (let index = elements.length; index < input.length; index++) {
      const value = rest(input[index]);
      if (value === INVALID) return INVALID;
      output.push(value);
    }
    return output;
  };
};

const isTextKey = (parameter: AST.AST): boolean =>
  parameter._tag === "StringKeyword" || (parameter._tag === "Refinement" && isTextKey(parameter.from));

const compileTypeLiteral = (ast: AST.TypeLiteral, memo: Map<AST.AST, Read | undefined>): Read | undefined => {
  if (ast.propertySignatures.length === 0 && ast.indexSignatures.length === 0) {
    return (input) => (input === null || input === undefined ? INVALID : input);
  }
  const properties: Array<{ name: string; read: Read; optional: boolean }> = [];
  for (const signature of ast.propertySignatures) {
    if (typeof signature.name !== "string") return undefined;
    const read = compile(signature.type, memo);
    if (!read) return undefined;
    properties.push({ name: signature.name, read, optional: signature.isOptional });
  }
  const indexes: Array<{ key: Read; read: Read }> = [];
  for (const signature of ast.indexSignatures) {
    // Only text keys: the library walks symbol keys for other parameters.
    if (!isTextKey(signature.parameter)) return undefined;
    const key = compile(signature.parameter, memo);
    const read = compile(signature.type, memo);
    if (!key || !read) return undefined;
    indexes.push({ key, read });
  }
  const expected = new Set(properties.map((property) => property.name));
  return (input) => {
    if (!isRecord(input)) return INVALID;
    // Keys the schema does not name are left out, as the library's default does.
    const output: Record<string, unknown> = {};
    for (const property of properties) {
      const present = hasOwn(input, property.name);
      if (!present && property.optional) continue;
      const value = property.read(input[property.name]);
      if (value === INVALID) return INVALID;
      output[property.name] = value;
    }
    for (const index of indexes) {
      for (const name of Object.keys(input)) {
        if (index.key(name) === INVALID) continue;
        const value = index.read(input[name]);
        if (value === INVALID) return INVALID;
        if (!expected.has(name)) output[name] = value;
      }
    }
    return output;
  };
};

const compileTransformation = (ast: AST.Transformation, memo: Map<AST.AST, Read | undefined>): Read | undefined => {
  const from = compile(ast.from, memo);
  const to = compile(ast.to, memo);
  if (!from || !to) return undefined;
  const transformation = ast.transformation;
  // A struct's reader makes a new object, which the property moves below may change; anything else is copied first.
  const fresh = ast.from._tag === "TypeLiteral" && (ast.from.propertySignatures.length > 0 || ast.from.indexSignatures.length > 0);
  let step: (value: unknown, input: unknown) => unknown;
  switch (transformation._tag) {
    case "ComposeTransformation":
      step = (value) => value;
      break;
    case "FinalTransformation":
      step = (value, input) => {
        // A synchronous transformation answers with an Either; one that needs effects is left to the library.
        const result: unknown = transformation.decode(value, AST.defaultParseOption, ast, input);
        if (!Either.isEither(result)) return INVALID;
        return Either.isRight(result) ? result.right : INVALID;
      };
      break;
    case "TypeLiteralTransformation":
      step = (decoded) => {
        if (!isRecord(decoded)) return INVALID;
        const value = fresh ? decoded : { ...decoded };
        for (const property of transformation.propertySignatureTransformations) {
          const moved = property.decode(hasOwn(value, property.from) ? Option.some(value[property.from as string]) : Option.none());
          delete value[property.from as string];
          if (Option.isSome(moved)) value[property.to as string] = moved.value;
        }
        return value;
      };
      break;
    default:
      return undefined;
  }
  return (input) => {
    const decoded = from(input);
    if (decoded === INVALID) return INVALID;
    const transformed = step(decoded, input);
    return transformed === INVALID ? INVALID : to(transformed);
  };
};

/**
 * `Schema.decodeUnknownSync(schema)` for data records, fast: the reader is compiled on first use; a value it does not
 * accept (or a schema it cannot compile) goes through the library's decoder, so errors are the library's.
 */
export const makeRecordReader = <A, I>(
  schema: Schema.Schema<A, I>,
  options: { readonly onLibraryDecode?: () => void } = {},
): ((input: unknown) => A) => {
  let library: ((input: unknown) => A) | undefined;
  let read: Read | undefined | null = null;
  return (input) => {
    if (read === null) read = compile(schema.ast, new Map());
    if (read) {
      const value = read(input);
      if (value !== INVALID) return value as A;
    }
    options.onLibraryDecode?.();
    library ??= Schema.decodeUnknownSync(schema);
    return library(input);
  };
};

const shared = new WeakMap<object, (input: unknown) => unknown>();

/** The reader of `schema`, made once per schema. */
export const recordReaderOf = <A, I>(schema: Schema.Schema<A, I>): ((input: unknown) => A) => {
  let reader = shared.get(schema);
  if (!reader) shared.set(schema, (reader = makeRecordReader(schema)));
  return reader as (input: unknown) => A;
};
