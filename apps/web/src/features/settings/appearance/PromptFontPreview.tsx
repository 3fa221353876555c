// The prompt font preview: the composer's own prompt editor, editable, holding a prompt whose skill and file links
// render as the same chips the composer shows.
import type { ServerProviderSkill } from "@kavri/contracts";
import { createSignal } from "solid-js";
import { ChunkBoundary } from "../../../ui/boundary/lazyChunk.ts";
import { ComposerPromptEditorPending, LazyComposerPromptEditor } from "../../composer/index.ts";

const SAMPLE_PROMPT =
  "Use $frontend-design to tighten the spacing in [SettingsRow.tsx](src/settings/SettingsRow.tsx) and keep the tokens in [theme.ts](src/styles/theme.ts) in step.";

const SAMPLE_SKILLS: ReadonlyArray<ServerProviderSkill> = [
  { name: "frontend-design", displayName: "Frontend design", path: "skills/frontend-design/SKILL.md", enabled: true },
];

const PLACEHOLDER = "Ask for follow-up changes or attach images";

export function PromptFontPreview() {
  const [value, setValue] = createSignal(SAMPLE_PROMPT);
  const [cursor, setCursor] = createSignal(SAMPLE_PROMPT.length);
  return (
    <div class="mt-3 max-h-40 min-h-12 overflow-y-auto rounded-lg border border-border/70 px-3 py-2" data-slot="prompt-font-preview">
      <ChunkBoundary fallback={<ComposerPromptEditorPending placeholder={PLACEHOLDER} />}>
        <LazyComposerPromptEditor
          value={value()}
          cursor={cursor()}
          terminalContexts={[]}
          skills={SAMPLE_SKILLS}
          disabled={false}
          placeholder={PLACEHOLDER}
          onRemoveTerminalContext={() => undefined}
          onChange={(nextValue, nextCursor) => {
            setValue(nextValue);
            setCursor(nextCursor);
          }}
          onPaste={() => undefined}
        />
      </ChunkBoundary>
    </div>
  );
}
