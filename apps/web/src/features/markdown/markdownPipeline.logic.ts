// The Markdown pipeline: parse, run the plugin chain, tidy the HTML tree and turn it into keyed element
// descriptions that the renderer (markdownRender.ts) draws. Nothing here touches the DOM.
import type { Element, ElementContent, Nodes as HastNodes, Parents as HastParents, Root as HastRoot, Text } from "hast";
import type { Root as MdastRoot } from "mdast";
import { find, html as htmlSchema, svg as svgSchema } from "property-information";
import remarkParse from "remark-parse";
import remarkRehype, { type Options as RemarkRehypeOptions } from "remark-rehype";
import { unified, type PluggableList, type Processor } from "unified";

export type MarkdownProcessor = Processor<MdastRoot, MdastRoot, HastRoot, undefined, undefined>;

export interface MarkdownPipelineOptions {
  remarkPlugins?: PluggableList | undefined;
  rehypePlugins?: PluggableList | undefined;
  remarkRehypeOptions?: RemarkRehypeOptions | undefined;
}

export type UrlTransform = (url: string, key: string, node: Element) => string | null | undefined;

export type AllowElement = (element: Element, index: number, parent: HastParents | undefined) => boolean | null | undefined;

export interface MarkdownTreeOptions {
  allowElement?: AllowElement | null | undefined;
  allowedElements?: readonly string[] | null | undefined;
  disallowedElements?: readonly string[] | null | undefined;
  skipHtml?: boolean | null | undefined;
  unwrapDisallowed?: boolean | null | undefined;
  urlTransform?: UrlTransform | null | undefined;
}

/** Marker type of the description tree's root. */
export const MarkdownFragment: unique symbol = Symbol("MarkdownFragment");
/** Property key under which a component receives an accessor of its children as descriptions. */
export const MARKDOWN_CHILDREN: unique symbol = Symbol("MARKDOWN_CHILDREN");

// Components are plain functions of their (live) properties; the renderer never inspects them further.
// eslint-disable-next-line @typescript-eslint/no-explicit-any
export type MarkdownComponent = (props: any) => unknown;
export type Components = Readonly<Record<string, MarkdownComponent | string | undefined>>;

export type MarkdownVChild = MarkdownVNode | string | number | boolean | null | undefined;
export type MarkdownChildrenAccessor = () => readonly MarkdownVChild[];

export interface MarkdownVNodeProps {
  [attribute: string]: unknown;
  children?: MarkdownVChild | readonly MarkdownVChild[];
  node?: Element;
}

export interface MarkdownVNode {
  type: string | MarkdownComponent | typeof MarkdownFragment;
  props: MarkdownVNodeProps;
  key?: string | undefined;
}

export function isVNode(value: unknown): value is MarkdownVNode {
  return typeof value === "object" && value !== null && "type" in value && "props" in value;
}

export function vnodeChildren(props: MarkdownVNodeProps | undefined): readonly MarkdownVChild[] {
  const children = props?.children;
  if (children === undefined) return [];
  return Array.isArray(children) ? (children as readonly MarkdownVChild[]) : [children as MarkdownVChild];
}

export function createMarkdownProcessor(options: MarkdownPipelineOptions = {}): MarkdownProcessor {
  return unified()
    .use(remarkParse)
    .use(options.remarkPlugins ?? [])
    .use(remarkRehype, { ...options.remarkRehypeOptions, allowDangerousHtml: true })
    .use(options.rehypePlugins ?? []) as unknown as MarkdownProcessor;
}

const ABSENT = {};
const sharedProcessors = new WeakMap<object, WeakMap<object, WeakMap<object, MarkdownProcessor>>>();

/**
 * One processor per identity of the plugin lists and conversion options, shared by every `Markdown` that
 * passes the same objects (all blocks of a message), so no block builds and freezes its own.
 */
export function sharedMarkdownProcessor(options: MarkdownPipelineOptions): MarkdownProcessor {
  const remark = options.remarkPlugins ?? ABSENT;
  const rehype = options.rehypePlugins ?? ABSENT;
  const conversion = options.remarkRehypeOptions ?? ABSENT;
  let byRehype = sharedProcessors.get(remark);
  if (!byRehype) sharedProcessors.set(remark, (byRehype = new WeakMap()));
  let byConversion = byRehype.get(rehype);
  if (!byConversion) byRehype.set(rehype, (byConversion = new WeakMap()));
  let processor = byConversion.get(conversion);
  if (!processor) byConversion.set(conversion, (processor = createMarkdownProcessor(options)));
  return processor;
}

/** Running totals of parsing work, read by the streaming benchmark. */
export const markdownParseCounters = { parses: 0, characters: 0 };

export function runMarkdownProcessor(processor: MarkdownProcessor, source: string): HastRoot {
  const ran = takeRanAhead(processor, source);
  if (ran) return ran;
  let tree = takeParsedAhead(processor, source);
  if (!tree) {
    markdownParseCounters.parses += 1;
    markdownParseCounters.characters += source.length;
    tree = processor.parse(source);
  }
  // Plugins run against a file whose value is the source, so they can read the text.
  return processor.runSync(tree, source);
}

type Point = { line: number; column: number; offset?: number | undefined };

/** The point just past `text`, counting line endings as the parser does (CR LF, CR and LF one each). */
function endPoint(text: string): Point {
  let line = 1;
  let lineStart = 0;
  for (let index = 0; index < text.length; index += 1) {
    const code = text.charCodeAt(index);
    if (code === 13 && text.charCodeAt(index + 1) === 10) index += 1;
    if (code === 10 || code === 13) {
      line += 1;
      lineStart = index + 1;
    }
  }
  return { line, column: text.length - lineStart + 1, offset: text.length };
}

function shiftPositions(node: MdastRoot["children"][number], offset: number, lines: number): void {
  const position = node.position;
  if (position) {
    const shift = (point: Point): Point => ({ line: point.line - lines, column: point.column, offset: point.offset === undefined ? undefined : point.offset - offset });
    node.position = { start: shift(position.start), end: shift(position.end) };
  }
  if ("children" in node) for (const child of node.children) shiftPositions(child, offset, lines);
}

/**
 * Text that may hold a link or footnote definition (`[label]:`, the label possibly over several lines and with escaped
 * brackets); anything like one keeps the blocks apart.
 */
const DEFINITION_LIKE = /\[(?:[^[\]\\]|\\[\s\S]){0,1000}\]:/;

/**
 * Parses consecutive blocks of one text (each following the one before, each starting a line) in one pass, and
 * gives each block the tree it gets parsed alone, its positions counted from its own start. A parse's setup costs
 * about as much as parsing a short block, so a long settled message parses its blocks a run at a time. Null where
 * a node runs from one block into the next, or where a definition could reach across blocks: each is then parsed
 * alone.
 */
export function parseMarkdownRun(processor: MarkdownProcessor, texts: readonly string[]): MdastRoot[] | null {
  const joined = texts.join("");
  // A link or footnote definition is seen by the whole parse: parsed together, a reference in another block of the
  // run would resolve to it where that block parsed alone shows its brackets as text.
  if (DEFINITION_LIKE.test(joined)) return null;
  markdownParseCounters.parses += 1;
  markdownParseCounters.characters += joined.length;
  const whole = processor.parse(joined);
  const starts: { offset: number; line: number }[] = [];
  let offset = 0;
  let line = 1;
  for (const text of texts) {
    starts.push({ offset, line });
    line += endPoint(text).line - 1;
    offset += text.length;
  }
  const roots: MdastRoot[] = texts.map((text) => ({
    type: "root",
    children: [],
    position: { start: { line: 1, column: 1, offset: 0 }, end: endPoint(text) },
  }));
  let block = 0;
  for (const child of whole.children) {
    const start = child.position?.start.offset;
    const end = child.position?.end.offset;
    if (start === undefined || end === undefined) return null;
    while (block + 1 < texts.length && start >= starts[block + 1]!.offset) block += 1;
    if (end > starts[block]!.offset + texts[block]!.length) return null;
    roots[block]!.children.push(child);
  }
  roots.forEach((root, index) => {
    const start = starts[index]!;
    if (start.offset > 0) for (const child of root.children) shiftPositions(child, start.offset, start.line - 1);
  });
  return roots;
}

const PARSED_AHEAD_KEPT = 64;
const parsedAhead = new WeakMap<MarkdownProcessor, Map<string, MdastRoot>>();

/** Keeps a block's tree parsed ahead (`parseMarkdownRun`) until `runMarkdownProcessor` is asked for its text. */
export function keepParsedAhead(processor: MarkdownProcessor, source: string, tree: MdastRoot): void {
  let kept = parsedAhead.get(processor);
  if (!kept) parsedAhead.set(processor, (kept = new Map()));
  kept.set(source, tree);
  // a message taken down before all of its blocks showed leaves some behind
  if (kept.size > PARSED_AHEAD_KEPT) kept.delete(kept.keys().next().value!);
}

function takeParsedAhead(processor: MarkdownProcessor, source: string): MdastRoot | undefined {
  const kept = parsedAhead.get(processor);
  const tree = kept?.get(source);
  if (tree) kept!.delete(source);
  return tree;
}

const RAN_AHEAD_KEPT = 2_048;
const ranAhead = new WeakMap<MarkdownProcessor, Map<string, HastRoot>>();

/**
 * Keeps a block's tree that went through this processor elsewhere (a worker running the same plugins) until
 * `runMarkdownProcessor` is asked for its text.
 */
export function keepRanAhead(processor: MarkdownProcessor, source: string, tree: HastRoot): void {
  let kept = ranAhead.get(processor);
  if (!kept) ranAhead.set(processor, (kept = new Map()));
  kept.set(source, tree);
  if (kept.size > RAN_AHEAD_KEPT) kept.delete(kept.keys().next().value!);
}

/** Drops a tree kept ahead that will not be asked for (its message was taken down first). */
export function dropRanAhead(processor: MarkdownProcessor, source: string): void {
  ranAhead.get(processor)?.delete(source);
}

function takeRanAhead(processor: MarkdownProcessor, source: string): HastRoot | undefined {
  const kept = ranAhead.get(processor);
  const tree = kept?.get(source);
  if (tree) kept!.delete(source);
  return tree;
}

const SAFE_PROTOCOL = /^(https?|ircs?|mailto|xmpp)$/i;

export function defaultUrlTransform(url: string): string {
  const colon = url.indexOf(":");
  const questionMark = url.indexOf("?");
  const numberSign = url.indexOf("#");
  const slash = url.indexOf("/");
  if (
    colon === -1 ||
    (slash !== -1 && colon > slash) ||
    (questionMark !== -1 && colon > questionMark) ||
    (numberSign !== -1 && colon > numberSign) ||
    SAFE_PROTOCOL.test(url.slice(0, colon))
  ) {
    return url;
  }
  return "";
}

/** URL-valued properties (hast names) and the tags they apply to; null means every element. */
const URL_ATTRIBUTES: Readonly<Record<string, readonly string[] | null>> = {
  action: ["form"],
  cite: ["blockquote", "del", "ins", "q"],
  data: ["object"],
  formAction: ["button", "input"],
  href: ["a", "area", "base", "link"],
  icon: ["menuitem"],
  itemId: null,
  manifest: ["html"],
  ping: ["a", "area"],
  poster: ["video"],
  src: ["audio", "embed", "iframe", "img", "input", "script", "source", "track", "video"],
};

// taken apart once: every element of every block is checked against them
const URL_ATTRIBUTE_ENTRIES = Object.entries(URL_ATTRIBUTES);

export const COMBINED_ELEMENT_LISTS_MESSAGE =
  "Unexpected combined `allowedElements` and `disallowedElements`, expected one or the other";

export function prepareMarkdownTree(tree: HastRoot, options: MarkdownTreeOptions = {}): HastRoot {
  const { allowedElements, disallowedElements, allowElement } = options;
  if (allowedElements && disallowedElements) throw new Error(COMBINED_ELEMENT_LISTS_MESSAGE);
  const urlTransform = options.urlTransform ?? defaultUrlTransform;

  const walk = (parent: HastParents): void => {
    const children = parent.children as HastNodes[];
    let index = 0;
    while (index < children.length) {
      const node = children[index]!;
      if (node.type === "raw") {
        if (options.skipHtml) children.splice(index, 1);
        else children[index] = { type: "text", value: node.value } satisfies Text;
        continue;
      }
      if (node.type === "element") {
        for (const [property, tags] of URL_ATTRIBUTE_ENTRIES) {
          if (!Object.hasOwn(node.properties, property)) continue;
          if (tags !== null && !tags.includes(node.tagName)) continue;
          const value = node.properties[property];
          node.properties[property] = urlTransform(String(value ?? ""), property, node) ?? "";
        }
        let remove = false;
        if (allowedElements) remove = !allowedElements.includes(node.tagName);
        else if (disallowedElements) remove = disallowedElements.includes(node.tagName);
        if (!remove && allowElement) {
          remove = allowElement(node, index, parent.type === "root" || parent.type === "element" ? parent : undefined) !== true;
        }
        if (remove) {
          if (options.unwrapDisallowed && node.children.length > 0) children.splice(index, 1, ...node.children);
          else children.splice(index, 1);
          continue;
        }
      }
      if ("children" in node) walk(node);
      index += 1;
    }
  };
  walk(tree);
  return tree;
}

const TABLE_ELEMENTS = new Set(["table", "thead", "tbody", "tfoot", "tr"]);
const WHITESPACE_ONLY = /^[ \t\n\f\r]*$/;

/** Parses an inline style into CSS-property-keyed entries; an unparsable style gives none. */
export function parseStyleAttribute(style: string): Record<string, string> | undefined {
  const result: Record<string, string> = {};
  for (const declaration of style.split(";")) {
    if (declaration.trim() === "") continue;
    const colon = declaration.indexOf(":");
    if (colon <= 0) return undefined;
    const name = declaration.slice(0, colon).trim();
    const value = declaration.slice(colon + 1).trim();
    if (!/^-{0,2}[A-Za-z][A-Za-z0-9-]*$/.test(name) || value === "") return undefined;
    result[name.startsWith("--") ? name : name.toLowerCase()] = value;
  }
  return result;
}

function elementProps(element: Element, inSvg: boolean): MarkdownVNodeProps {
  const schema = inSvg ? svgSchema : htmlSchema;
  const props: MarkdownVNodeProps = {};
  let style: Record<string, string> | undefined;
  for (const property in element.properties) {
    const value = element.properties[property];
    if (value === undefined || value === null || value === false) continue;
    const info = find(schema, property);
    if (info.attribute === "style") {
      style = typeof value === "string" ? parseStyleAttribute(value) : undefined;
      continue;
    }
    if ((element.tagName === "td" || element.tagName === "th") && info.attribute === "align") {
      style = { ...style, "text-align": String(value) };
      continue;
    }
    let text: unknown = value;
    if (Array.isArray(value)) text = value.join(info.commaSeparated ? ", " : " ");
    else if (value === true) text = info.boolean || info.overloadedBoolean ? true : "";
    props[info.attribute] = text;
  }
  if (style) props.style = style;
  return props;
}

export function markdownTreeToVNodes(tree: HastRoot, components: Components = {}): MarkdownVNode {
  const convertChildren = (parent: HastRoot | Element, inSvg: boolean): MarkdownVChild[] => {
    const dropWhitespace = parent.type === "element" && TABLE_ELEMENTS.has(parent.tagName);
    const counts = new Map<string, number>();
    const out: MarkdownVChild[] = [];
    for (const child of parent.children as (ElementContent | HastRoot["children"][number])[]) {
      if (child.type === "text") {
        if (dropWhitespace && WHITESPACE_ONLY.test(child.value)) continue;
        out.push(child.value);
      } else if (child.type === "raw") {
        out.push(child.value);
      } else if (child.type === "element") {
        const seen = counts.get(child.tagName) ?? 0;
        counts.set(child.tagName, seen + 1);
        out.push(convertElement(child, `${child.tagName}-${seen}`, inSvg || child.tagName === "svg"));
      }
    }
    return out;
  };
  const convertElement = (element: Element, key: string, inSvg: boolean): MarkdownVNode => {
    const props = elementProps(element, inSvg);
    props.node = element;
    const children = convertChildren(element, inSvg && element.tagName !== "foreignObject");
    if (children.length > 0) props.children = children;
    const override = components[element.tagName];
    return { type: override ?? element.tagName, props, key };
  };
  return { type: MarkdownFragment, props: { children: convertChildren(tree, false) } };
}
