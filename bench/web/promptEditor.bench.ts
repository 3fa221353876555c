// The prompt editor's per-keystroke work on a 50 KB prompt holding 50 chips (25 file mentions, 25 skills) with 200
// skills known: a typed character reported to the composer and written back through `applyControlled` (a no-op
// that compares signatures), a value written from outside (the whole document rebuilt from the segments), and
// splitting the prompt alone. Also the
// token scan over 50 KB and 100 KB of "[" (the bounded file-link label keeps it linear). Prints figures only.
//
// Run from the repository root:  npx vitest bench --run --config bench/web/vitest.config.ts bench/web/promptEditor.bench.ts
import type { ServerProviderSkill } from "@kavri/contracts";
import { $getRoot, createEditor, type LexicalEditor, type TextNode } from "lexical";
import { bench, describe } from "vitest";
import { COMPOSER_EDITOR_NODES } from "../../apps/web/src/features/composer/editor/composerInlineTokenNodes.ts";
import { composerInitialEditorState, createComposerEditorSync } from "../../apps/web/src/features/composer/editor/createComposerEditorSync.ts";
import { splitPromptIntoComposerSegments } from "../../apps/web/src/features/composer/editor/composerPromptSegments.logic.ts";

const skills: ServerProviderSkill[] = Array.from({ length: 200 }, (_, index) => ({
  name: `skill-${index}`,
  path: `/skills/skill-${index}`,
  enabled: true,
  description: `Skill number ${index}`,
})) as ServerProviderSkill[];

function bigPrompt(): string {
  const parts: string[] = [];
  let length = 0;
  let chips = 0;
  while (length < 50_000) {
    const chip = chips < 50 && parts.length % 4 === 0 ? (chips++ % 2 === 0 ? `[file${chips}.ts](src/dir/file${chips}.ts)` : `$skill-${chips * 3}`) : null;
    const piece = chip ?? "plain words of a long prompt that wraps over many lines\n";
    parts.push(piece, " ");
    length += piece.length + 1;
  }
  return parts.join("");
}

const prompt = bigPrompt();

function setup(echo = false): { editor: LexicalEditor; sync: ReturnType<typeof createComposerEditorSync>; value: { current: string } } {
  const initial = { value: prompt, cursor: Number.POSITIVE_INFINITY, terminalContexts: [], skills };
  const editor = createEditor({ namespace: "bench", nodes: COMPOSER_EDITOR_NODES, onError: (error) => { throw error; } });
  editor.update(composerInitialEditorState(initial), { discrete: true });
  const value = { current: prompt };
  const sync: ReturnType<typeof createComposerEditorSync> = createComposerEditorSync(editor, initial, () => (next, cursor) => {
    value.current = next;
    // The composer writes the reported value straight back, as it does on every keystroke.
    if (echo) sync.applyControlled({ value: next, cursor, terminalContexts: [], skills });
  });
  editor.registerUpdateListener(({ editorState }) => sync.handleEditorChange(editorState));
  return { editor, sync, value };
}

describe("prompt editor keystroke, 50 KB prompt, 50 chips, 200 skills", () => {
  const composer = setup();
  let typed = 0;
  bench("controlled rewrite from outside, e.g. a menu choice (whole document rebuilt)", async () => {
    typed += 1;
    const next = `${prompt}${"x".repeat(typed % 8)}`;
    composer.sync.applyControlled({ value: next, cursor: Number.POSITIVE_INFINITY, terminalContexts: [], skills });
    await Promise.resolve();
  });

  const typing = setup(true);
  bench("keystroke round trip: type, report, composer writes the value back (no rewrite)", async () => {
    typing.editor.update(() => {
      const last = $getRoot().getLastDescendant() as TextNode;
      last.select(last.getTextContentSize(), last.getTextContentSize()).insertText("y");
    });
    await Promise.resolve();
  });

  bench("splitPromptIntoComposerSegments alone", () => {
    splitPromptIntoComposerSegments(prompt);
  });
});

describe("token scan over opening brackets", () => {
  const fifty = "[".repeat(50_000);
  const hundred = "[".repeat(100_000);
  bench("50 KB of [", () => {
    splitPromptIntoComposerSegments(fifty);
  });
  bench("100 KB of [", () => {
    splitPromptIntoComposerSegments(hundred);
  });
});
