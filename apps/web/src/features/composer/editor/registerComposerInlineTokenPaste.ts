// Pasted text holding file links or mentions inserts them as mention chips; any other paste is left to the
// editor's plain-text paste.
import { collectComposerInlineTokens } from "@kavri/shared/composerTokens";
import {
  $createLineBreakNode,
  $createTextNode,
  $getRoot,
  $getSelection,
  $isRangeSelection,
  COMMAND_PRIORITY_HIGH,
  type LexicalEditor,
  type LexicalNode,
  PASTE_COMMAND,
} from "lexical";

export interface ComposerInlineTokenPasteOptions {
  readonly createMentionNode: (path: string) => LexicalNode;
  readonly getExpandedAbsoluteOffsetForPoint: (node: LexicalNode, offset: number) => number;
}

function pushLines(nodes: LexicalNode[], text: string): void {
  text.split("\n").forEach((line, index) => {
    if (index > 0) nodes.push($createLineBreakNode());
    if (line.length > 0) nodes.push($createTextNode(line));
  });
}

export function registerComposerInlineTokenPaste(editor: LexicalEditor, options: ComposerInlineTokenPasteOptions): () => void {
  return editor.registerCommand(
    PASTE_COMMAND,
    (event) => {
      const clipboard = (event as Partial<ClipboardEvent>).clipboardData;
      if (!clipboard || clipboard.files.length > 0) return false;
      const text = clipboard.getData("text/plain");
      if (!text) return false;
      // A mention needs whitespace after it: the added line break lets one at the very end count.
      const mentions = collectComposerInlineTokens(`${text}\n`).filter((token) => token.type === "mention" && token.end <= text.length);
      const selection = $getSelection();
      if (mentions.length === 0 || !$isRangeSelection(selection)) return false;
      const nodes: LexicalNode[] = [];
      if (mentions[0]!.start === 0) {
        const point = selection.isBackward() ? selection.focus : selection.anchor;
        const offset = options.getExpandedAbsoluteOffsetForPoint(point.getNode(), point.offset);
        const before = offset > 0 ? $getRoot().getTextContent()[offset - 1] : undefined;
        if (before !== undefined && !/\s/u.test(before)) nodes.push($createTextNode(" "));
      }
      let position = 0;
      for (const mention of mentions) {
        if (mention.start < position) continue;
        pushLines(nodes, text.slice(position, mention.start));
        nodes.push(options.createMentionNode(mention.value));
        position = mention.end;
      }
      if (position === text.length) nodes.push($createTextNode(" "));
      else pushLines(nodes, text.slice(position));
      selection.insertNodes(nodes);
      event.preventDefault();
      return true;
    },
    COMMAND_PRIORITY_HIGH,
  );
}
