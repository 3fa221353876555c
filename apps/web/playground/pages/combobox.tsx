import SearchIcon from "lucide-solid/icons/search";
import { createSignal, For } from "solid-js";
import { Autocomplete, AutocompleteInput, AutocompleteItem, AutocompleteList, AutocompletePopup } from "../../src/ui/popups/autocomplete.tsx";
import {
  Combobox,
  ComboboxCollection,
  ComboboxEmpty,
  ComboboxInput,
  ComboboxItem,
  ComboboxList,
  ComboboxPopup,
  ComboboxTrigger,
} from "../../src/ui/popups/combobox.tsx";
import {
  Command,
  CommandCollection,
  CommandFooter,
  CommandGroup,
  CommandGroupLabel,
  CommandInput,
  CommandItem,
  CommandList,
  CommandPanel,
  CommandShortcut,
} from "../../src/ui/popups/command.tsx";

const fruits = ["Apple", "Apricot", "Banana", "Café", "Cherry", "Grape"];
const towns = ["Zürich", "Bern", "Genève", "Basel", "Lugano"];

/** The list of a combobox given its items: every item, under its own text. */
function CollectionList() {
  return (
    <ComboboxList>
      <ComboboxCollection>
        {(item, index) => (
          <ComboboxItem value={item} index={index()}>
            {String(item)}
          </ComboboxItem>
        )}
      </ComboboxCollection>
    </ComboboxList>
  );
}

/** Comboboxes, autocompletes and a command list; every report lands in the log lines. */
export default function ComboboxPage() {
  const [log, setLog] = createSignal<string[]>([]);
  const note = (line: string) => {
    setLog((lines) => [...lines, line]);
  };
  const [submitted, setSubmitted] = createSignal(0);
  const [swap, setSwap] = createSignal<string[]>(["One", "Two", "Three"]);
  (window as unknown as { swapItems(to: string[]): void }).swapItems = setSwap;
  return (
    <div class="grid grid-cols-2 gap-6 p-6 text-sm">
      <form
        id="form"
        class="flex flex-col gap-2"
        onSubmit={(event) => {
          event.preventDefault();
          setSubmitted((n) => n + 1);
        }}
      >
        <label for="fruit-input">Fruit</label>
        <Combobox
          id="fruit"
          name="fruit"
          items={fruits}
          onValueChange={(value, details) => note(`value ${String(value)} ${details.reason}`)}
          onItemHighlighted={(item, details) => note(`highlight ${String(item)} ${details.index} ${details.reason}`)}
        >
          <ComboboxInput placeholder="Pick a fruit" showClear />
          <ComboboxPopup>
            <ComboboxEmpty>No fruit found.</ComboboxEmpty>
            <CollectionList />
          </ComboboxPopup>
        </Combobox>
        <p id="submitted">submitted {submitted()}</p>
        <button type="submit" class="w-fit rounded border px-2">Submit</button>
      </form>

      <div class="flex flex-col gap-2">
        <label for="auto-input">Fruit (auto highlight)</label>
        <Combobox id="auto" items={fruits} autoHighlight>
          <ComboboxInput placeholder="Type a letter" startAddon={<SearchIcon class="size-4" />} />
          <ComboboxPopup>
            <CollectionList />
          </ComboboxPopup>
        </Combobox>
      </div>

      <div class="flex flex-col gap-2">
        <span>Search in the popup</span>
        <Combobox id="picker" items={fruits} autoHighlight>
          <ComboboxTrigger id="picker-trigger" class="w-fit rounded border px-2">
            Pick
          </ComboboxTrigger>
          <ComboboxPopup>
            <ComboboxInput id="picker-search" placeholder="Search fruits" showTrigger={false} />
            <CollectionList />
          </ComboboxPopup>
        </Combobox>
      </div>

      <div class="flex flex-col gap-2">
        <label for="swap-input">Caller-filtered</label>
        <Combobox
          id="swap"
          filteredItems={swap()}
          onItemHighlighted={(item, details) => note(`swap ${String(item)} ${details.index} ${details.reason}`)}
        >
          <ComboboxInput placeholder="Swap items" />
          <ComboboxPopup>
            <ComboboxList>
              <For each={swap()}>
                {(item, index) => (
                  <ComboboxItem value={item} index={index()}>
                    {item}
                  </ComboboxItem>
                )}
              </For>
            </ComboboxList>
          </ComboboxPopup>
        </Combobox>
      </div>

      <div class="flex flex-col gap-2">
        <label for="town-list-input">Town (list)</label>
        <Autocomplete id="town-list" items={towns} onValueChange={(value, details) => note(`town ${value} ${details.reason}`)}>
          <AutocompleteInput placeholder="Search towns" />
          <AutocompletePopup>
            <AutocompleteList>
              <ComboboxCollection>
                {(item, index) => (
                  <AutocompleteItem value={item} index={index()}>
                    {String(item)}
                  </AutocompleteItem>
                )}
              </ComboboxCollection>
            </AutocompleteList>
          </AutocompletePopup>
        </Autocomplete>
        <label for="town-none-input">Town (none)</label>
        <Autocomplete id="town-none" mode="none" items={towns}>
          <AutocompleteInput placeholder="Search towns" />
          <AutocompletePopup>
            <AutocompleteList>
              <ComboboxCollection>
                {(item, index) => (
                  <AutocompleteItem value={item} index={index()}>
                    {String(item)}
                  </AutocompleteItem>
                )}
              </ComboboxCollection>
            </AutocompleteList>
          </AutocompletePopup>
        </Autocomplete>
      </div>

      <div id="command" class="dialog-glass flex h-72 flex-col rounded-2xl border">
        <Command items={["New thread", "Open settings", "Toggle sidebar", "Switch model"]}>
          <CommandInput placeholder="Type a command" autofocus={false} />
          <CommandPanel>
            <CommandList>
              <CommandGroup>
                <CommandGroupLabel>Actions</CommandGroupLabel>
                <CommandCollection>
                  {(item, index) => (
                    <CommandItem value={item} index={index()} onClick={() => note(`run ${String(item)}`)}>
                      {String(item)}
                      <CommandShortcut>⌘{index() + 1}</CommandShortcut>
                    </CommandItem>
                  )}
                </CommandCollection>
              </CommandGroup>
            </CommandList>
          </CommandPanel>
          <CommandFooter>
            <span>Navigate</span>
            <span>
              <kbd class="rounded px-1">↵</kbd> Run
            </span>
          </CommandFooter>
        </Command>
      </div>

      <pre id="log" class="col-span-2 text-xs">
        {log().join("\n")}
      </pre>
    </div>
  );
}
