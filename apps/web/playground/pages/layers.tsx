import { createSignal, For, onCleanup, Show } from "solid-js";
import { createListNavigation } from "../../src/ui/popups/list-navigation.ts";
import { markOthers } from "../../src/ui/popups/mark-others.ts";
import { TestPopup } from "../fixtures/test-popup.tsx";

function HidingPanel(props: { id: string; top: number }) {
  const [open, setOpen] = createSignal(false);
  let panel: HTMLDivElement | undefined;
  return (
    <>
      <button id={`${props.id}-toggle`} type="button" class="rounded border px-3 py-1" onClick={() => setOpen((v) => !v)}>
        Hiding layer {props.id}
      </button>
      <Show when={open()}>
        {(() => {
          const element = document.createElement("div");
          element.id = `${props.id}-panel`;
          element.className = "fixed left-4 rounded border bg-background p-3 text-sm";
          element.style.top = `${props.top}px`;
          element.textContent = `Layer ${props.id} hides the page`;
          document.body.appendChild(element);
          panel = element;
          const undo = markOthers([panel]);
          onCleanup(() => {
            undo();
            element.remove();
          });
          return null;
        })()}
      </Show>
    </>
  );
}

function FruitList() {
  let list: HTMLDivElement | undefined;
  const navigation = createListNavigation(() => list, "[role=option]", () => true);
  return (
    <div
      ref={list}
      id="fruit"
      role="listbox"
      tabIndex={0}
      class="w-48 rounded border p-1 text-sm outline-none"
      onKeyDown={(event) => navigation.onKeyDown(event)}
    >
      <For each={["Apple", "Banana", "Blueberry", "Cherry"]}>
        {(fruit) => (
          <div
            role="option"
            tabIndex={-1}
            aria-selected={navigation.highlighted()?.textContent === fruit}
            class="rounded px-2 py-1 outline-none focus:bg-accent"
          >
            {fruit}
          </div>
        )}
      </For>
    </div>
  );
}

/** The layer stack: a select-like list inside a popover, a modal menu over it, and page-hiding layers. */
export default function LayersPage() {
  return (
    <div id="main" class="flex flex-col items-start gap-4 p-6">
      <div class="flex gap-3">
        <TestPopup id="pop" label="Popover" focusOut options={{ side: "bottom", align: "start", sideOffset: 4 }}>
          <div class="flex flex-col gap-2">
            <p>Popover content</p>
            <TestPopup id="sel" label="Select" z={50} options={{ side: "bottom", align: "start" }}>
              <div role="listbox" class="flex flex-col">
                <button id="sel-option" type="button" role="option" class="rounded px-2 py-1 text-start hover:bg-accent">
                  Option one
                </button>
              </div>
            </TestPopup>
            <TestPopup id="modal" label="Modal menu" modal options={{ side: "right", align: "start" }}>
              <p>Modal menu</p>
            </TestPopup>
          </div>
        </TestPopup>
      </div>
      <div class="flex gap-3">
        <HidingPanel id="a" top={300} />
        <HidingPanel id="b" top={360} />
      </div>
      <button id="before-anything" type="button" class="rounded border px-2 text-sm">
        Outside
      </button>
      <p id="pre-hidden" aria-hidden="true">
        Hidden before any layer opened
      </p>
      <FruitList />
    </div>
  );
}
