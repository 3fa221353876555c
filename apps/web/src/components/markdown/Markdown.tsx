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

export function Markdown(props: MarkdownOptions): JSX.Element {
  let built: { options: MarkdownPipelineOptions; processor: MarkdownProcessor } | undefined;
  // Rebuilt only when a plugin list or the conversion options is a different object: a new processor would
  // re-parse every block of a message.
  const processor = createMemo(() => {
    const options: MarkdownPipelineOptions = {
      remarkPlugins: props.remarkPlugins,
      rehypePlugins: props.rehypePlugins,
      remarkRehypeOptions: props.remarkRehypeOptions,
    };
    if (
      built &&
      built.options.remarkPlugins === options.remarkPlugins &&
      built.options.rehypePlugins === options.rehypePlugins &&
      built.options.remarkRehypeOptions === options.remarkRehypeOptions
    ) {
      return built.processor;
    }
    built = { options, processor: createMarkdownProcessor(options) };
    return built.processor;
  });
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
