import { createSignal, For } from "solid-js";
import { Select, SelectItem, SelectPopup, SelectTrigger, SelectValue } from "../../src/ui/popups/select.tsx";

const many = Array.from({ length: 20 }, (_, index) => `Model ${index + 1}`);

/** Selects: typing on the closed trigger, re-choosing, and the list laid over the trigger. */
export default function SelectPage() {
  const [log, setLog] = createSignal<string[]>([]);
  return (
    <div class="flex flex-col gap-6 p-10 text-sm">
      <div class="w-60">
        <Select name="letter" onValueChange={(value) => setLog((lines) => [...lines, `letter ${String(value)}`])}>
          <SelectTrigger id="letter-trigger">
            <SelectValue placeholder="Pick a word" />
          </SelectTrigger>
          <SelectPopup>
            <SelectItem value="alpha">Alpha</SelectItem>
            <SelectItem value="charlie">Charlie</SelectItem>
            <SelectItem value="cobalt">Cobalt</SelectItem>
          </SelectPopup>
        </Select>
      </div>
      <div class="mt-56 w-60">
        <Select defaultValue="Model 10">
          <SelectTrigger id="model-trigger">
            <SelectValue />
          </SelectTrigger>
          <SelectPopup class="max-h-60">
            <For each={many}>{(model) => <SelectItem value={model}>{model}</SelectItem>}</For>
          </SelectPopup>
        </Select>
      </div>
      <pre id="log" class="text-xs">
        {log().join("\n")}
      </pre>
    </div>
  );
}
