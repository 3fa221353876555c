import { createVirtualizer } from "@tanstack/solid-virtual";
import { createMemo, createSignal, For } from "solid-js";
import {
  Combobox,
  ComboboxEmpty,
  ComboboxInput,
  ComboboxItem,
  ComboboxListVirtualized,
  ComboboxPopup,
} from "../../src/ui/popups/combobox.tsx";
import { defaultFilter, defaultItemToString, filterItems } from "../../src/ui/popups/combobox.logic.ts";

const ROW_HEIGHT = 28;
const files = Array.from({ length: 5_000 }, (_, index) => `src/module-${String(index + 1).padStart(4, "0")}.ts`);

/** A combobox over 5,000 items whose rows are rendered by an outside virtualizer. */
export default function ComboboxVirtualPage() {
  const [log, setLog] = createSignal<string[]>([]);
  const note = (line: string) => {
    setLog((lines) => [...lines, line]);
  };
  const [query, setQuery] = createSignal("");
  const filtered = createMemo(() =>
    filterItems({ items: files, filter: defaultFilter, itemToString: defaultItemToString, inputValue: query() }),
  );
  let scrollToIndex: ((index: number) => void) | undefined;
  return (
    <div class="flex flex-col gap-2 p-6 text-sm">
      <label for="files-input">File</label>
      <div class="w-72">
        <Combobox
          id="files"
          items={files}
          filteredItems={filtered()}
          virtualized
          inputValue={query()}
          onInputValueChange={(value) => {
            setQuery(value);
          }}
          onValueChange={(value, details) => note(`value ${String(value)} ${details.reason}`)}
          onItemHighlighted={(item, details) => {
            note(`highlight ${String(item)} ${details.index} ${details.reason}`);
            // rows that are not rendered come into view through the virtualizer
            if (details.reason === "keyboard" && details.index >= 0) scrollToIndex?.(details.index);
          }}
        >
          <ComboboxInput placeholder="Search files" />
          <ComboboxPopup>
            <ComboboxEmpty>No file found.</ComboboxEmpty>
            <VirtualRows items={filtered()} bind={(scroll) => (scrollToIndex = scroll)} />
          </ComboboxPopup>
        </Combobox>
      </div>
      <pre id="log" class="mt-96 text-xs">
        {log().join("\n")}
      </pre>
    </div>
  );
}

function VirtualRows(props: { items: readonly unknown[]; bind(scroll: (index: number) => void): void }) {
  let scroller: HTMLDivElement | undefined;
  const virtualizer = createVirtualizer({
    get count() {
      return props.items.length;
    },
    getScrollElement: () => scroller ?? null,
    estimateSize: () => ROW_HEIGHT,
    overscan: 4,
  });
  props.bind((index) => virtualizer.scrollToIndex(index, { align: "auto" }));
  return (
    <ComboboxListVirtualized ref={(element: HTMLDivElement) => (scroller = element)} class="max-h-64 overflow-y-auto p-1">
      <div class="relative w-full" style={{ height: `${virtualizer.getTotalSize()}px` }}>
        <For each={virtualizer.getVirtualItems()}>
          {(row) => (
            <ComboboxItem
              value={props.items[row.index]}
              index={row.index}
              class="absolute inset-x-0 top-0"
              style={{ height: `${ROW_HEIGHT}px`, transform: `translateY(${row.start}px)` }}
            >
              {String(props.items[row.index])}
            </ComboboxItem>
          )}
        </For>
      </div>
    </ComboboxListVirtualized>
  );
}
