// The chat's Markdown view: replies, prompts, plans, review comments and Markdown file previews. The text is
// split into blocks that update in place while a reply streams, and plain elements are replaced by the chat's
// own: code cards, tables, details, file chips, web links, skill chips and task checkboxes.
import type { ScopedThreadRef } from "@kavri/client-runtime";
import type { Element as HastElement } from "hast";
import ImageIcon from "lucide-solid/icons/image";
import {
  batch,
  createComputed,
  createContext,
  createMemo,
  createSignal,
  For,
  on,
  onCleanup,
  onMount,
  Show,
  splitProps,
  untrack,
  useContext,
  type Accessor,
  type JSX,
  type Setter,
} from "solid-js";
import { cn } from "../../lib/cn.ts";
import { offThreadHighlighter } from "../../lib/offThreadHighlighting.ts";
import { resolveDiffThemeName } from "../../lib/syntaxThemes.ts";
import "./chatMarkdown.css";
import {
  CHAT_MARKDOWN_REMARK_PLUGINS,
  CHAT_MARKDOWN_REMARK_PLUGINS_WITH_BREAKS,
  chatRehypePlugins,
  findTaskListMarkerOffset,
  plainHastText,
  SKILL_CHIP_TAG_NAME,
  skillsSignature,
  type InlineSkill,
} from "./chatMarkdown.logic.ts";
import { hasSettledTree, Markdown, parseSettledBlocksAhead } from "./Markdown.tsx";
import { offThreadParser } from "./offThreadParsing.ts";
import { MarkdownCodeBlock, ShikiCodeBlock } from "./MarkdownCodeBlock.tsx";
import { MarkdownDetails } from "./MarkdownDetails.tsx";
import { MarkdownExternalLink, MarkdownFileLink, resolveExternalWebLinkHost } from "./MarkdownLinks.tsx";
import { SkillChip } from "./skillChip.tsx";
import { MarkdownTable } from "./MarkdownTable.tsx";
import { CHAT_INLINE_CHIP_CLASS_NAME } from "./chipStyles.ts";
import { createBlockReveal } from "./blockReveal.ts";
import { createFarGroups } from "./farGroups.ts";
import { splitMarkdownBlocks } from "./markdownBlocks.logic.ts";
import { chatMarkdownClipboardPayload } from "./markdownClipboard.logic.ts";
import { extractFenceLanguage, extractFenceTitle, extractHastCodeBlock, extractPreCodeMeta, hastTextContent } from "./markdownCode.logic.ts";
import {
  buildFileLinkParentSuffixByPath,
  extractInlineCodeSpans,
  extractMarkdownLinkHrefs,
  fileChipLabel,
  normalizeMarkdownLinkHrefKey,
  resolveInlineCodeFileLinkMeta,
  resolveMarkdownFileLinkMeta,
  rewriteMarkdownFileUriHref,
  stringMapsEqual,
  type MarkdownFileLinkMeta,
} from "./markdownFileLinks.logic.ts";
import { defaultUrlTransform, dropRanAhead, keepRanAhead, MARKDOWN_CHILDREN, sharedMarkdownProcessor, type Components, type MarkdownVChild } from "./markdownPipeline.logic.ts";
import { resolvedAppearance, useChatMarkdownServices, type ChatMarkdownServices } from "./markdownServices.ts";

// The code font loads as soon as this view's chunk does. A face loads only once some text uses it: left to the first
// code block on screen, it would arrive a few frames later and have the page lay out every line set in it again,
// the whole of a long message included.
function loadCodeFont(): Promise<unknown> {
  if (typeof document === "undefined" || !document.fonts || typeof getComputedStyle !== "function") return Promise.resolve();
  const family = getComputedStyle(document.documentElement).getPropertyValue("--font-mono").trim();
  return family ? document.fonts.load(`400 1em ${family}`).catch(() => undefined) : Promise.resolve();
}
const codeFontLoaded = loadCodeFont();

// The first text a page lays out in each face and size of this view's type (headings, bold and italic text, inline
// and block code, tables, chips) sets that face up, and the first line that breaks sets up the line breaker: 6-13 ms
// in all, which fell into the first message's first frame. A hidden sample of each, narrow enough that its lines
// break, is laid out once while the page is idle, after the code font loaded.
const TYPE_SAMPLE =
  "<h1>Type <code>x</code></h1><h2>Type <code>x</code></h2><h3>Type <code>x</code></h3><h4>Type</h4>" +
  "<p>Type <strong>bold</strong> <em>italic</em> <code>code</code> <a href=\"#\">link</a> <del>old</del></p>" +
  "<ul><li>item</li></ul><blockquote><p>quote</p></blockquote>" +
  `<span class="${CHAT_INLINE_CHIP_CLASS_NAME}">chip</span>` +
  '<div class="chat-markdown-codeblock"><div class="chat-markdown-codeblock-header"><span class="chat-markdown-codeblock-title">title</span></div>' +
  '<div class="chat-markdown-codeblock-body"><pre><code>code</code></pre></div></div>' +
  '<div class="chat-markdown-table-container"><table><thead><tr><th>Head</th></tr></thead><tbody><tr><td>cell</td></tr></tbody></table></div>';
function setUpTypeWhenIdle(): void {
  if (typeof requestIdleCallback !== "function" || typeof document === "undefined") return;
  void codeFontLoaded.then(() =>
    requestIdleCallback(() => {
      const sample = document.createElement("div");
      sample.className = "chat-markdown text-sm leading-relaxed";
      sample.setAttribute("aria-hidden", "true");
      sample.style.cssText = "position: fixed; top: 0; left: 0; width: 4rem; visibility: hidden; pointer-events: none; contain: strict";
      sample.innerHTML = TYPE_SAMPLE;
      document.body.append(sample);
      void sample.offsetHeight;
      sample.remove();
    }),
  );
}
setUpTypeWhenIdle();

// The code-highlighting and parsing workers start while the page is idle once this view's chunk has loaded. Left to
// the first settled code block, the highlighter's start (several milliseconds of this thread's time, in a task the
// page does not schedule) fell into one of a long message's reveal frames.
function startWorkersWhenIdle(): void {
  if (typeof requestIdleCallback !== "function") return;
  requestIdleCallback(() => void offThreadHighlighter().available());
  requestIdleCallback(() => void offThreadParser().available());
}
startWorkersWhenIdle();

export interface TaskListChange {
  markerOffset: number;
  checked: boolean;
}

export interface ChatMarkdownProps {
  text: string;
  cwd?: string | undefined;
  threadRef?: ScopedThreadRef | undefined;
  onTaskListChange?: ((change: TaskListChange) => void) | undefined;
  isStreaming?: boolean | undefined;
  skills?: readonly InlineSkill[] | undefined;
  class?: string | undefined;
  lineBreaks?: boolean | undefined;
  /**
   * Whether remote images load by themselves. Only for text the user wrote: an agent's reply could carry data
   * out in an image address, so its remote images wait for a click.
   */
  loadRemoteImages?: boolean | undefined;
  /**
   * The row showed this text as plain paragraphs before the Markdown was ready. A settled message then keeps the
   * blocks its reveal has yet to draw as plain text below the drawn ones: starting again from its first screen, a
   * long reply already read whole would shrink to two blocks and grow back (seconds, on a busy machine), and a list
   * scrolled to its end would follow it down again.
   */
  afterPlain?: boolean | undefined;
}

interface FileMetadata {
  links: ReadonlyMap<string, MarkdownFileLinkMeta>;
  inline: ReadonlyMap<string, MarkdownFileLinkMeta>;
  suffixes: ReadonlyMap<string, string>;
}

interface MessageContext {
  props: ChatMarkdownProps;
  services: ChatMarkdownServices;
  files: Accessor<FileMetadata>;
}

interface BlockContextValue {
  text: Accessor<string>;
  offset: number;
}

const MessageContext = createContext<MessageContext>();
const BlockContext = createContext<BlockContextValue>();

function useMessage(): MessageContext {
  const context = useContext(MessageContext);
  if (!context) throw new Error("chat Markdown elements render only inside ChatMarkdown");
  return context;
}

function chatUrlTransform(url: string): string {
  if (/^file:/i.test(url)) return rewriteMarkdownFileUriHref(url) ?? "";
  return defaultUrlTransform(url);
}

function isBrowserPreviewFile(path: string): boolean {
  return /\.(?:html?|pdf)$/i.test(path.replace(/[?#].*$/, ""));
}

type ElementProps = Record<string, unknown> & { node?: HastElement; children?: JSX.Element };

function attributesOf(props: ElementProps, omit: readonly string[] = []): [ElementProps, Record<string, unknown>] {
  return splitProps(props, ["node", "children", ...omit]) as unknown as [ElementProps, Record<string, unknown>];
}

function FileChip(props: { meta: MarkdownFileLinkMeta; copyMarkdown: string; class?: string | undefined }): JSX.Element {
  const { props: message, services, files } = useMessage();
  const onOpenInBrowser = () => {
    const threadRef = message.threadRef;
    if (!threadRef || !services.isPreviewSupported() || !isBrowserPreviewFile(props.meta.filePath)) return undefined;
    return () => services.actions.openFileInPreview(threadRef, props.meta.filePath);
  };
  return (
    <MarkdownFileLink
      href={props.meta.targetPath}
      targetPath={props.meta.targetPath}
      iconPath={props.meta.filePath}
      displayPath={props.meta.displayPath}
      workspaceRelativePath={props.meta.workspaceRelativePath}
      line={props.meta.line}
      label={fileChipLabel(props.meta, files().suffixes.get(props.meta.filePath))}
      copyMarkdown={props.copyMarkdown}
      theme={resolvedAppearance()}
      threadRef={message.threadRef}
      onOpen={(path) => services.actions.openInPreferredEditor(path)}
      onOpenInBrowser={onOpenInBrowser()}
      class={props.class}
    />
  );
}

function ChatLink(props: ElementProps): JSX.Element {
  const { props: message, services, files } = useMessage();
  const key = createMemo(() => normalizeMarkdownLinkHrefKey(String(props.href ?? "")));
  const meta = createMemo(() => files().links.get(key()));
  const [, attributes] = attributesOf(props);
  return (
    <Show
      when={meta()}
      keyed
      fallback={
        <MarkdownExternalLink
          {...(attributes as JSX.AnchorHTMLAttributes<HTMLAnchorElement>)}
          plainText={props.node ? plainHastText(props.node) : null}
          childList={(props as Record<symbol, unknown>)[MARKDOWN_CHILDREN] as () => readonly MarkdownVChild[]}
          canOpenInPreview={message.threadRef !== undefined && services.isPreviewSupported()}
          openInPreview={(url) => services.actions.openUrlInPreview(message.threadRef, url)}
        >
          {props.children}
        </MarkdownExternalLink>
      }
    >
      {(found) => <FileChip meta={found} copyMarkdown={`[${found.basename}](${key()})`} class={props.class as string | undefined} />}
    </Show>
  );
}

function ChatCode(props: ElementProps): JSX.Element {
  const { props: message, files } = useMessage();
  const meta = createMemo(() => {
    if (props["data-inline-code"] === undefined || !props.node) return undefined;
    const text = hastTextContent(props.node).trim();
    const found = files().inline.get(text) ?? resolveInlineCodeFileLinkMeta(text, message.cwd);
    return found ? { text, meta: found } : undefined;
  });
  return (
    <Show when={meta()} fallback={<code class={props.class as string | undefined}>{props.children}</code>}>
      {(found) => <FileChip meta={found().meta} copyMarkdown={`\`${found().text}\``} />}
    </Show>
  );
}

function ChatListItem(props: ElementProps): JSX.Element {
  const block = useContext(BlockContext);
  const [local, attributes] = attributesOf(props);
  const markerOffset = createMemo(() => {
    const start = local.node?.position?.start.offset;
    if (!block || start === undefined) return undefined;
    const offset = findTaskListMarkerOffset(block.text(), start);
    return offset === null ? undefined : offset + block.offset;
  });
  return (
    <li {...attributes} data-task-marker-offset={markerOffset()}>
      {local.children}
    </li>
  );
}

function ChatInput(props: ElementProps): JSX.Element {
  const { props: message } = useMessage();
  const checked = () => props.checked !== undefined && props.checked !== false && props.checked !== null;
  return (
    <Show
      when={message.onTaskListChange && props.type === "checkbox"}
      fallback={
        <input
          type={props.type as string | undefined}
          checked={checked()}
          disabled={props.disabled !== undefined && props.disabled !== false}
          readOnly={props.type === "checkbox"}
        />
      }
    >
      <input
        type="checkbox"
        name="markdown-task"
        aria-label="Toggle task"
        checked={checked()}
        onChange={(event) => {
          const box = event.currentTarget;
          const requested = box.checked;
          // The box only changes when the text does.
          box.checked = checked();
          const offset = Number(box.closest("li")?.getAttribute("data-task-marker-offset") ?? Number.NaN);
          if (!Number.isSafeInteger(offset)) return;
          message.onTaskListChange?.({ markerOffset: offset, checked: requested });
        }}
      />
    </Show>
  );
}

function ChatPre(props: ElementProps): JSX.Element {
  const { props: message } = useMessage();
  const block = createMemo(() => extractHastCodeBlock(props.node));
  const [, attributes] = attributesOf(props);
  const plain = () => <pre {...attributes}>{props.children}</pre>;
  return (
    <Show when={block()} fallback={plain()}>
      {(code) => (
        <MarkdownCodeBlock
          code={code().code}
          language={extractFenceLanguage(code().className)}
          fenceTitle={extractFenceTitle(extractPreCodeMeta(props.node))}
          theme={resolvedAppearance()}
        >
          <ShikiCodeBlock
            className={code().className}
            code={code().code}
            themeName={resolveDiffThemeName(resolvedAppearance())}
            isStreaming={message.isStreaming === true}
            fallback={plain()}
          />
        </MarkdownCodeBlock>
      )}
    </Show>
  );
}

function ChatDetails(props: ElementProps): JSX.Element {
  return (
    <MarkdownDetails
      open={props.open as boolean | string | undefined}
      childList={(props as Record<symbol, unknown>)[MARKDOWN_CHILDREN] as () => readonly MarkdownVChild[]}
    />
  );
}

function ChatTable(props: ElementProps): JSX.Element {
  const [local, attributes] = attributesOf(props);
  return <MarkdownTable {...(attributes as JSX.HTMLAttributes<HTMLTableElement>)}>{local.children}</MarkdownTable>;
}

function ChatSkillChip(props: ElementProps): JSX.Element {
  return <SkillChip label={String(props["data-skill-label"] ?? "")} rawText={String(props["data-raw-text"] ?? "")} />;
}

function ChatImage(props: ElementProps): JSX.Element {
  const { props: message } = useMessage();
  const [, attributes] = attributesOf(props);
  const host = () => resolveExternalWebLinkHost(typeof props.src === "string" ? props.src : null);
  const [revealed, setRevealed] = createSignal(false);
  const image = () => <img {...attributes} referrerpolicy="no-referrer" />;
  return (
    <Show when={host() && !message.loadRemoteImages && !revealed()} fallback={image()}>
      <button
        type="button"
        class="chat-markdown-image-placeholder"
        title={typeof props.src === "string" ? props.src : undefined}
        onClick={() => setRevealed(true)}
      >
        <ImageIcon class="size-4 shrink-0" aria-hidden="true" />
        <span>
          Load image from <span class="font-medium">{host()}</span>
        </span>
        <Show when={typeof props.alt === "string" && props.alt !== ""}>
          <span class="chat-markdown-image-alt">{props.alt as string}</span>
        </Show>
      </button>
    </Show>
  );
}

// A `picture` source names images too: in a reply it is dropped, so only the image's own address (shown on its
// placeholder) ever loads.
function ChatSource(props: ElementProps): JSX.Element {
  const { props: message } = useMessage();
  const [, attributes] = attributesOf(props);
  return <Show when={message.loadRemoteImages}>{<source {...attributes} />}</Show>;
}

const CHAT_COMPONENTS: Components = {
  a: ChatLink,
  code: ChatCode,
  details: ChatDetails,
  img: ChatImage,
  input: ChatInput,
  li: ChatListItem,
  pre: ChatPre,
  source: ChatSource,
  table: ChatTable,
  [SKILL_CHIP_TAG_NAME]: ChatSkillChip,
};

/** A message's first blocks stay out of any group: most messages have no more. */
const HEAD_BLOCKS = 16;
/**
 * The blocks after those go in groups of this many, each painted in a layer of its own: a group that changes (the
 * one a reveal or a stream adds to) is painted again whole, the others are not. Sixteen blocks a group had each
 * reveal step paint up to some 1,500 px of text again.
 */
export const GROUP_BLOCKS = 4;
/** A settled message's blocks parse in runs of up to this many blocks and characters (the first block's whole). */
const PARSE_RUN_BLOCKS = 8;
/**
 * The first run after the first screen has this many blocks, each run after it twice as many as the one before.
 * A message's first parses meet parser code the engine has not compiled yet (a table's, a list's): a first run of
 * eight blocks held one frame for 10-18 ms.
 */
const FIRST_PARSE_RUN_BLOCKS = 1;
const PARSE_RUN_CHARACTERS = 800;
function sameNumbers(a: readonly number[], b: readonly number[]): boolean {
  if (a.length !== b.length) return false;
  for (let index = 0; index < a.length; index += 1) if (a[index] !== b[index]) return false;
  return true;
}

function sameEntries<V>(a: ReadonlyMap<string, V>, b: ReadonlyMap<string, V>): boolean {
  if (a.size !== b.size) return false;
  for (const [key, value] of a) if (b.get(key) !== value) return false;
  return true;
}

// Set only when the references found change, so a streamed token neither makes every chip of the message
// look its metadata up again nor even marks the chips as possibly stale (a memo read by them would).
function createFileMetadata(props: ChatMarkdownProps): Accessor<FileMetadata> {
  let cache: { cwd: string | undefined; links: Map<string, MarkdownFileLinkMeta | null>; inline: Map<string, MarkdownFileLinkMeta | null> } | undefined;
  const [files, setFiles] = createSignal<FileMetadata>({ links: new Map(), inline: new Map(), suffixes: new Map() });
  createComputed(() => {
    const cwd = props.cwd;
    if (!cache || cache.cwd !== cwd) cache = { cwd, links: new Map(), inline: new Map() };
    const text = props.text ?? "";
    const links = new Map<string, MarkdownFileLinkMeta>();
    for (const href of extractMarkdownLinkHrefs(text)) {
      const key = normalizeMarkdownLinkHrefKey(href);
      if (!cache.links.has(key)) cache.links.set(key, resolveMarkdownFileLinkMeta(key, cwd));
      const meta = cache.links.get(key);
      if (meta) links.set(key, meta);
    }
    const inline = new Map<string, MarkdownFileLinkMeta>();
    for (const span of extractInlineCodeSpans(text)) {
      if (!cache.inline.has(span)) cache.inline.set(span, resolveInlineCodeFileLinkMeta(span, cwd));
      const meta = cache.inline.get(span);
      if (meta) inline.set(span, meta);
    }
    const previous = untrack(files);
    if (sameEntries(links, previous.links) && sameEntries(inline, previous.inline)) return;
    const suffixes = buildFileLinkParentSuffixByPath([...links.values(), ...inline.values()].map((meta) => meta.filePath));
    // The chip labels' map keeps its identity when its content is unchanged.
    setFiles({ links, inline, suffixes: stringMapsEqual(suffixes, previous.suffixes) ? previous.suffixes : suffixes });
  });
  return files;
}

export function ChatMarkdown(props: ChatMarkdownProps): JSX.Element {
  const services = useChatMarkdownServices();
  const files = createFileMetadata(props);
  // Live from the first streaming render on; a message mounted settled (history) renders statically.
  const live = createMemo<boolean>((wasLive) => wasLive || props.isStreaming === true, false);
  // Each block's text lives in its own signal, set only when that block's text changed: a streamed token wakes
  // the block it lands in, not every block of the message.
  const blockTexts = new Map<number, { text: string; set: Setter<string>; get: Accessor<string>; element?: HTMLElement }>();
  const [offsets, setOffsets] = createSignal<number[]>([], {
    equals: (a, b) => a.length === b.length && a.every((offset, index) => offset === b[index]),
  });
  // Marked while blocks are still to come (tests and benchmarks wait for the whole message), set by hand: a
  // reactive attribute on every message's root would cost each row of a long thread.
  let root: HTMLDivElement | undefined;
  const far = createFarGroups(() => root);
  // The texts of the blocks the parsing worker has yet to send back: the reveal waits at the first of them.
  let parsingElsewhere: Set<string> | undefined;
  const reveal = createBlockReveal(
    () => offsets().length,
    (pending) => root?.toggleAttribute("data-blocks-pending", pending),
    undefined,
    (index) => {
      if (!parsingElsewhere) return true;
      const offset = untrack(offsets)[index];
      const text = offset === undefined ? undefined : blockTexts.get(offset)?.text;
      return text === undefined || !parsingElsewhere.has(text);
    },
  );
  let mounted = false;
  createComputed(() => {
    const blocks = splitMarkdownBlocks(props.text ?? "");
    if (!mounted) {
      mounted = true;
      if (!untrack(live)) reveal.start(blocks.map((block) => block.text.length));
    }
    batch(() => {
      const current = new Set<number>();
      for (const block of blocks) {
        current.add(block.offset);
        const entry = blockTexts.get(block.offset);
        if (!entry) {
          const [get, set] = createSignal(block.text);
          blockTexts.set(block.offset, { text: block.text, get, set });
        } else if (entry.text !== block.text) {
          entry.text = block.text;
          entry.set(block.text);
          far.changed(entry.element);
        }
      }
      for (const offset of blockTexts.keys()) if (!current.has(offset)) blockTexts.delete(offset);
      setOffsets(blocks.map((block) => block.offset));
    });
  });
  createComputed(() => {
    if (live()) reveal.showAll();
  });
  // Counts rather than lists of the blocks shown: a reveal step changes one group's count and allocates nothing
  // for the others (a list of the blocks shown, and a slice of it for each group, cost every group every step).
  const shownCount = createMemo(() => Math.min(offsets().length, reveal.shown()));
  // the blocks still to be drawn, when they stand as plain text meanwhile (`afterPlain`)
  const plainTail =
    reveal.pending && untrack(() => props.afterPlain) === true
      ? createMemo(() => {
          const all = offsets();
          const count = shownCount();
          return count < all.length ? all.slice(count) : [];
        })
      : undefined;
  const skillsKey = createMemo(() => skillsSignature(props.skills));
  const rehypePlugins = createMemo(() => {
    skillsKey();
    return untrack(() => chatRehypePlugins(props.skills ?? []));
  });
  const remarkPlugins = () => (props.lineBreaks ? CHAT_MARKDOWN_REMARK_PLUGINS_WITH_BREAKS : CHAT_MARKDOWN_REMARK_PLUGINS);
  const pipelineOptions = () => ({ remarkPlugins: untrack(remarkPlugins), rehypePlugins: untrack(rehypePlugins), urlTransform: chatUrlTransform });

  // A settled message that reveals has its blocks after the first screen parsed in the worker, with the same plugins,
  // while the first screen shows; each is drawn once its tree is back. On this thread their parse held most of the
  // reveal's script and left most of its garbage, collected inside its frames. Blocks added later, and all of them
  // where no worker runs, parse here.
  let handedOff: ReadonlySet<string> | undefined;
  if (reveal.pending && offThreadParser().available()) {
    const options = pipelineOptions();
    const processor = sharedMarkdownProcessor(options);
    const textsOf = (list: readonly number[]) => list.map((offset) => blockTexts.get(offset)!.text);
    // a text the first screen shows too (a paragraph repeated) is parsed for it here, and kept for the rest
    const firstScreenTexts = new Set(textsOf(untrack(offsets).slice(0, untrack(reveal.shown))));
    const texts = [...new Set(textsOf(untrack(offsets).slice(untrack(reveal.shown))))].filter(
      (text) => !firstScreenTexts.has(text) && !hasSettledTree(options, text),
    );
    if (texts.length > 0) {
      handedOff = new Set(texts);
      parsingElsewhere = new Set(texts);
      const withdraw = offThreadParser().parse({
        texts,
        lineBreaks: props.lineBreaks === true,
        skills: props.skills ?? [],
        onTrees: (from, trees) => {
          if (!trees) {
            // the worker failed: what it still owed parses here
            handedOff = undefined;
            parsingElsewhere = undefined;
          } else {
            trees.forEach((tree, index) => {
              const text = texts[from + index]!;
              keepRanAhead(processor, text, tree);
              parsingElsewhere?.delete(text);
            });
          }
          reveal.resume();
        },
      });
      // a message that goes live draws every block at once, parsed here: the worker's trees would come too late
      createComputed(() => {
        if (live()) withdraw();
      });
      onCleanup(() => {
        withdraw();
        // trees that came back for blocks never drawn
        for (const text of texts) dropRanAhead(processor, text);
      });
    }
  }

  // A message that reveals keeps its first blocks in a group as well. Outside any group they were painted with the
  // page itself, so each block the reveal added (the page growing) had them painted again, every frame of it.
  const headGrouped = reveal.pending;
  const headSize = headGrouped ? GROUP_BLOCKS : HEAD_BLOCKS;
  const membersFrom = (start: number, size: number): Accessor<number[]> => {
    const count = createMemo(() => Math.max(0, Math.min(size, shownCount() - start)));
    return createMemo(() => offsets().slice(start, start + count()), undefined, { equals: sameNumbers });
  };
  const headOffsets = membersFrom(0, headSize);
  const groupCount = createMemo(() => Math.max(0, Math.ceil((shownCount() - headSize) / GROUP_BLOCKS)));
  const groupStarts = createMemo(() => Array.from({ length: groupCount() }, (_, index) => headSize + index * GROUP_BLOCKS));
  // The last block is marked rather than found with `:last-child` across the groups: when a group stops being the
  // last, that selector has the page work out the styles of everything in it again; the mark moves off one block.
  // Moved by hand from the block before to the new one: a selector over every block would visit them all per step.
  // A revealing message marks its true last block, as it is drawn: a mark taken off the block shown last had the
  // page work out the styles of all of that block again (a code card's every line) in each step.
  const lastFlags = new Map<number, Setter<boolean>>();
  let markedLast: number | undefined;
  createComputed(() => {
    const last = offsets().at(-1);
    if (last === markedLast) return;
    if (markedLast !== undefined) lastFlags.get(markedLast)?.(false);
    markedLast = last;
    if (last !== undefined) lastFlags.get(last)?.(true);
  });
  // A settled message's block that has to parse takes the blocks after it into the same parse (they show in the
  // next frames): one setup for the run instead of one per block. The first screen's run stops at what it shows,
  // so the message's first frame parses nothing it does not draw.
  let parsedAheadTo = 0;
  let runBlocks = FIRST_PARSE_RUN_BLOCKS;
  let firstScreen = true;
  onMount(() => {
    firstScreen = false;
  });
  const parseAhead = (offset: number): void => {
    if (untrack(live) || offset < parsedAheadTo || handedOff?.has(blockTexts.get(offset)!.text)) return;
    const all = untrack(offsets);
    const end = firstScreen ? Math.min(all.length, untrack(reveal.shown)) : all.length;
    const limit = firstScreen ? PARSE_RUN_BLOCKS : runBlocks;
    if (!firstScreen) runBlocks = Math.min(PARSE_RUN_BLOCKS, runBlocks * 2);
    const texts: string[] = [];
    let characters = 0;
    for (let index = all.indexOf(offset); index >= 0 && index < end && texts.length < limit; index += 1) {
      const text = blockTexts.get(all[index]!)!.text;
      if (texts.length > 0 && (characters + text.length > PARSE_RUN_CHARACTERS || handedOff?.has(text))) break;
      texts.push(text);
      characters += text.length;
      parsedAheadTo = all[index]! + 1;
    }
    parseSettledBlocksAhead(pipelineOptions(), texts);
  };
  const renderBlock = (offset: number): JSX.Element => {
    parseAhead(offset);
    const text = blockTexts.get(offset)!.get;
    const [isLast, setIsLast] = createSignal(untrack(offsets).at(-1) === offset);
    lastFlags.set(offset, setIsLast);
    onCleanup(() => {
      if (lastFlags.get(offset) === setIsLast) lastFlags.delete(offset);
    });
    return (
      <BlockContext.Provider value={{ text, offset }}>
        {/* One element per block (laid out as if absent), so adding a block never walks the others. */}
        <div
          ref={(element) => {
            const entry = blockTexts.get(offset);
            if (entry) entry.element = element;
          }}
          class="chat-markdown-block"
          data-last-block={isLast() ? "" : undefined}
        >
          <Markdown
            remarkPlugins={remarkPlugins()}
            rehypePlugins={rehypePlugins()}
            components={CHAT_COMPONENTS}
            urlTransform={chatUrlTransform}
            live={live()}
          >
            {text()}
          </Markdown>
        </div>
      </BlockContext.Provider>
    );
  };

  // Groups far from view skip their drawing (farGroups.ts).
  const trackGroup = (element: HTMLDivElement): void => {
    far.track(element);
    onCleanup(() => far.untrack(element));
  };

  const onCopy = (event: ClipboardEvent) => {
    const selection = window.getSelection();
    if (!selection || selection.isCollapsed || !event.clipboardData) return;
    const payload = chatMarkdownClipboardPayload(selection);
    if (!payload) return;
    event.preventDefault();
    event.clipboardData.setData("text/plain", payload.text);
    event.clipboardData.setData("text/html", payload.html);
  };

  return (
    <MessageContext.Provider value={{ props, services, files }}>
      <div
        ref={(element) => {
          root = element;
          if (reveal.pending) element.setAttribute("data-blocks-pending", "");
        }}
        class={cn("chat-markdown w-full min-w-0 text-sm leading-relaxed text-foreground/80", props.class)}
        onCopy={onCopy}
      >
        {headGrouped ? (
          <div class="chat-markdown-group" ref={trackGroup}>
            <For each={headOffsets()}>{renderBlock}</For>
          </div>
        ) : (
          <For each={headOffsets()}>{renderBlock}</For>
        )}
        <For each={groupStarts()}>
          {(start) => {
            const members = membersFrom(start, GROUP_BLOCKS);
            let group: HTMLDivElement | undefined;
            // Blocks appended (the last group filling up) leave its gaps as they were; other changes (the text before
            // it changed) have it and its neighbours measured again.
            createComputed(
              on(
                members,
                (now, before) => {
                  if (!before || !sameNumbers(now.slice(0, before.length), before)) far.changed(group);
                },
                { defer: true },
              ),
            );
            return (
              <div
                class="chat-markdown-group"
                ref={(element) => {
                  group = element;
                  trackGroup(element);
                }}
              >
                <For each={members()}>{renderBlock}</For>
              </div>
            );
          }}
        </For>
        <Show when={plainTail}>
          <For each={plainTail!()}>
            {(offset) => (
              <div class="chat-markdown-block" data-plain-block="">
                <p>{blockTexts.get(offset)?.text.trim()}</p>
              </div>
            )}
          </For>
        </Show>
      </div>
    </MessageContext.Provider>
  );
}
