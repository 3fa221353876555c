import { createSignal, Show } from "solid-js";
import ChevronDown from "lucide-solid/icons/chevron-down";
import { AnimatedHeight } from "../../src/ui/controls/animated-height.tsx";
import { Button } from "../../src/ui/controls/button.tsx";
import { Collapsible, CollapsiblePanel, CollapsibleTrigger } from "../../src/ui/controls/collapsible.tsx";

export default function CollapsiblePage() {
  const [detail, setDetail] = createSignal(false);
  return (
    <div class="flex max-w-md flex-col gap-6 p-6">
      <Collapsible id="plain" class="rounded-lg border p-2">
        <CollapsibleTrigger id="plain-trigger" class="flex items-center gap-1 font-medium text-sm">
          Details <ChevronDown class="size-4" />
        </CollapsibleTrigger>
        <CollapsiblePanel id="plain-panel">
          <p class="pt-2 text-sm">The panel opens to its measured height and settles to automatic height.</p>
          <p class="text-sm">A second line of content.</p>
        </CollapsiblePanel>
      </Collapsible>
      <Collapsible id="kept" class="rounded-lg border p-2">
        <CollapsibleTrigger render={(props) => <Button variant="outline" size="sm" {...props} />}>Kept mounted</CollapsibleTrigger>
        <CollapsiblePanel id="kept-panel" keepMounted>
          <p class="pt-2 text-sm">Present while closed, but hidden.</p>
        </CollapsiblePanel>
      </Collapsible>
      <Collapsible id="disabled" disabled defaultOpen class="rounded-lg border p-2">
        <CollapsibleTrigger id="disabled-trigger">Disabled, open</CollapsibleTrigger>
        <CollapsiblePanel>
          <p class="text-sm">Starts open at automatic height.</p>
        </CollapsiblePanel>
      </Collapsible>
      <div class="rounded-lg border p-2">
        <button id="grow" type="button" class="rounded border px-2 text-sm" onClick={() => setDetail((v) => !v)}>
          Toggle detail
        </button>
        <AnimatedHeight>
          <div id="animated-content" class="text-sm">
            <p>Always shown.</p>
            <Show when={detail()}>
              <p style={{ height: "40.4px" }}>A detail with a fractional height.</p>
            </Show>
          </div>
        </AnimatedHeight>
      </div>
    </div>
  );
}
