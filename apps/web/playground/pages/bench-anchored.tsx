import { For } from "solid-js";
import { TestPopup } from "../fixtures/test-popup.tsx";

/** 50 open anchored popups whose anchors sit in a scrolling list (the benchmark bench/web/anchored-positioning.mjs opens them). */
export default function BenchAnchoredPage() {
  return (
    <div id="bench-scroller" class="h-[560px] w-[360px] overflow-auto border">
      <div class="flex h-[4000px] flex-col gap-2 p-2">
        <For each={Array.from({ length: 50 }, (_, i) => i)}>
          {(i) => (
            <TestPopup
              id={`bench-${i}`}
              label={`Anchor ${i + 1}`}
              options={{ side: "right", align: "center", sideOffset: 6, fallbackAxisSide: "end" }}
              popupClass="rounded border bg-popover px-2 py-1 text-xs shadow-sm"
            >
              Popup {i + 1}
            </TestPopup>
          )}
        </For>
      </div>
    </div>
  );
}
