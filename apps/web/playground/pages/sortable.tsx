import { createSignal, For } from "solid-js";
import { createSortableList } from "../../src/ui/virtual/sortable.ts";

declare global {
  interface Window {
    sortLog: string[];
  }
}

/** Three pinned threads of equal height in a scrollable sidebar, reorderable by dragging. */
export default function SortablePage() {
  const [ids, setIds] = createSignal(["alpha", "beta", "gamma"]);
  const log: string[] = (window.sortLog = []);
  const sortable = createSortableList({
    items: ids,
    onDragStart: (id) => log.push(`start ${id}`),
    onDragCancel: (id) => log.push(`cancel ${id}`),
    onDragEnd: ({ activeId, overId }) => {
      log.push(`end ${activeId} ${overId}`);
      if (!overId || overId === activeId) return;
      const next = ids().filter((id) => id !== activeId);
      next.splice(ids().indexOf(overId), 0, activeId);
      setIds(next);
    },
  });
  return (
    <div class="p-6">
      <div id="sidebar" class="h-64 w-64 overflow-y-auto rounded border border-border p-2">
        <ul class="flex flex-col gap-2">
          <For each={ids()}>
            {(id) => {
              const item = sortable.item(() => id);
              return (
                <li
                  ref={item.ref}
                  id={`row-${id}`}
                  data-dragging={item.isDragging() ? "" : undefined}
                  onPointerDown={item.onPointerDown}
                  onClick={() => log.push(`click ${id}`)}
                  class="flex h-10 select-none items-center rounded bg-muted px-3 text-sm data-[dragging]:bg-accent data-[dragging]:shadow"
                  style={item.style()}
                >
                  {id}
                </li>
              );
            }}
          </For>
        </ul>
        <div class="h-[3000px]" />
      </div>
    </div>
  );
}
