import { createMemo, untrack, type JSX } from "solid-js";
import {
  createMarkdownProcessor,
  markdownTreeToVNodes,
  prepareMarkdownTree,
  runMarkdownProcessor,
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
  const tree = createMemo(() =>
    prepareMarkdownTree(runMarkdownProcessor(processor(), props.children ?? ""), {
      allowElement: props.allowElement,
      allowedElements: props.allowedElements,
      disallowedElements: props.disallowedElements,
      skipHtml: props.skipHtml,
      unwrapDisallowed: props.unwrapDisallowed,
      urlTransform: props.urlTransform,
    }),
  );
  // Once live, always live: the switch re-renders once and the view then updates in place.
  const live = createMemo<boolean>((wasLive) => wasLive || props.live !== false, false);
  return createMemo(() => {
    if (live()) {
      const description = createMemo(() => markdownTreeToVNodes(tree(), props.components));
      return untrack(() => renderMarkdownChild(description));
    }
    const description = markdownTreeToVNodes(tree(), props.components);
    return untrack(() => renderStaticMarkdownChild(description));
  }) as unknown as JSX.Element;
}
