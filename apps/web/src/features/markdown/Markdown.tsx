import type { Root as HastRoot } from "hast";
import { createMemo, untrack, type JSX } from "solid-js";
import {
  keepParsedAhead,
  markdownTreeToVNodes,
  parseMarkdownRun,
  prepareMarkdownTree,
  runMarkdownProcessor,
  sharedMarkdownProcessor,
  type Components,
  type MarkdownPipelineOptions,
  type MarkdownProcessor,
  type MarkdownTreeOptions,
} from "./markdownPipeline.logic.ts";
import { renderMarkdownChild, renderStaticMarkdownChild } from "./markdownRender.ts";

export interface MarkdownOptions extends MarkdownPipelineOptions, MarkdownTreeOptions {
  children?: string | null | undefined;
  components?: Components | undefined;
  live?: boolean | undefined;
}

const SETTLED_TREES_PER_PIPELINE = 400;
const settledTrees = new WeakMap<MarkdownProcessor, WeakMap<object, Map<string, HastRoot>>>();
const NO_URL_TRANSFORM = {};

/** The cache of prepared trees for one processor and URL rewrite, when the other tree options are unset. */
function settledTreeCache(processor: MarkdownProcessor, options: MarkdownTreeOptions): Map<string, HastRoot> | null {
  if (options.allowElement || options.allowedElements || options.disallowedElements || options.skipHtml || options.unwrapDisallowed) return null;
  let byTransform = settledTrees.get(processor);
  if (!byTransform) settledTrees.set(processor, (byTransform = new WeakMap()));
  const transformKey = options.urlTransform ?? NO_URL_TRANSFORM;
  let cache = byTransform.get(transformKey);
  if (!cache) byTransform.set(transformKey, (cache = new Map()));
  return cache;
}

/** Whether a settled block's tree is kept for these options (it renders again without a parse). */
export function hasSettledTree(options: MarkdownPipelineOptions & MarkdownTreeOptions, text: string): boolean {
  return settledTreeCache(sharedMarkdownProcessor(options), options)?.has(text) === true;
}

/**
 * Parses consecutive blocks of a settled message in one pass, for the `Markdown`s that will render them with these
 * options: those from the first without a kept tree to the last without one. Each parse has a setup of its own that
 * costs about as much as a short block, and leaves as much garbage behind: a block between them with a kept tree
 * (a list repeated from an earlier step) is parsed along rather than cutting the run in two.
 */
export function parseSettledBlocksAhead(options: MarkdownPipelineOptions & MarkdownTreeOptions, texts: readonly string[]): void {
  const processor = sharedMarkdownProcessor(options);
  const cache = settledTreeCache(processor, options);
  const kept = (text: string): boolean => cache?.has(text) === true;
  let first = 0;
  while (first < texts.length && kept(texts[first]!)) first += 1;
  let last = texts.length - 1;
  while (last > first && kept(texts[last]!)) last -= 1;
  if (last - first < 1) return;
  const run = texts.slice(first, last + 1);
  const trees = parseMarkdownRun(processor, run);
  if (trees) run.forEach((text, index) => kept(text) || keepParsedAhead(processor, text, trees[index]!));
}

export function Markdown(props: MarkdownOptions): JSX.Element {
  // Changes only when a plugin list or the conversion options is a different object: a new processor would
  // re-parse every block of a message.
  const processor = createMemo(() =>
    sharedMarkdownProcessor({
      remarkPlugins: props.remarkPlugins,
      rehypePlugins: props.rehypePlugins,
      remarkRehypeOptions: props.remarkRehypeOptions,
    }),
  );
  // Once live, always live: the switch re-renders once and the view then updates in place.
  const live = createMemo<boolean>((wasLive) => wasLive || props.live !== false, false);
  const tree = createMemo(() => {
    const source = props.children ?? "";
    const options: MarkdownTreeOptions = {
      allowElement: props.allowElement,
      allowedElements: props.allowedElements,
      disallowedElements: props.disallowedElements,
      skipHtml: props.skipHtml,
      unwrapDisallowed: props.unwrapDisallowed,
      urlTransform: props.urlTransform,
    };
    // Settled text that renders again (a row scrolled back into a list, a reopened thread) reuses its tree;
    // live text changes with every token and is never kept.
    const cache = live() ? null : settledTreeCache(processor(), options);
    const cached = cache?.get(source);
    if (cached) {
      cache!.delete(source);
      cache!.set(source, cached);
      return cached;
    }
    const prepared = prepareMarkdownTree(runMarkdownProcessor(processor(), source), options);
    if (cache) {
      cache.set(source, prepared);
      if (cache.size > SETTLED_TREES_PER_PIPELINE) cache.delete(cache.keys().next().value!);
    }
    return prepared;
  });
  return createMemo(() => {
    if (live()) {
      const description = createMemo(() => markdownTreeToVNodes(tree(), props.components));
      return untrack(() => renderMarkdownChild(description));
    }
    const description = markdownTreeToVNodes(tree(), props.components);
    return untrack(() => renderStaticMarkdownChild(description));
  }) as unknown as JSX.Element;
}
