// The chat Markdown view in a chunk of its own: the parser, sanitiser and renderer load on first use, or while the
// page is idle after its first paint, so the first screen never waits for them.
import { lazyChunk } from "../../ui/boundary/lazyChunk.ts";
import type { ChatMarkdownProps } from "./ChatMarkdown.tsx";

export const LazyChatMarkdown = lazyChunk<ChatMarkdownProps>(() => import("./ChatMarkdown.tsx").then((module) => ({ default: module.ChatMarkdown })));
