import { For } from "solid-js";
import { ScrollArea } from "../../src/ui/controls/scroll-area.tsx";

function Lines(props: { height: number }) {
  return (
    <div style={{ height: `${props.height}px` }} class="bg-[repeating-linear-gradient(to_bottom,var(--muted)_0_20px,transparent_20px_40px)] p-2 text-sm">
      Content {props.height}px tall
    </div>
  );
}

/** Scroll areas: 10× and 100× content on a 200 px track, edge fades, both axes, and content that fits (with fades). */
export default function ScrollAreaPage() {
  return (
    <div class="flex flex-wrap gap-6 p-6">
      <div class="h-[210px] w-48 rounded-lg border">
        <ScrollArea id="ten">
          <Lines height={2080} />
        </ScrollArea>
      </div>
      <div class="h-[210px] w-48 rounded-lg border">
        <ScrollArea id="hundred">
          <Lines height={20800} />
        </ScrollArea>
      </div>
      <div class="h-[210px] w-48 rounded-lg border">
        <ScrollArea id="fade" scrollFade>
          <For each={Array.from({ length: 40 }, (_, i) => i)}>{(i) => <p class="px-2 text-sm leading-6">Line {i + 1}</p>}</For>
        </ScrollArea>
      </div>
      <div class="h-[210px] w-48 rounded-lg border">
        <ScrollArea id="both">
          <div class="h-[600px] w-[600px] bg-[linear-gradient(135deg,var(--muted),transparent)] p-2 text-sm">Both axes</div>
        </ScrollArea>
      </div>
      <div class="h-[210px] w-48 rounded-lg border">
        <ScrollArea id="fits" scrollFade>
          <p class="p-2 text-sm">Fits</p>
        </ScrollArea>
      </div>
    </div>
  );
}
