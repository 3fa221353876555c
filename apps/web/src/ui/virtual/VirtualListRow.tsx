// One row of the virtualised list: placed at the virtualiser's offset for its key, measured once mounted.
import { type Accessor, createMemo, type JSX, onMount, Show, untrack } from "solid-js";
import { Dynamic } from "solid-js/web";
import type { MeasuredRow } from "./virtualListMath.ts";
import type { VirtualListProps } from "./virtualListTypes.ts";

export type KeyedRow = MeasuredRow & { readonly key: string | number | bigint };
/** Where each row key is in the list's data. */
export type KeyIndex = { get(key: string): number | undefined };

export interface RowProps<T> {
  readonly rowKey: string;
  readonly list: VirtualListProps<T>;
  readonly keyIndex: Accessor<KeyIndex>;
  readonly layout: Accessor<{ rows: ArrayLike<KeyedRow> }>;
  readonly headerHeight: Accessor<number>;
  readonly measure: (element: HTMLDivElement) => void;
}

export function Row<T>(props: RowProps<T>): JSX.Element {
  const key = props.rowKey;
  let element!: HTMLDivElement;
  const dataIndex = () => props.keyIndex().get(key);
  // the virtualiser's index lags behind a data change, so a row resolves its item by key and keeps the last one
  // while its key has just left the data
  let lastItem: T | undefined;
  let lastIndex = 0;
  const item = createMemo(() => {
    const at = dataIndex();
    if (at !== undefined) lastItem = props.list.data[at];
    return lastItem as T;
  });
  // a vanished key keeps the index it was last laid out at, until the row goes
  const index = createMemo(() => {
    const at = dataIndex();
    if (at !== undefined) lastIndex = at;
    return lastIndex;
  });
  const top = createMemo<number>((previous) => {
    const rows = props.layout().rows;
    const row = rows[index()];
    return row && String(row.key) === key ? row.start - props.headerHeight() : previous;
  }, 0);
  const content = createMemo(() => {
    void props.list.extraData;
    const render = props.list.renderItem;
    return untrack(() =>
      render({
        get item() {
          return item();
        },
        get index() {
          return index();
        },
      }),
    );
  });
  const separator = () => props.list.ItemSeparatorComponent;
  onMount(() => props.measure(element));
  return (
    <div ref={element} data-index={index()} style={{ position: "absolute", left: "0", right: "0", top: `${top()}px` }}>
      {content()}
      <Show when={separator() && dataIndex() !== undefined && dataIndex()! < props.list.data.length - 1}>
        <Dynamic component={separator()!} leadingItem={item()} />
      </Show>
    </div>
  );
}
