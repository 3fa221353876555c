// The chat's plugin chain: GitHub-flavoured Markdown, the list-item indentation normaliser, literal links cut back
// to their address, fence meta and inline-code marks, raw HTML parsed into elements and then sanitised on the tree,
// and skill chips.
import type { Element, ElementContent, Nodes as HastNodes, Root as HastRoot, Text as HastText } from "hast";
import type { Code, InlineCode, Link, Nodes as MdastNodes, Parents as MdastParents, Root as MdastRoot, RootContent, Text } from "mdast";
import rehypeRaw from "rehype-raw";
import rehypeSanitize, { defaultSchema, type Options as SanitizeSchema } from "rehype-sanitize";
import remarkBreaks from "remark-breaks";
import remarkGfm from "remark-gfm";
import type { PluggableList, Processor } from "unified";
import { SKIP, visit } from "unist-util-visit";
import type { VFile } from "vfile";
import { formatProviderSkillDisplayName, type InlineSkill, splitSkillInlineText } from "./inlineSkills.ts";

function withHProperties(node: MdastNodes, properties: Record<string, string>): void {
  const data = (node.data ??= {});
  data.hProperties = { ...data.hProperties, ...properties };
}

/** Carries the fence meta (title, file name) to the HTML `code` element as `dataCodeMeta`. */
export function remarkPreserveCodeMeta() {
  return (tree: MdastRoot): void => {
    visit(tree, "code", (node: Code) => {
      if (typeof node.meta === "string" && node.meta.trim() !== "") withHProperties(node, { dataCodeMeta: node.meta.trim() });
    });
  };
}

/**
 * Marks inline code with `dataInlineCode` while inline and fenced code can still be told apart; code inside a
 * link label stays unmarked, since a chip there would nest a link in the link.
 */
export function remarkTagInlineCode() {
  return (tree: MdastRoot): void => {
    visit(tree, (node) => {
      if (node.type === "link" || node.type === "linkReference") return SKIP;
      if (node.type === "inlineCode") withHProperties(node as InlineCode, { dataInlineCode: "" });
      return undefined;
    });
  };
}

/** Punctuation that ends a sentence or a quotation rather than an address. */
const LITERAL_LINK_TRAILING = new Set(["?", "!", ".", ",", ":", "*", "_", "~", "'"]);
const LITERAL_LINK_CLOSERS: Record<string, string> = { ")": "(", "]": "[", "}": "{" };
const LITERAL_LINK_OPENERS: Record<string, string> = Object.fromEntries(Object.entries(LITERAL_LINK_CLOSERS).map(([closer, opener]) => [opener, closer]));

/**
 * Length of the address at the start of a literal link's text: a double quote never belongs to an address, so it
 * ends one; then trailing punctuation and unmatched closing brackets are left out again, as they are at the end.
 */
function literalLinkLength(text: string): number {
  const quote = text.indexOf('"');
  let end = quote < 0 ? text.length : quote;
  // Closers not yet matched by an opener before them, per bracket kind, over text[0, end): kept as the end moves
  // back, so a long run of closers is trimmed in one pass.
  const unmatched: Record<string, number> = { ")": 0, "]": 0, "}": 0 };
  for (let index = 0; index < end; index += 1) {
    const char = text[index]!;
    if (char in unmatched) unmatched[char]! -= 1;
    else if (char in LITERAL_LINK_OPENERS) unmatched[LITERAL_LINK_OPENERS[char]!]! += 1;
  }
  while (end > 0) {
    const last = text[end - 1]!;
    if (LITERAL_LINK_TRAILING.has(last)) {
      end -= 1;
      continue;
    }
    if (LITERAL_LINK_CLOSERS[last] === undefined || unmatched[last]! >= 0) break;
    unmatched[last]! += 1;
    end -= 1;
  }
  return end;
}

/**
 * An address written out in text (JSON, a quoted string) would otherwise take the closing quote and the bracket
 * after it into its link: `{"url": "https://example.com/a"}` links to `https://example.com/a"}`. The link is cut
 * back to the address and the rest stays text. Only literal links are cut: their source is their text, while an
 * explicit or angle-bracket link keeps the destination its author wrote.
 */
function remarkTrimLiteralLinks() {
  return (tree: MdastRoot): void => {
    visit(tree, "link", (node: Link, index, parent) => {
      if (parent === undefined || index === undefined || node.title || node.children.length !== 1) return undefined;
      const label = node.children[0]!;
      if (label.type !== "text") return undefined;
      const text = label.value;
      const start = node.position?.start;
      const end = node.position?.end;
      if (start?.offset !== undefined && end?.offset !== undefined && end.offset - start.offset !== text.length) return undefined;
      if (!node.url.endsWith(text)) return undefined;
      const length = literalLinkLength(text);
      if (length === text.length || length === 0) return undefined;
      const rest: Text = { type: "text", value: text.slice(length) };
      if (start && end && start.offset !== undefined) {
        // a literal address never spans lines, so columns move with offsets
        const cut = { line: start.line, column: start.column + length, offset: start.offset + length };
        rest.position = { start: cut, end };
        node.position = { start, end: cut };
        label.position = { start, end: cut };
      }
      node.url = node.url.slice(0, node.url.length - text.length) + text.slice(0, length);
      label.value = text.slice(0, length);
      parent.children.splice(index + 1, 0, rest);
      return [SKIP, index + 2];
    });
  };
}

const INLINE_PREFIX = "kavricode-markdown-inline-prefix:";

/**
 * Over-indented text after a list marker (a bullet followed by seven blanks) is accidental alignment in chat
 * output, not an indented code block: it is parsed again as ordinary blocks.
 */
export function remarkNormalizeListItemIndentation(this: Processor) {
  // eslint-disable-next-line @typescript-eslint/no-this-alias
  const processor = this;
  const normalize = (parent: MdastParents, source: string): void => {
    const children = parent.children as RootContent[];
    for (let index = 0; index < children.length; index += 1) {
      const child = children[index]!;
      const replacement = parent.type === "listItem" ? reparseOverIndentedCode(parent, child, source) : null;
      if (!replacement) {
        if ("children" in child) normalize(child, source);
        continue;
      }
      normalize({ type: "root", children: replacement.blocks } as MdastRoot, replacement.text);
      children.splice(index, 1, ...replacement.blocks);
      index += replacement.blocks.length - 1;
    }
  };
  const reparseOverIndentedCode = (item: MdastParents, child: RootContent, source: string): { blocks: RootContent[]; text: string } | null => {
    if (child.type !== "code" || !/^[ \t]/.test(child.value)) return null;
    const start = child.position?.start;
    const itemStart = item.position?.start;
    if (!start || !itemStart || start.line !== itemStart.line) return null;
    const marker = start.offset === undefined ? undefined : source[start.offset];
    if (marker === "`" || marker === "~") return null;
    const value = child.value.trim();
    const text = INLINE_PREFIX + value;
    const parsed = processor.parse(text) as MdastRoot;
    let blocks: RootContent[];
    const first = parsed.children[0];
    const firstText = first?.type === "paragraph" ? first.children[0] : undefined;
    if (first?.type === "paragraph" && firstText?.type === "text" && firstText.value.startsWith(INLINE_PREFIX)) {
      firstText.value = firstText.value.slice(INLINE_PREFIX.length);
      if (firstText.value === "") first.children.shift();
      blocks = parsed.children;
    } else {
      blocks = [{ type: "paragraph", children: [{ type: "text", value }] }];
    }
    if (blocks[0]) blocks[0].position = child.position;
    return { blocks, text };
  };
  return (tree: MdastRoot, file: VFile): void => {
    if (typeof file.value !== "string") return;
    normalize(tree, file.value);
  };
}

export const SKILL_CHIP_TAG_NAME = "kavricode-skill-chip";

export type { InlineSkill };

/**
 * Replaces the names of known skills in paragraph and list text by skill chip elements. Runs after the sanitizer
 * (which must not run again after it): labels and raw text go in as properties and text nodes, never as HTML.
 */
export function rehypeSkillInlineChips(options: { skills: readonly InlineSkill[] }) {
  const skills = options.skills;
  return (tree: HastRoot): void => {
    if (skills.length === 0) return;
    const walk = (node: HastRoot | Element, inText: boolean): void => {
      for (let index = 0; index < node.children.length; index += 1) {
        const child = node.children[index]!;
        if (child.type === "element") {
          if (child.tagName === "code" || child.tagName === "a" || child.tagName === "pre") continue;
          walk(child, inText || child.tagName === "p" || child.tagName === "li");
          continue;
        }
        if (child.type !== "text" || !inText) continue;
        const segments = splitSkillInlineText(child.value, skills);
        if (segments.length === 1 && segments[0]!.kind === "text") continue;
        const pieces: ElementContent[] = segments.map((segment) =>
          segment.kind === "text"
            ? { type: "text", value: segment.text }
            : {
                type: "element",
                tagName: SKILL_CHIP_TAG_NAME,
                properties: { dataSkillLabel: formatProviderSkillDisplayName(segment.skill), dataRawText: segment.rawText },
                children: [],
              },
        );
        node.children.splice(index, 1, ...pieces);
        index += pieces.length - 1;
      }
    };
    walk(tree, false);
  };
}

const defaultAttributes = defaultSchema.attributes ?? {};

export const CHAT_MARKDOWN_SANITIZE_SCHEMA: SanitizeSchema = {
  ...defaultSchema,
  attributes: {
    ...defaultAttributes,
    "*": (defaultAttributes["*"] ?? []).filter((attribute) => attribute !== "title"),
    code: [...(defaultAttributes.code ?? []), "dataCodeMeta", "dataInlineCode"],
  },
  protocols: {
    ...defaultSchema.protocols,
    href: [...(defaultSchema.protocols?.href ?? []), "file"],
  },
};

export const CHAT_MARKDOWN_REMARK_PLUGINS: PluggableList = [
  remarkGfm,
  remarkNormalizeListItemIndentation,
  remarkTrimLiteralLinks,
  remarkPreserveCodeMeta,
  remarkTagInlineCode,
];

export const CHAT_MARKDOWN_REMARK_PLUGINS_WITH_BREAKS: PluggableList = [
  remarkGfm,
  remarkNormalizeListItemIndentation,
  remarkTrimLiteralLinks,
  remarkBreaks,
  remarkPreserveCodeMeta,
  remarkTagInlineCode,
];

function containsRaw(node: HastRoot | ElementContent): boolean {
  if (node.type === "raw") return true;
  return "children" in node && node.children.some((child) => containsRaw(child as ElementContent));
}

/**
 * Parses raw HTML into elements with the HTML5 parser. A tree without raw HTML is left alone: re-parsing it
 * would give the same elements and is the costliest step of rendering a block.
 */
export function rehypeRawWhenPresent() {
  const parse = rehypeRaw();
  return (tree: HastRoot, file: VFile): HastRoot => {
    if (!containsRaw(tree)) return tree;
    protectLeadingNewlines(tree);
    return parse(tree, file);
  };
}

/**
 * The HTML parser drops the first line feed after a `pre` start tag, also when it follows the `code` start tag
 * of a fenced block; code that begins with an empty line would lose it only in blocks holding raw HTML. One
 * extra line feed is given for it to drop.
 */
function protectLeadingNewlines(node: HastRoot | Element): void {
  for (const child of node.children) {
    if (child.type !== "element") continue;
    if (child.tagName === "pre") {
      const code = child.children[0];
      const text = code?.type === "element" && code.tagName === "code" ? code.children[0] : undefined;
      if (text?.type === "text" && text.value.startsWith("\n")) text.value = `\n${text.value}`;
      continue;
    }
    protectLeadingNewlines(child);
  }
}

export const CHAT_MARKDOWN_REHYPE_PLUGINS: PluggableList = [rehypeRawWhenPresent, [rehypeSanitize, CHAT_MARKDOWN_SANITIZE_SCHEMA]];

export function skillsSignature(skills: readonly InlineSkill[] | undefined): string {
  return (skills ?? []).map((skill) => `${skill.name}\u0000${skill.displayName ?? ""}`).join("\u0001");
}

const pluginsBySkills = new Map<string, PluggableList>();
const PLUGIN_LISTS_KEPT = 16;

/**
 * The rehype plugins for a set of skills: the same list for the same skills, so every message shares one
 * processor (a list of its own would build and freeze a processor per message).
 */
export function chatRehypePlugins(skills: readonly InlineSkill[]): PluggableList {
  const signature = skillsSignature(skills);
  const known = pluginsBySkills.get(signature);
  if (known) return known;
  const copies = skills.map((skill) => ({ name: skill.name, displayName: skill.displayName }));
  const plugins: PluggableList = [...CHAT_MARKDOWN_REHYPE_PLUGINS, [rehypeSkillInlineChips, { skills: copies }]];
  pluginsBySkills.set(signature, plugins);
  if (pluginsBySkills.size > PLUGIN_LISTS_KEPT) pluginsBySkills.delete(pluginsBySkills.keys().next().value!);
  return plugins;
}

const TASK_MARKER_LINE = /^(?:\s*(?:[-+*]|\d+[.)])\s+)(\[[ xX]\])/;

export function findTaskListMarkerOffset(text: string, itemStart: number): number | null {
  const end = text.indexOf("\n", itemStart);
  const line = text.slice(itemStart, end === -1 ? text.length : end);
  const match = TASK_MARKER_LINE.exec(line);
  if (!match) return null;
  return itemStart + line.indexOf(match[1]!);
}

export function plainHastText(node: HastNodes): string | null {
  if (!("children" in node)) return null;
  let text = "";
  for (const child of node.children) {
    if (child.type !== "text") return null;
    text += (child as HastText).value;
  }
  return text;
}
