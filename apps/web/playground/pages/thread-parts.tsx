import { batch, createSignal, Show } from "solid-js";
import { ThreadSyncStatusPill } from "../../src/features/thread/parts/ThreadSyncStatusPill.tsx";
import { TurnScoreboard } from "../../src/features/thread/parts/TurnScoreboard.tsx";
import { PanelLayoutControls, RightPanelMaximizeControl } from "../../src/features/thread/parts/PanelLayoutControls.tsx";
import { ExpandedImageDialog } from "../../src/features/imageViewer/ExpandedImageDialog.tsx";
import { createConfirmDialog } from "../../src/features/thread/parts/ConfirmDialog.tsx";
import { buildCheckpointRevertConfirmMessage } from "../../src/features/thread/turnControls.logic.ts";

const swatch = (color: string) =>
  `data:image/svg+xml;utf8,${encodeURIComponent(`<svg xmlns="http://www.w3.org/2000/svg" width="320" height="200"><rect width="320" height="200" fill="${color}"/></svg>`)}`;
const IMAGES = [
  { src: swatch("#3b82f6"), name: "blue.png" },
  { src: swatch("#22c55e"), name: "green.png" },
  { src: swatch("#f97316"), name: "orange.png" },
];

export default function ThreadPartsPage() {
  const [output, setOutput] = createSignal(172_900);
  const [threadKey, setThreadKey] = createSignal("env:alpha");
  const [terminalOpen, setTerminalOpen] = createSignal(false);
  const [panelOpen, setPanelOpen] = createSignal(true);
  const [maximized, setMaximized] = createSignal(false);
  const [expanded, setExpanded] = createSignal<{ count: number } | null>(null);
  const [confirmed, setConfirmed] = createSignal("none");
  const dialog = createConfirmDialog({ confirmLabel: "Revert" });
  const totals = () => ({ turns: 3, outputTokens: output(), thinkingTokens: 1_200, toolCalls: 14, apiCalls: 9, durationMs: 134_000, costUsd: 3.456 });
  return (
    <div class="relative flex min-h-[560px] flex-col gap-4 p-6">
      <div class="flex items-center gap-3">
        <PanelLayoutControls
          terminalAvailable
          terminalOpen={terminalOpen()}
          terminalShortcutLabel="Ctrl+J"
          rightPanelAvailable={false}
          rightPanelOpen={panelOpen()}
          rightPanelShortcutLabel={null}
          onToggleTerminal={() => setTerminalOpen((open) => !open)}
          onToggleRightPanel={() => setPanelOpen((open) => !open)}
        />
        <RightPanelMaximizeControl maximized={maximized()} onToggle={() => setMaximized((value) => !value)} />
      </div>
      <div class="flex gap-2">
        <ThreadSyncStatusPill phase="loading" />
        <ThreadSyncStatusPill phase="syncing" />
      </div>
      <div class="flex gap-2">
        <button id="more-output" type="button" class="rounded border px-2" onClick={() => setOutput(173_400)}>
          More output
        </button>
        <button id="reset-output" type="button" class="rounded border px-2" onClick={() => setOutput(12)}>
          Reset output
        </button>
        <button
          id="other-thread"
          type="button"
          class="rounded border px-2"
          onClick={() =>
            batch(() => {
              setThreadKey("env:beta");
              setOutput(250_000);
            })
          }
        >
          Other thread
        </button>
        <button id="expand-one" type="button" class="rounded border px-2" onClick={() => setExpanded({ count: 1 })}>
          One image
        </button>
        <button id="expand-three" type="button" class="rounded border px-2" onClick={() => setExpanded({ count: 3 })}>
          Three images
        </button>
        <button
          id="ask-revert"
          type="button"
          class="rounded border px-2"
          onClick={() => void dialog.confirm(buildCheckpointRevertConfirmMessage(2)).then((answer) => setConfirmed(String(answer)))}
        >
          Revert
        </button>
        <output id="confirmed">{confirmed()}</output>
      </div>
      <div class="relative h-64 rounded-lg border">
        <TurnScoreboard totals={totals()} threadKey={threadKey()} isWorking />
      </div>
      {dialog.view()}
      <Show when={expanded()} keyed>
        {(shown) => <ExpandedImageDialog preview={{ images: IMAGES.slice(0, shown.count), index: shown.count - 1 }} onClose={() => setExpanded(null)} />}
      </Show>
    </div>
  );
}
