import { createSignal } from "solid-js";
import { VirtualList, type VirtualListHandle } from "../../src/ui/virtual/VirtualList.tsx";

export interface Row {
  readonly id: string;
  readonly height: number;
  readonly text: string;
}

declare global {
  interface Window {
    vlist: {
      handle: VirtualListHandle<Row>;
      data: () => ReadonlyArray<Row>;
      setData: (rows: ReadonlyArray<Row>) => void;
      makeRows: (count: number, height: (index: number) => number, prefix?: string) => Row[];
      sizeEvents: string[];
      readyEvents: string[];
      setActive: (active: boolean) => void;
      /** Rows built so far, by item id. */
      built: string[];
      /**
       * A scroll that comes to rest as the list is hidden: the timers its scroll event sets run right after `hide`, as
       * on a busy page where the rest timer runs after a style change and before the frame that reports the box gone.
       */
      hideAsScrollRests: (hide: () => void) => void;
    };
  }
}

const hideAsScrollRests = (hide: () => void) => {
  const timers: Array<() => void> = [];
  const setTimer = window.setTimeout;
  // id 0, which no clearing of it can mistake for another timer
  window.setTimeout = ((run: () => void) => (timers.push(run), 0)) as unknown as typeof window.setTimeout;
  try {
    window.vlist.handle.getScrollableNode()!.dispatchEvent(new Event("scroll"));
  } finally {
    window.setTimeout = setTimer;
  }
  hide();
  timers.forEach((run) => run());
};

const makeRows = (count: number, height: (index: number) => number, prefix = "r"): Row[] =>
  Array.from({ length: count }, (_, index) => ({ id: `${prefix}${index}`, height: height(index), text: `${prefix} row ${index}` }));

/**
 * One virtual list in a 600 px frame, configured by the query: `rows`, `height` (px, or "tall" for 300-700 px rows),
 * `end` (start at the end), `maintain` (follow the end), `anchor` (keep the visible row on data changes),
 * `endSpace` (index of the anchored end space's anchor).
 */
export default function VirtualListPage() {
  const params = new URLSearchParams(location.search);
  const count = Number(params.get("rows") ?? 200);
  const heightParam = params.get("height") ?? "60";
  const height = heightParam === "tall" ? (index: number) => 300 + ((index * 137) % 400) : () => Number(heightParam);
  const [data, setData] = createSignal<ReadonlyArray<Row>>(makeRows(count, height));
  const sizeEvents: string[] = [];
  const readyEvents: string[] = [];
  const built: string[] = [];
  const [active, setActive] = createSignal(true);
  const endSpace = params.get("endSpace");
  return (
    <div class="p-4" data-list-frame="">
      <VirtualList
        class="h-[600px] w-[500px] bg-background"
        data={data()}
        active={active()}
        keyExtractor={(row) => row.id}
        initialScrollAtEnd={params.has("end")}
        maintainScrollAtEnd={params.has("maintain")}
        maintainVisibleContentPosition={params.has("anchor") ? { data: true } : undefined}
        anchoredEndSpace={
          endSpace === null
            ? undefined
            : { anchorIndex: Number(endSpace), onReady: (info) => readyEvents.push(`${info.anchorKey} ${info.size}`) }
        }
        onItemSizeChanged={(info) => sizeEvents.push(`${info.itemKey} ${info.previous}->${info.size}`)}
        ListHeaderComponent={<div class="bg-muted px-3 py-2 text-xs">Header</div>}
        renderItem={({ item }) => {
          built.push(item.id);
          return (
            <div
              data-item={item.id}
              class="border-b border-border px-3 py-2 text-sm"
              style={{ height: `${item.height}px`, "box-sizing": "border-box" }}
            >
              {item.text}
            </div>
          );
        }}
        ref={(handle) => {
          window.vlist = { handle, data, setData, makeRows, sizeEvents, readyEvents, setActive, built, hideAsScrollRests };
        }}
      />
    </div>
  );
}
